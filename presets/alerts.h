// The file classes' two message boxes. Each appears at most once per process, and never from
// a thread inside an AudioThreadScope; later failures return their code silently.
#pragma once

#include <string>

namespace presets {

// Marks the current thread as the host's audio thread for its lifetime (the plug-in core opens
// one in its processing calls). Thread: audio. noexcept, no allocation.
class AudioThreadScope {
public:
    AudioThreadScope() noexcept;
    ~AudioThreadScope();
    AudioThreadScope(const AudioThreadScope&) = delete;
    AudioThreadScope& operator=(const AudioThreadScope&) = delete;

private:
    bool previous_;
};

bool onAudioThread() noexcept;

// "Alert" with the settings' not-installed text and one OK button. Thread: any.
void alertNotInstalledOnce(const std::string& notInstalledText);
// "Alert !" with "Impossible to find VelFfct.dll", OK and Cancel (the answer is ignored).
void alertLibraryMissingOnce();

// Lets a test start from a process in which neither box has appeared yet.
void resetAlertsForTesting();

} // namespace presets
