/*
 * Turns drags and menu choices on jacks into writes of cable parameters, and lays out the cords by
 * reading those parameters back. A drag runs from a begin method through dragTo to endDrag, which
 * writes only when the drop meets a fitting jack. A menu leaves its jack's id in menuInputId_ or
 * menuOutputId_, and valueChanged joins it with the chosen entry. The cords change in idle, not in
 * setCable, so a new connection shows at the next rebuild. The plane maps filled by addInput and
 * addOutput feed the menus, highlights and rebuilds, so an unregistered jack is missing from them.
 */
#include "gui/cables/cable_connection_manager.h"
#include "gui/controls/value_limits.h"

#include "gui/cables/cable_set_view.h"
#include "gui/cables/jacks.h"
#include "gui/controls/tagged_option_menu.h"
#include "gui/frame_control.h"
#include "gui/gui_interface.h"
#include "gui/instrument_interface.h"
#include "gui/panel.h"

#include <cstdio>

namespace {

// Indexes shared by menus_ and needsRebuild_, which have four slots each and must grow together.
enum MenuIndex { kOutputMenu = 0, kInputMenu1 = 1, kInputMenu2 = 2, kInputMenu4 = 3 };

// Positions in a jack menu as rebuildFixedPart lays it out: 0 Connect, 1 separator, 2 Remove
// connection. valueChanged compares against them, so a new order there must be matched here.
constexpr int kRemoveEntry = 2;
// Holds because showInputMenu adds the bypass entry straight after the three fixed ones, before
// the separator and the status line.
constexpr int kBypassEntry = 3;
// For a cord dragged from a free input, when there is no output yet to give its colour.
constexpr std::int32_t kDefaultColourKind = 5;

// Visits in ascending id, the map's order, which is therefore also the entry order of the flat
// Connect list.
template <class Jack, class F> void forEach(const std::map<std::int32_t, Jack*>& jacks, F f) {
    for (const auto& [id, jack] : jacks)
        f(jack);
}

// Adds submenu to menu under text and drops the creator's reference (the menu keeps one).
void addSubmenu(COptionMenu* menu, COptionMenu* submenu, const char* text) {
    // Add first, forget second: until the menu takes its reference, the creator's is the only one,
    // and dropping it would destroy the submenu.
    menu->addEntry(submenu, text);
    submenu->forget();
}

// One submenu per module with at least one listed jack, titled with the module name, jacks in
// registration order, each tagged with its id.
template <class Jack, class Listed>
void addModuleSubmenus(COptionMenu* connect, CControlListener* listener,
                       const std::map<std::string, std::vector<Jack*>>& byModule, int tag,
                       Listed listed) {
    for (const auto& [module, jacks] : byModule) {
        // The submenu needs the listener and tag itself, since a choice in it reaches valueChanged
        // with the submenu as the control, not the menu above it.
        auto* sub = new AOptionMenu(CRect(), listener, tag, nullptr, 0);
        for (Jack* jack : jacks) {
            // The id travels with the entry because skipped jacks shift the positions: of jacks
            // 10, 11 and 12 with 11 not listed, entry 1 is jack 12.
            if (listed(jack)) sub->addTaggedEntry(jack->getName().c_str(), jack->getJackId());
        }
        if (sub->getNbEntries() > 0) {
            addSubmenu(connect, sub, module.c_str());
        } else {
            // No menu has taken this submenu, so its creator's reference must be dropped here or
            // it would leak.
            sub->forget();
        }
    }
}

} // namespace

// Either pointer may be null. Without an instrument, reads give -1 and writes do nothing; without
// a gui, no jack is found under a point and no connection counts as shown.
CableConnectionManager::CableConnectionManager(InstrumentInterface* instrument, GuiInterface* gui)
    : instrument_(instrument), gui_(gui) {}

CableConnectionManager::~CableConnectionManager() {
    for (COptionMenu*& m : menus_) {
        if (m != nullptr) m->forget();
        m = nullptr;
    }
}

// The id passes through a float, which holds whole numbers exactly up to 16777216; a larger id
// could come back as another one.
void CableConnectionManager::setCable(std::int32_t inputId, std::int32_t value) {
    if (instrument_ == nullptr) return;
    instrument_->beginEdit(inputId);
    instrument_->setParameter(inputId, static_cast<float>(value));
    instrument_->endEdit(inputId);
}

// Without an instrument the input looks unplugged. Callers that want a source test for >= 0, which
// rules out both -1 and the bypass value -2.
std::int32_t CableConnectionManager::readCable(std::int32_t inputId) {
    if (instrument_ == nullptr) return -1;
    return wholeValue(instrument_->getParameter(inputId));
}

void CableConnectionManager::addInput(ACableInput* input, const std::string& moduleName) {
    if (input == nullptr) return;
    input->setModuleName(moduleName);
    const std::int32_t planes = input->getPlanes();
    // The lowest bit wins: planes 3 files the input under plane 1 only, planes 6 under plane 2
    // only.
    Plane* plane = (planes & 1) != 0   ? &plane1_
                   : (planes & 2) != 0 ? &plane2_
                   : (planes & 4) != 0 ? &plane4_
                                       : nullptr;
    if (plane == nullptr) return;
    plane->inputs[input->getJackId()] = input;
    // Plane 4 keeps no module lists because its menu offers the outputs as one flat list.
    if (plane != &plane4_) plane->inputsByModule[moduleName].push_back(input);
}

void CableConnectionManager::addOutput(ACableOutput* output, const std::string& moduleName) {
    if (output == nullptr) return;
    output->setModuleName(moduleName);
    const std::int32_t planes = output->getPlanes();
    // No early exit here: an output with planes 5 is entered in both plane 1 and plane 4, whereas
    // an input goes into one plane.
    for (auto [bit, plane] : {std::pair{1, &plane1_}, {2, &plane2_}, {4, &plane4_}}) {
        if ((planes & bit) == 0) continue;
        plane->outputs[output->getJackId()] = output;
        if (plane != &plane4_) plane->outputsByModule[moduleName].push_back(output);
    }
}

// Only plane 1 is lit, because endDrag refuses a jack without that bit.
void CableConnectionManager::highlightInputs(bool on) {
    forEach(plane1_.inputs, [on](ACableInput* input) { input->setHighlight(on); });
}

void CableConnectionManager::highlightOutputs(bool on) {
    forEach(plane1_.outputs, [on](ACableOutput* output) { output->setHighlight(on); });
}

void CableConnectionManager::setAutoScroll(bool on) {
    if (APanel* root = gui_ != nullptr ? gui_->getRootPanel() : nullptr) root->setAutoScroll(on);
}

// Writes no parameter and makes no cord; idle adds the cord at its next rebuild, from start_ to
// current_. During a drag just one of dragOutput_ and dragInput_ is set, and endDrag tells by it
// which kind of jack to look for.
void CableConnectionManager::beginDragFromOutput(ACableOutput* output, std::int32_t x,
                                                 std::int32_t y) {
    highlightInputs(true);
    setAutoScroll(true);
    dragOutput_ = output;
    dragInput_ = nullptr;
    start_ = CPoint(output->centreX(), output->centreY());
    current_ = CPoint(x, y);
    dragging_ = true;
}

void CableConnectionManager::beginDragFromInput(ACableInput* input, std::int32_t x,
                                                std::int32_t y) {
    // Has to be read before the input is unplugged below, which overwrites it with -1.
    const std::int32_t source = readCable(input->getJackId());
    ACableOutput* feeding = nullptr;
    if (source >= 0) {
        // The cord comes off the input: the user holds it by its free end.
        setCable(input->getJackId(), -1);
        const auto it = plane1_.outputs.find(source);
        if (it != plane1_.outputs.end()) feeding = it->second;
    }
    // The drag carries on as one from the output: if output 7 fed input 3, parameter 3 is now -1
    // and the cord hangs from jack 7. Dropped on no jack, it stays unplugged.
    if (feeding != nullptr) {
        highlightInputs(true);
        dragInput_ = nullptr;
        dragOutput_ = feeding;
        start_ = CPoint(feeding->centreX(), feeding->centreY());
    } else {
        // Unplugged, or fed by an output that no plane-1 jack stands for: the drag starts at
        // the input itself.
        highlightOutputs(true);
        dragInput_ = input;
        dragOutput_ = nullptr;
        start_ = CPoint(input->centreX(), input->centreY());
    }
    current_ = CPoint(x, y);
    setAutoScroll(true);
    dragging_ = true;
}

void CableConnectionManager::dragTo(std::int32_t x, std::int32_t y) {
    if (!dragging_) return;
    current_ = CPoint(x, y);
    // Moves the cord at once instead of at the next rebuild. Before the first rebuild of a drag
    // there is no cord yet, and only current_ follows the pointer.
    if (draggedCord_ != nullptr) draggedCord_->moveEnd(x, y);
}

void CableConnectionManager::endDrag(std::int32_t x, std::int32_t y) {
    if (!dragging_) return;
    if (draggedCord_ != nullptr) draggedCord_->setMoving(false);
    setAutoScroll(false);
    current_ = CPoint(x, y);
    // inputAt and outputAt check only the kind of jack, so the enabled state and the plane are
    // tested here.
    const auto onPlane1 = [](ACable* jack) {
        return jack != nullptr && jack->isEnabled() && (jack->getPlanes() & 1) != 0;
    };
    // Whichever end the drag began at, the input's parameter is written with the output's id:
    // joining input 3 and output 7 sets parameter 3 to 7.
    if (dragInput_ != nullptr) {
        highlightOutputs(false);
        ACableOutput* output = outputAt(x, y);
        if (onPlane1(output)) {
            snapTo(output);
            setCable(dragInput_->getJackId(), output->getJackId());
        }
    } else if (dragOutput_ != nullptr) {
        highlightInputs(false);
        ACableInput* input = inputAt(x, y);
        if (onPlane1(input)) {
            snapTo(input);
            setCable(input->getJackId(), dragOutput_->getJackId());
        }
    }
    // dragInput_ and dragOutput_ keep their last values; idle looks at them only while this flag
    // is set.
    dragging_ = false;
    draggedCord_ = nullptr;
}

void CableConnectionManager::snapTo(ACable* jack) {
    current_ = CPoint(jack->centreX(), jack->centreY());
    // The cord's free end goes into the jack too, so the next rebuild finds it at the new
    // connection's end points and keeps its shape instead of starting a straight one.
    if (draggedCord_ != nullptr) draggedCord_->moveEnd(current_.x, current_.y);
}

// Kind 1 is an input and 2 an output, as the two callers below pass them. The template can be
// defined here, outside the header, because it is private and used in this source alone.
template <class Jack>
Jack* CableConnectionManager::jackAt(std::int32_t x, std::int32_t y, std::int32_t kind) {
    APanel* root = gui_ != nullptr ? gui_->getRootPanel() : nullptr;
    if (root == nullptr) return nullptr;
    AComponent* found = root->findComponentAt(x, y);
    if (found == nullptr || found->getJackKind() != kind) return nullptr;
    return dynamic_cast<Jack*>(found);
}

ACableInput* CableConnectionManager::inputAt(std::int32_t x, std::int32_t y) {
    return jackAt<ACableInput>(x, y, 1);
}

ACableOutput* CableConnectionManager::outputAt(std::int32_t x, std::int32_t y) {
    return jackAt<ACableOutput>(x, y, 2);
}

void CableConnectionManager::disconnectInput(std::int32_t inputId) {
    setCable(inputId, -1);
}

void CableConnectionManager::disconnectOutput(std::int32_t outputId) {
    // An output stores nothing about its cords, so the inputs are searched. Output 7 feeding
    // inputs 3 and 5 gives two separate edits. Pass a real id: -1 would match the unplugged inputs
    // and write to them again.
    for (const auto& [id, input] : plane1_.inputs) {
        if (readCable(id) == outputId) setCable(id, -1);
    }
}

// Takes a real output id; with -1 it would return the first unplugged input.
std::int32_t CableConnectionManager::firstInputFedBy(std::int32_t outputId) {
    for (const auto& [id, input] : plane1_.inputs) {
        if (readCable(id) == outputId) return id;
    }
    return -1;
}

// Only sets marks. The work is done by rebuildFixedPart when a menu is next opened, so one already
// on screen keeps its entries.
void CableConnectionManager::setNeedsRebuild() {
    for (bool& flag : needsRebuild_)
        flag = true;
}

// The tag counts only when the menu is made, so callers must use the same tag with an index each
// time.
COptionMenu* CableConnectionManager::menu(int index, int tag) {
    if (menus_[index] == nullptr) {
        menus_[index] = new COptionMenu(CRect(), this, tag);
        needsRebuild_[index] = true;
    }
    return menus_[index];
}

void CableConnectionManager::rebuildFixedPart(int index, COptionMenu* m, const Plane& plane,
                                              bool output, bool flatOutputs) {
    // The Connect lists are a snapshot: a jack enabled or hidden later is reflected only after
    // setNeedsRebuild.
    if (!needsRebuild_[index]) return;
    needsRebuild_[index] = false;
    m->removeAllEntry();
    if (flatOutputs) {
        // Has the same tag as the module submenus of an input menu, so valueChanged handles a
        // choice from either alike.
        auto* connect = new AOptionMenu(CRect(), this, kOutputsSubmenuTag, nullptr, 0);
        forEach(plane.outputs, [connect](ACableOutput* o) {
            if (o->isEnabled()) connect->addTaggedEntry(o->getName().c_str(), o->getJackId());
        });
        addSubmenu(m, connect, "Connect");
    } else {
        // valueChanged has no case for this tag; the menu merely holds the module submenus, which
        // report under their own.
        auto* connect = new COptionMenu(CRect(), this, kConnectTag);
        // Plane-1 jacks are patched on screen: one without a place there (its layout hides it)
        // could be plugged but neither seen nor unplugged. Plane-2 outputs live in menus only.
        const auto listed = [this, &plane](const ACable* jack) {
            // Compares addresses, so plane must refer to the member itself, not to a copy.
            return &plane == &plane1_ ? isShown(jack) : jack->isEnabled();
        };
        // The menu lists the opposite kind: an output's menu offers inputs, an input's menu offers
        // outputs.
        if (output) {
            addModuleSubmenus(connect, this, plane.inputsByModule, kInputsSubmenuTag, listed);
        } else {
            addModuleSubmenus(connect, this, plane.outputsByModule, kOutputsSubmenuTag, listed);
        }
        addSubmenu(m, connect, "Connect");
    }
    // These two take positions 1 and 2, which kRemoveEntry and the trimming to three entries in
    // both show methods rely on.
    m->addEntry("-");
    m->addEntry("Remove connection");
}

std::string CableConnectionManager::describe(const ACable* jack) const {
    return jack->getModuleName() + " - " + jack->getName();
}

COptionMenu* CableConnectionManager::popUp(COptionMenu* m, ACable* jack) {
    // An empty rectangle at the jack's lower left corner, serving as a position: a global y of 100
    // and a height of 20 open the menu at 120.
    const std::int32_t x = jack->getGlobalX(false);
    const std::int32_t y = jack->getGlobalY(false) + jack->getHeight();
    m->setViewSize(CRect(x, y, x, y));
    m->setMouseableArea(CRect(x, y, x, y));
    APanel* root = gui_ != nullptr ? gui_->getRootPanel() : nullptr;
    if (AFrame* frame = root != nullptr ? root->getFrame() : nullptr) frame->showOptionMenu(m);
    return m;
}

COptionMenu* CableConnectionManager::showInputMenu(ACableInput* input) {
    const std::int32_t planes = input->getPlanes();
    // Stricter than addInput: exactly one plane bit is needed, so an input with planes 3 is
    // registered but has no menu.
    if (planes != 1 && planes != 2 && planes != 4) return nullptr;
    const int index = planes == 1 ? kInputMenu1 : planes == 2 ? kInputMenu2 : kInputMenu4;
    const int tag = planes == 1   ? kInputMenuTag
                    : planes == 2 ? kInputMenuPlane2Tag
                                  : kInputMenuPlane4Tag;
    const Plane* plane = planes == 1 ? &plane1_ : planes == 2 ? &plane2_ : &plane4_;
    // Kept for valueChanged, which is given the menu but not the jack. The opposite id is cleared
    // so that none is left over from an earlier menu.
    menuJack_ = input;
    menuInputId_ = input->getJackId();
    menuOutputId_ = -1;
    COptionMenu* m = menu(index, tag);
    rebuildFixedPart(index, m, *plane, false, planes == 4);
    // The fixed part is reused between openings; what follows depends on the present connection
    // and is written anew.
    while (m->getNbEntries() > 3)
        m->removeEntry(3);
    if (planes == 1 && input->canBypassDefault()) m->addEntry("Bypass default connection");
    m->addEntry("-");
    const std::int32_t source = readCable(input->getJackId());
    std::string last = "[ Not Connected ]";
    if (source >= 0) {
        // Searched in the input's own plane, so a source registered only elsewhere is shown by its
        // number.
        const auto it = plane->outputs.find(source);
        char text[300];
        if (it != plane->outputs.end()) {
            std::snprintf(text, sizeof text, "Connected to [ %s ]", describe(it->second).c_str());
        } else {
            std::snprintf(text, sizeof text, "Connected to [ %d ]", source);
        }
        last = text;
    }
    m->addEntry(last.c_str());
    return popUp(m, input);
}

COptionMenu* CableConnectionManager::showOutputMenu(ACableOutput* output) {
    if (output->getPlanes() != 1) return nullptr;
    menuJack_ = output;
    menuOutputId_ = output->getJackId();
    menuInputId_ = -1;
    COptionMenu* m = menu(kOutputMenu, kOutputMenuTag);
    rebuildFixedPart(kOutputMenu, m, plane1_, true, false);
    while (m->getNbEntries() > 3)
        m->removeEntry(3);
    m->addEntry("-");
    bool any = false;
    // Adds one line per fed input, in id order, since one output can feed several.
    for (const auto& [id, input] : plane1_.inputs) {
        if (readCable(id) != output->getJackId()) continue;
        char text[300];
        std::snprintf(text, sizeof text, "Connected to [ %s ]", describe(input).c_str());
        m->addEntry(text);
        any = true;
    }
    if (!any) m->addEntry("[ Not Connected ]");
    return popUp(m, output);
}

void CableConnectionManager::valueChanged(CDrawContext*, CControl* control) {
    // Done before the null check, so the menu closes whatever was chosen. The two menu ids are
    // left alone because the cases below still need them.
    if (menuJack_ != nullptr) {
        APanel* root = gui_ != nullptr ? gui_->getRootPanel() : nullptr;
        if (AFrame* frame = root != nullptr ? root->getFrame() : nullptr) frame->closeOptionMenu();
        menuJack_ = nullptr;
    }
    if (control == nullptr) return;
    const auto n = static_cast<int>(control->getValue());
    switch (control->getTag()) {
    case kOutputMenuTag:
        if (n == kRemoveEntry) disconnectOutput(menuOutputId_);
        break;
    case kInputMenuTag:
        if (n == kRemoveEntry) setCable(menuInputId_, -1);
        if (n == kBypassEntry) setCable(menuInputId_, -2);
        break;
    case kInputMenuPlane2Tag:
    case kInputMenuPlane4Tag:
        if (n == kRemoveEntry) setCable(menuInputId_, -1);
        break;
    // The menu belongs to an output, so the chosen entry names the parameter and menuOutputId_ is
    // the value. In the outputs case below the roles are swapped.
    case kInputsSubmenuTag:
        if (auto* sub = dynamic_cast<AOptionMenu*>(control)) {
            const std::int32_t inputId = sub->getTag(n);
            if (inputId >= 0) setCable(inputId, menuOutputId_);
        }
        break;
    case kOutputsSubmenuTag:
        if (auto* sub = dynamic_cast<AOptionMenu*>(control)) {
            const std::int32_t outputId = sub->getTag(n);
            if (outputId >= 0) setCable(menuInputId_, outputId);
        }
        break;
    default:
        break;
    }
}

bool CableConnectionManager::isShown(const ACable* jack) const {
    if (!jack->isEnabled()) return false;
    // A jack taken out of its panel has no parent, so the climb ends at the jack itself and it
    // counts as not shown.
    const AComponent* top = jack;
    while (APanel* parent = top->getParentPanel())
        top = parent;
    return top != jack && top == (gui_ != nullptr ? gui_->getRootPanel() : nullptr);
}

void CableConnectionManager::idle(std::int64_t now, CableSetView* view) {
    // With the last rebuild at 1000, a call at 1500 is skipped and one at 1501 goes through.
    // rebuiltOnce_ admits a first call at, say, 300, which the difference from 0 would hold back.
    if (rebuiltOnce_ && now - lastRebuild_ <= kRebuildInterval) return;
    rebuiltOnce_ = true;
    lastRebuild_ = now;
    if (view == nullptr) return;
    // Cords persist between rebuilds: marks are cleared, addCable is called for those that should
    // exist, and removeStale handles the rest. Do not return between the two.
    view->clearUsedMarks();
    for (const auto& [id, input] : plane1_.inputs) {
        const std::int32_t source = readCable(id);
        if (source < 0 || !isShown(input)) continue;
        const auto it = plane1_.outputs.find(source);
        if (it == plane1_.outputs.end()) {
            // Repeats at each rebuild for as long as the parameter names that output.
            std::fprintf(stderr, "WARNING : connection %d -> %d output not found\n", id, source);
            continue;
        }
        ACableOutput* output = it->second;
        if (!isShown(output)) continue;
        CableCord* cord = view->addCable(input->centreX(), input->centreY(), output->centreX(),
                                         output->centreY(), input);
        if (cord != nullptr) cord->setColourKind(output->getColourKind());
    }
    if (dragging_) {
        // Asked for again at each rebuild, like the others, or removeStale would treat it as
        // unused. In a drag from an output dragInput_ is null, so the cord is tied to no input.
        draggedCord_ = view->addCable(start_.x, start_.y, current_.x, current_.y, dragInput_);
        if (draggedCord_ != nullptr) {
            draggedCord_->setColourKind(dragOutput_ != nullptr ? dragOutput_->getColourKind()
                                                               : kDefaultColourKind);
            draggedCord_->setMoving(true);
            view->select(draggedCord_);
        }
    }
    view->removeStale();
}
