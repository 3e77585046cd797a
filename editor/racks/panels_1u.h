// The fifteen one-unit module panels (55 x 237) of Rack1U: six envelopes, the dual trigger
// delay, the noise source, the ring modulator, four envelope followers and two sample-and-hold
// modules. Each binds its controls to the module's parameters and registers its jacks with the
// connection manager under the module's name; the followers' lamps follow the plug-in's gates.
// Thread: UI.
#pragma once

#include "editor/racks/module_panel.h"

#include <memory>

class ALamp;
class ASwitch;

class Panel1UEnv : public Panel1U {
public:
    Panel1UEnv(TarnInterface* facade, const char* name, ModifiableRack* rack, std::int32_t number);
    ~Panel1UEnv() override;
};

class Panel1UTrig : public Panel1U {
public:
    Panel1UTrig(TarnInterface* facade, const char* name, ModifiableRack* rack);
    ~Panel1UTrig() override;
};

class Panel1UNoise : public Panel1U {
public:
    Panel1UNoise(TarnInterface* facade, const char* name, ModifiableRack* rack);
    ~Panel1UNoise() override;
};

class Panel1URingMod : public Panel1U {
public:
    Panel1URingMod(TarnInterface* facade, const char* name, ModifiableRack* rack);
    ~Panel1URingMod() override;

private:
    std::unique_ptr<ASwitch> oversampling_;
};

class Panel1USuiveur : public Panel1U {
public:
    Panel1USuiveur(TarnInterface* facade, const char* name, ModifiableRack* rack,
                   std::int32_t number);
    ~Panel1USuiveur() override;
    // The gate lamp follows the plug-in at every idle.
    void idle() override;
    ALamp* getLamp() const { return lamp_.get(); }

private:
    std::int32_t number_;
    std::unique_ptr<ALamp> lamp_;
};

class Panel1USampleAndHold : public Panel1U {
public:
    Panel1USampleAndHold(TarnInterface* facade, const char* name, ModifiableRack* rack,
                         std::int32_t number);
    ~Panel1USampleAndHold() override;

private:
    std::unique_ptr<ASwitch> trigger_;
};
