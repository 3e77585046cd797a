// The bridge interfaces: the receptor registry (order, repeats, removal, nested dispatch) and
// the instrument facade's forwarding to the plug-in, host kinds and knob modes.
#include "gui/gui_interface.h"
#include "gui/instrument_interface.h"
#include "gui/parameter_receptor.h"
#include "plugin/vst_inst_interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tw::gui::test {
namespace {

using Calls = std::vector<std::string>;

// Writes each call into a list shared by all receptors of a test, which makes the order between
// them visible. The entry is added before onChange runs, so calls nested inside it appear after
// their cause. The list is held by reference and must outlive the receptor.
class Receptor : public AParameterReceptor {
public:
    Receptor(std::string name, Calls& calls) : name_(std::move(name)), calls_(calls) {}
    void parameterChanged(std::int32_t id, float value) override {
        calls_.push_back(name_ + " " + std::to_string(id) + "=" + std::to_string(value));
        if (onChange) onChange(id);
    }
    // Optional reaction to a change; left empty, the receptor only records.
    std::function<void(std::int32_t)> onChange;

private:
    std::string name_;
    Calls& calls_;
};

// Registers b, a and b again for one id and expects exactly that order, so the registry may
// neither sort nor merge its entries. The null receptor sits on id 4, which is not dispatched
// here: only the registration is exercised.
TEST(GuiInterface, ReceptorsAreToldInRegistrationOrderPerId) {
    Calls calls;
    Receptor a("a", calls), b("b", calls);
    GuiInterface gui;
    gui.addReceptor(5, &b);
    gui.addReceptor(5, &a);
    gui.addReceptor(5, &b); // twice for one id: told twice
    gui.addReceptor(6, &a);
    gui.addReceptor(4, nullptr);
    gui.parameterChanged(5, 0.5f);
    gui.parameterChanged(6, 1.0f);
    gui.parameterChanged(7, 1.0f); // nobody
    EXPECT_EQ(calls, (Calls{"b 5=0.500000", "a 5=0.500000", "b 5=0.500000", "a 6=1.000000"}));

    calls.clear();
    // Takes away a single registration, the earliest one: b, a, b becomes a, b. Were the last one
    // removed, the next dispatch would tell b before a.
    gui.removeReceptor(5, &b);
    // Id 6 has only a registered, so this must leave it alone; the count of 1 below confirms it.
    gui.removeReceptor(6, &b); // not registered there: nothing
    gui.parameterChanged(5, 0.25f);
    EXPECT_EQ(calls, (Calls{"a 5=0.250000", "b 5=0.250000"}));
    EXPECT_EQ(gui.countReceptor(5, &b), 1);
    EXPECT_EQ(gui.countReceptor(6, &a), 1);
}

// A receptor that makes the plug-in change other parameters (a rack placing a module unplugs
// its cables) nests dispatches for those ids.
TEST(GuiInterface, DispatchesNestForOtherIds) {
    Calls calls;
    GuiInterface gui;
    Receptor rack("rack", calls), jackA("jackA", calls), jackB("jackB", calls),
        after("after", calls);
    // Changes two more parameters while the dispatch for 391 is still under way, so the registry
    // has to keep its place in that list.
    rack.onChange = [&](std::int32_t) {
        gui.parameterChanged(600, -1.0f);
        gui.parameterChanged(601, -1.0f);
    };
    jackA.onChange = [&](std::int32_t) { gui.parameterChanged(700, 0.0f); };
    gui.addReceptor(391, &rack);
    gui.addReceptor(391, &after);
    gui.addReceptor(600, &jackA);
    gui.addReceptor(601, &jackB);
    gui.addReceptor(700, &jackB);
    gui.parameterChanged(391, 2.0f);
    // Nested dispatches finish before the outer one goes on. The rack's change of 600 reaches
    // jackA, whose own change of 700 reaches jackB, three levels deep; then 601 reaches jackB, and
    // only then is the second receptor of 391 told.
    EXPECT_EQ(calls, (Calls{"rack 391=2.000000", "jackA 600=-1.000000", "jackB 700=0.000000",
                            "jackB 601=-1.000000", "after 391=2.000000"}));
}

// The links start as null, and the interface hands back the very pointer it was given.
TEST(GuiInterface, HoldsItsLinks) {
    GuiInterface gui;
    InstrumentInterface instrument(nullptr);
    EXPECT_EQ(gui.getInstrumentInterface(), nullptr);
    EXPECT_EQ(gui.getRootPanel(), nullptr);
    gui.setInstrumentInterface(&instrument);
    EXPECT_EQ(gui.getInstrumentInterface(), &instrument);
}

// The plug-in side as the facade sees it: records the calls and answers from its fields.
class FakePlugin : public VstInstInterface {
public:
    // Logged under another word than the automated variant, so a test can tell which of the two
    // the facade chose.
    void setParameter(std::int32_t index, float value) override { log("set", index, value); }
    void setParameterAutomated(std::int32_t index, float value) override {
        log("automated", index, value);
    }
    // Derived from the index instead of stored, so a wrong index shows in the result: 30 gives 0.3
    // and 40 gives 0.4.
    float getParameter(std::int32_t index) override { return index * 0.01f; }
    void reserved1(std::int32_t, std::int32_t) override {}
    std::int32_t reserved2(std::int32_t) override { return 0; }
    void playNote(std::int32_t note, std::int32_t velocity, std::int32_t delta) override {
        calls.push_back("note " + std::to_string(note) + " " + std::to_string(velocity) + " " +
                        std::to_string(delta));
    }
    const char* getParameterValueText(std::int32_t) override { return valueText; }
    const char* getParameterLongName(std::int32_t) override { return "Long name"; }
    void assignController(std::int32_t parameter, std::int32_t controller) override {
        log("assign", parameter, static_cast<float>(controller));
    }
    std::int32_t getController(std::int32_t parameter) override { return parameter + 1; }
    // Keeps the order of requests so that a test can see both what was queued and whether
    // cancelling emptied it.
    std::int32_t queueLearn(std::int32_t parameter) override {
        learnQueue.push_back(parameter);
        return 1;
    }
    void cancelLearn() override { learnQueue.clear(); }
    void clearControllers() override {}
    void unassignController(std::int32_t) override {}
    bool isLearnable(std::int32_t parameter) override { return parameter <= 390; }
    bool beginEdit(std::int32_t index) override {
        log("begin", index, 0);
        return true;
    }
    bool endEdit(std::int32_t index) override {
        log("end", index, 0);
        return true;
    }
    bool sizeWindow(std::int32_t width, std::int32_t height) override {
        log("size", width, static_cast<float>(height));
        return true;
    }
    bool getVendorString(char* text) override {
        std::strcpy(text, "Velmora");
        return true;
    }
    bool getHostVendorString(char* text) override {
        // Copies the name with its terminator, at most 65 bytes, so the caller's buffer must have
        // room for that many. "Bitwig" copies 7 bytes and a name of 64 letters copies all 65. An
        // empty name still writes its terminator but returns false, as a host that gives no
        // vendor.
        std::memcpy(text, hostVendor.data(), std::min<std::size_t>(hostVendor.size() + 1, 65));
        return !hostVendor.empty();
    }
    PresetLibrarySettings* getSettings() override { return nullptr; }

    Calls calls;
    std::vector<std::int32_t> learnQueue;
    std::string hostVendor;
    // A test may set this to null to act as a plug-in without a text for the value.
    const char* valueText = "12 dB";

private:
    void log(const char* what, std::int32_t index, float value) {
        calls.push_back(std::string(what) + " " + std::to_string(index) + " " +
                        std::to_string(value));
    }
};

// Calls the facade once per operation and compares the whole log at the end. Queries leave no
// entry in the fake, so the list holds the changing calls alone, and an extra or reordered one
// fails the test.
TEST(InstrumentInterface, ForwardsToThePlugin) {
    FakePlugin plugin;
    InstrumentInterface facade(&plugin);
    facade.setParameter(12, 0.5f);
    EXPECT_FLOAT_EQ(facade.getParameter(30), 0.3f);
    float value = 0;
    // Starts as true so that the expected false proves the facade wrote it.
    bool alternate = true;
    facade.getParameterValue(40, value, alternate);
    EXPECT_FLOAT_EQ(value, 0.4f);
    EXPECT_FALSE(alternate);
    facade.noteOn(60, 64, 3);
    facade.noteOff(60, 5);
    EXPECT_STREQ(facade.getParameterName(1), "Long name");
    EXPECT_STREQ(facade.getParameterDisplay(1), "12 dB");
    plugin.valueText = nullptr;
    // The facade turns a null text into an empty string, so views can use the result without a
    // null check.
    EXPECT_STREQ(facade.getParameterDisplay(1), "");
    facade.sizeWindow(1016, 646);
    EXPECT_TRUE(facade.isLearnable(390));
    EXPECT_FALSE(facade.isLearnable(391));
    EXPECT_EQ(facade.getMidiController(7), 8);
    // Expected in the log as "assign 7 -1.000000": the facade passes -1 on as an ordinary
    // controller number instead of calling unassignController().
    facade.setMidiController(7, -1);
    facade.beginEdit(9);
    facade.endEdit(9);
    EXPECT_FALSE(facade.isAutomatable(9));
    EXPECT_TRUE(facade.hoverPopupsEnabled());
    EXPECT_TRUE(facade.dragPopupsEnabled());
    // A parameter set through the facade arrives as an automated change, not a plain one, and a
    // note-off arrives as playNote with velocity 0: noteOff(60, 5) becomes "note 60 0 5".
    EXPECT_EQ(plugin.calls,
              (Calls{"automated 12 0.500000", "note 60 64 3", "note 60 0 5", "size 1016 646.000000",
                     "assign 7 -1.000000", "begin 9 0.000000", "end 9 0.000000"}));
}

TEST(InstrumentInterface, CancellingLearnEmptiesTheWholeQueue) {
    FakePlugin plugin;
    InstrumentInterface facade(&plugin);
    facade.learnMidiController(3);
    facade.learnMidiController(4);
    EXPECT_EQ(plugin.learnQueue, (std::vector<std::int32_t>{3, 4}));
    // 99 was not queued, yet 3 and 4 both go: the argument does not select what is cancelled.
    facade.cancelMidiLearn(99);
    EXPECT_TRUE(plugin.learnQueue.empty());
}

// The kind comes from the start of the vendor name, with case respected. Text after a known prefix
// does not matter, while a name that is too short, such as "Logi", or differs in case, such as
// "protools", gives 0.
TEST(InstrumentInterface, HostKindFromTheVendorPrefix) {
    struct Case {
        const char* vendor;
        std::int32_t kind;
    };
    const Case cases[] = {
        {"VelmoraAudioUnit", 1},
        {"ProTools", 2},
        {"Image-Line Software", 3},
        {"FXpansion Audio", 4},
        {"DigitalPerformer", 5},
        {"Logic Pro X and more", 6},
        {"Logi", 0},
        {"", 0},
        {"Bitwig", 0},
        {"protools", 0},
        {"VelmoraStandalone", 0},
    };
    FakePlugin plugin;
    InstrumentInterface facade(&plugin);
    // Sets the mode the host asks for. It shows only for unrecognised hosts; a recognised one gets
    // 2 whatever was set here.
    facade.setHostKnobMode(1);
    for (const Case& c : cases) {
        // The vendor changes under the same facade, so the kind has to be worked out on each call;
        // an answer kept from the first case would fail the later ones.
        plugin.hostVendor = c.vendor;
        EXPECT_EQ(facade.getHostKind(), c.kind) << c.vendor;
        EXPECT_EQ(facade.getKnobMode(), c.kind != 0 ? 2 : 1) << c.vendor;
    }
    // A host that fills the whole 64 characters without a terminator.
    plugin.hostVendor = std::string(64, 'L');
    EXPECT_EQ(facade.getHostKind(), 0);
}

// With no plug-in behind it the facade ignores commands and answers queries with fixed values: 0
// for a parameter, empty strings for texts, and -1 for a controller, since 0 is itself a valid
// controller number.
TEST(InstrumentInterface, WithoutAPluginAnswersNeutrally) {
    InstrumentInterface facade(nullptr);
    facade.setParameter(1, 1.0f);
    facade.noteOn(60, 64, 0);
    facade.cancelMidiLearn(0);
    EXPECT_EQ(facade.getParameter(1), 0.0f);
    EXPECT_STREQ(facade.getParameterName(1), "");
    EXPECT_STREQ(facade.getParameterDisplay(1), "");
    EXPECT_EQ(facade.getMidiController(1), -1);
    EXPECT_EQ(facade.getHostKind(), 0);
    // No host mode was set on this facade, so 0 is the starting mode showing through.
    EXPECT_EQ(facade.getKnobMode(), 0);
    GuiInterface gui;
    // This link belongs to the facade itself and works without a plug-in.
    facade.setGuiInterface(&gui);
    EXPECT_EQ(facade.getGuiInterface(), &gui);
    EXPECT_EQ(facade.getConnectionManager(), nullptr);
}

} // namespace
} // namespace tw::gui::test
