/*
 * Two process-wide flags, one per message box, decide which caller shows it, and a thread-local
 * mark set by AudioThreadScope keeps an audio thread out of that decision.
 */
#include "presets/alerts.h"

#include "platform/dialogs/dialogs.h"

#include <atomic>

namespace presets {
namespace {

thread_local bool tAudioThread = false;
std::atomic<bool> gNotInstalledShown{false};
std::atomic<bool> gLibraryMissingShown{false};

// True for the one caller that gets to show the box; an audio-thread caller never claims it.
bool claim(std::atomic<bool>& shown) {
    // Tested before the exchange, so a failure on the audio thread leaves the flag unset and a
    // later one elsewhere can still show the box.
    if (tAudioThread) return false;
    return !shown.exchange(true);
}

} // namespace

// Keeping the earlier value lets scopes nest: when an inner one ends, the mark stays true for the
// outer one.
AudioThreadScope::AudioThreadScope() noexcept : previous_(tAudioThread) {
    tAudioThread = true;
}
AudioThreadScope::~AudioThreadScope() {
    tAudioThread = previous_;
}

bool onAudioThread() noexcept {
    return tAudioThread;
}

void alertNotInstalledOnce(const std::string& notInstalledText) {
    if (claim(gNotInstalledShown)) platform::dialogs::showAlert("Alert", notInstalledText);
}

void alertLibraryMissingOnce() {
    if (!claim(gLibraryMissingShown)) return;
    platform::dialogs::MessageRequest request;
    request.caption = "Alert !";
    request.text = "Impossible to find VelFfct.dll";
    request.buttons = {"OK", "Cancel"};
    request.defaultButton = 0;
    request.cancelButton = 1;
    platform::dialogs::showMessage(request);
}

void resetAlertsForTesting() {
    gNotInstalledShown = false;
    gLibraryMissingShown = false;
}

} // namespace presets
