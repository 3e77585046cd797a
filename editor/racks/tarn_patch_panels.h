// TarnPatchPanels: puts the sequencer panel and the two module racks into the editor's root
// panel and owns them. The sequencer panel goes to (14, 9); the racks go into the fixed
// modules' panel at (28, 11) and (508, 11) when the root holds one, else to the same places in
// root coordinates (31, 343) and (511, 343). Destroying it takes them out again.
// Thread: UI.
#pragma once

#include <memory>

class APanel;
class Rack1U;
class Rack2U;
class TarnInterface;
class TarnSequencerPanel;

class TarnPatchPanels {
public:
    TarnPatchPanels(APanel* root, TarnInterface* facade);
    ~TarnPatchPanels();
    TarnPatchPanels(const TarnPatchPanels&) = delete;
    TarnPatchPanels& operator=(const TarnPatchPanels&) = delete;

    TarnSequencerPanel* getSequencerPanel() const { return sequencer_.get(); }
    Rack1U* getRack1U() const { return rack1U_.get(); }
    Rack2U* getRack2U() const { return rack2U_.get(); }

private:
    std::unique_ptr<TarnSequencerPanel> sequencer_;
    std::unique_ptr<Rack2U> rack2U_;
    std::unique_ptr<Rack1U> rack1U_;
};
