/*
 * Forwards what the widgets ask to the plug-in and tests the pointer in each call, so a facade
 * built without a plug-in still answers. The GUI and the connection manager are only stored and
 * handed back. The knob mode is the one derived answer: it follows from the host kind, which is
 * worked out from the vendor string anew on each request.
 */
#include "gui/instrument_interface.h"

// The plug-in side is a pure interface: nothing of the plug-in library is linked.
#include "plugin/vst_inst_interface.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {

struct HostPrefix {
    std::string_view prefix;
    std::int32_t kind;
};

// The first matching prefix wins. No entry here is the beginning of another, so their order does
// not matter; a shorter prefix added before a longer one that starts with it would hide the longer
// one.
constexpr std::array<HostPrefix, 6> kHostPrefixes{{
    {"VelmoraAudioUnit", 1},
    {"ProTools", 2},
    {"Image-Line", 3},
    {"FXpansion Audio", 4},
    {"DigitalPerformer", 5},
    {"Logic", 6},
}};

// Turns a null text from the plug-in into an empty one, which lets callers use the result as a
// string without a test.
const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

InstrumentInterface::InstrumentInterface(VstInstInterface* plugin) : plugin_(plugin) {}

void InstrumentInterface::setGuiInterface(GuiInterface* gui) {
    gui_ = gui;
}

GuiInterface* InstrumentInterface::getGuiInterface() {
    return gui_;
}

void InstrumentInterface::setConnectionManager(CableConnectionManager* manager) {
    connectionManager_ = manager;
}

CableConnectionManager* InstrumentInterface::getConnectionManager() {
    return connectionManager_;
}

void InstrumentInterface::setParameter(std::int32_t id, float value) {
    if (plugin_ != nullptr) plugin_->setParameterAutomated(id, value);
}

float InstrumentInterface::getParameter(std::int32_t id) {
    return plugin_ != nullptr ? plugin_->getParameter(id) : 0.0f;
}

void InstrumentInterface::getParameterValue(std::int32_t id, float& value, bool& alternate) {
    // Goes through the virtual getParameter, so a subclass that overrides only that one changes
    // this answer too.
    value = getParameter(id);
    alternate = false;
}

void InstrumentInterface::noteOn(std::int32_t note, std::int32_t velocity,
                                 std::int32_t deltaFrames) {
    if (plugin_ != nullptr) plugin_->playNote(note, velocity, deltaFrames);
}

void InstrumentInterface::noteOff(std::int32_t note, std::int32_t deltaFrames) {
    // A release is a note played with velocity 0.
    if (plugin_ != nullptr) plugin_->playNote(note, 0, deltaFrames);
}

const char* InstrumentInterface::getParameterName(std::int32_t id) {
    return plugin_ != nullptr ? orEmpty(plugin_->getParameterLongName(id)) : "";
}

const char* InstrumentInterface::getParameterDisplay(std::int32_t id) {
    return plugin_ != nullptr ? orEmpty(plugin_->getParameterValueText(id)) : "";
}

void InstrumentInterface::sizeWindow(std::int32_t width, std::int32_t height) {
    if (plugin_ != nullptr) plugin_->sizeWindow(width, height);
}

bool InstrumentInterface::isLearnable(std::int32_t id) {
    return plugin_ != nullptr && plugin_->isLearnable(id);
}

std::int32_t InstrumentInterface::getMidiController(std::int32_t id) {
    return plugin_ != nullptr ? plugin_->getController(id) : -1;
}

void InstrumentInterface::setMidiController(std::int32_t id, std::int32_t controller) {
    if (plugin_ != nullptr) plugin_->assignController(id, controller);
}

void InstrumentInterface::learnMidiController(std::int32_t id) {
    if (plugin_ != nullptr) plugin_->queueLearn(id);
}

void InstrumentInterface::cancelMidiLearn(std::int32_t) {
    if (plugin_ != nullptr) plugin_->cancelLearn();
}

std::int32_t InstrumentInterface::getHostKind() {
    if (plugin_ == nullptr) return 0;
    // The host writes at most 64 characters; the rest of the buffer stays zero, and the last
    // byte is forced to a terminator whatever the host wrote.
    char vendor[128] = {};
    plugin_->getHostVendorString(vendor);
    vendor[sizeof vendor - 1] = '\0';
    // The view ends at the first zero byte, so strlen depends on the terminator set above.
    const std::string_view text(vendor, std::strlen(vendor));
    for (const HostPrefix& host : kHostPrefixes) {
        // The comparison is case-sensitive and ignores what follows the prefix: "Logic Pro" gives
        // 6, "logic" gives 0.
        if (text.starts_with(host.prefix)) return host.kind;
    }
    return 0;
}

std::int32_t InstrumentInterface::getKnobMode() {
    const std::int32_t kind = getHostKind();
    // The range must grow with kHostPrefixes: a seventh kind would otherwise fall through to
    // hostKnobMode_.
    return kind >= 1 && kind <= 6 ? 2 : hostKnobMode_;
}

bool InstrumentInterface::isAutomatable(std::int32_t) {
    return false;
}

void InstrumentInterface::beginEdit(std::int32_t id) {
    if (plugin_ != nullptr) plugin_->beginEdit(id);
}

void InstrumentInterface::endEdit(std::int32_t id) {
    if (plugin_ != nullptr) plugin_->endEdit(id);
}

bool InstrumentInterface::hoverPopupsEnabled() {
    return true;
}

bool InstrumentInterface::dragPopupsEnabled() {
    return true;
}
