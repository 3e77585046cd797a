// TarnPatchPanels: puts the sequencer panel into the editor's root panel at (14, 9) and the two
// module racks into the fixed modules' panel at (28, 11) and (508, 11), and owns them.
// Destroying it takes them out again.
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
    TarnPatchPanels(APanel* root, APanel* design, TarnInterface* facade);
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
