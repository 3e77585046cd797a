// CWeaver's audio path: MIDI events into the note queue and controller actions, the host's
// tempo and transport, the audio input, and the pull loop that renders the engine's 44-sample
// blocks, delivering each queued note and selection change at the first block that reaches its
// frame and stepping the controller ramps before each pull. Nothing here allocates, locks or
// reads a file: program changes and bank selects are applied from the preset images
// (weaver_loader.cpp).
#include "plugin/weaver.h"

#include "presets/alerts.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace tw::plugin;

namespace {

constexpr ParameterIndex kPitchBend = 243;
constexpr ParameterIndex kModWheel = 244;
constexpr int kCodeTransportFirst = 103;
constexpr int kCodeTransportSecond = 104;
constexpr float kSeventhOfMidi = 1.0f / 127.0f; // 0.007874016
constexpr VstInt32 kTimeFilter = kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying;
constexpr double kMinTempo = 1.0;
constexpr double kMaxTempo = 350.0;
constexpr std::int32_t kEveryFrame = std::numeric_limits<std::int32_t>::max();

} // namespace

// --- MIDI input -------------------------------------------------------------------------------

VstInt32 CWeaver::processEvents(VstEvents* events) noexcept {
    audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (events == nullptr) return 1;
    presets::AudioThreadScope audioScope;
    const std::int32_t receive = midiChannel.load(std::memory_order_relaxed);
    // The host's list runs past the two entries the record declares: read it as a pointer.
    VstEvent* const* list = events->events;
    for (VstInt32 e = 0; e < events->numEvents; ++e) {
        const VstEvent* event = list[e];
        if (event == nullptr || event->type != kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        const std::int32_t status = static_cast<unsigned char>(midi->midiData[0]);
        const std::int32_t d1 = static_cast<unsigned char>(midi->midiData[1]) & 0x7F;
        const std::int32_t d2 = static_cast<unsigned char>(midi->midiData[2]) & 0x7F;
        const std::int32_t channel = status & 0x0F;
        eventFrame_ = midi->deltaFrames;
        // System messages carry no channel and pass the filter.
        if (status < 0xF0 && receive > 0 && channel != receive - 1) continue;
        switch (status < 0xF0 ? status & 0xF0 : status) {
        case 0x80:
            queueNote(d1, 0, channel, midi->deltaFrames);
            break;
        case 0x90:
            queueNote(d1, d2, channel, midi->deltaFrames);
            break;
        case 0xB0:
            if (d1 >= 123) {
                queueNote(-1, 0, channel, midi->deltaFrames);
            } else {
                if (d1 == 1) setParameter(kModWheel, static_cast<float>(d2) * kSeventhOfMidi);
                handleController(d1, d2);
            }
            break;
        case 0xA0: {
            engine::EngineMessage message;
            message.setI(5, d1).setF(55, static_cast<float>(d2) * kSeventhOfMidi);
            send(message, engine::code::kAftertouch);
            break;
        }
        case 0xD0: {
            engine::EngineMessage message;
            message.setI(5, -1).setF(55, static_cast<float>(d1) * kSeventhOfMidi);
            send(message, engine::code::kAftertouch);
            break;
        }
        case 0xE0:
            setParameter(kPitchBend, static_cast<float>((d2 << 7) | d1) / 16384.0f);
            break;
        case 0xC0:
            // Loads at its frame unless the preset asked for is the one whose sound is playing.
            midiSelect(2, d1, true, midi->deltaFrames);
            break;
        case 0xFA:
            if (transportRunning == 0) startTransport();
            break;
        case 0xFC:
            if (transportRunning != 0) stopTransport();
            break;
        default:
            continue; // timing clock and everything else: not acted on
        }
        midiActivity.store(1, std::memory_order_relaxed);
    }
    eventFrame_ = 0;
    return 1;
}

void CWeaver::queueNote(std::int32_t note, std::int32_t velocity, std::int32_t channel,
                        std::int32_t offset) noexcept {
    const bool noteOn = velocity != 0;
    if (noteOn && noteCount >= kNoteOnLimit) return;
    if (noteCount >= kNoteQueueCapacity) {
        // Only releases get here: the last one becomes a release of every key.
        noteQueue[kNoteQueueCapacity - 1] = {-1, 0, channel, offset};
        return;
    }
    noteQueue[static_cast<std::size_t>(noteCount++)] = {note, velocity, channel, offset};
}

void CWeaver::handleController(std::int32_t controller, std::int32_t value) noexcept {
    if (controller < 0 || controller >= MidiControlMap::kControllers) return;
    value = std::clamp(value, 0, 127);
    switch (controller) {
    case 0:
        // Banks are numbered from 1; 0 ends at bank 0 as well. The selection moves, nothing loads.
        midiSelect(0, value - 1, false, eventFrame_);
        return;
    case 32:
        midiSelect(1, value - 1, false, eventFrame_);
        return;
    case 64: {
        engine::EngineMessage message;
        message.setI(4, value >= 64 ? 1 : 0);
        send(message, engine::code::kSustain);
        return;
    }
    default:
        break;
    }
    if (controllerMap.learnArmed()) {
        std::array<ParameterIndex, MidiControlMap::kSlots> learned{};
        const int count = std::min(controllerMap.learnCount(), MidiControlMap::kSlots);
        for (int k = 0; k < count; ++k)
            learned[static_cast<std::size_t>(k)] = controllerMap.queued(k);
        controllerMap.completeLearn(controller);
        for (int k = 0; k < count; ++k)
            if (learned[static_cast<std::size_t>(k)] >= 0)
                notifyEditor(kLearnNoticeBase + learned[static_cast<std::size_t>(k)],
                             static_cast<float>(controller));
    }
    const float x = static_cast<float>(value) * kSeventhOfMidi;
    for (std::int32_t r = 0; r < rampCount; ++r) {
        if (ramps[static_cast<std::size_t>(r)].controller == controller) {
            ramps[static_cast<std::size_t>(r)].target = x;
            return;
        }
    }
    for (std::int32_t r = 0; r < rampCount; ++r) {
        if (ramps[static_cast<std::size_t>(r)].controller == -1) {
            ramps[static_cast<std::size_t>(r)] = {x, x, controller};
            return;
        }
    }
    if (rampCount < kRampLimit) {
        ramps[static_cast<std::size_t>(rampCount++)] = {x, x, controller};
    } else {
        // Every entry is live: the controller takes the last one over.
        ramps[static_cast<std::size_t>(kRampLimit - 1)] = {x, x, controller};
    }
}

void CWeaver::stepControllerRamps() noexcept {
    for (std::int32_t r = 0; r < rampCount; ++r) {
        ControllerRamp& ramp = ramps[static_cast<std::size_t>(r)];
        if (ramp.controller == -1) continue;
        const std::int32_t controller = ramp.controller;
        const float d = ramp.current - ramp.target;
        const float k = std::fabs(d) > 0.2f ? rampFastCoefficient : rampSlowCoefficient;
        float v = ramp.current - k * d;
        if (std::fabs(v - ramp.target) < 0.01f) {
            v = ramp.target;
            ramp.controller = -1;
        }
        for (int slot = 0; slot < MidiControlMap::kSlots; ++slot) {
            const ParameterIndex p = controllerMap.parameterOf(controller, slot);
            if (p >= 0) setParameter(p, v);
        }
        ramp.current = v;
    }
}

// --- transport --------------------------------------------------------------------------------

void CWeaver::startTransport() noexcept {
    transportRunning = 1;
    engine::EngineMessage message;
    message.setI(4, 1);
    send(message, kCodeTransportFirst);
    message.setI(4, 0);
    send(message, kCodeTransportSecond);
}

void CWeaver::stopTransport() noexcept {
    transportRunning = 0;
    engine::EngineMessage message;
    message.setI(4, 0);
    send(message, kCodeTransportFirst);
    message.setI(4, 1);
    send(message, kCodeTransportSecond);
}

void CWeaver::followHostTime() noexcept {
    const VstTimeInfo* time = getTimeInfo(kTimeFilter);
    if (time == nullptr) return;
    if ((time->flags & kVstTempoValid) != 0 && !std::isnan(time->tempo)) {
        const double tempo = std::clamp(time->tempo, kMinTempo, kMaxTempo);
        if (tempo != hostTempo.load(std::memory_order_relaxed)) {
            hostTempo.store(tempo, std::memory_order_relaxed);
            for (const ParameterIndex p : kTempoParameters)
                applyModuleSetting(p);
        }
    }
    if ((time->flags & kVstPpqPosValid) != 0 && std::isfinite(time->ppqPos)) {
        const double position = std::clamp(std::trunc(time->ppqPos), -2147483648.0, 2147483647.0);
        const auto beat = static_cast<std::int32_t>(position);
        if ((time->flags & kVstTransportPlaying) != 0) {
            if (beat != lastBeat) {
                if (transportRunning == 0) startTransport();
                lastBeat = beat;
            }
        } else if (transportRunning != 0) {
            stopTransport();
        }
    }
}

// --- processing -------------------------------------------------------------------------------

void CWeaver::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) noexcept {
    processBlock(inputs, outputs, sampleFrames, false);
}

void CWeaver::process(float** inputs, float** outputs, VstInt32 sampleFrames) noexcept {
    processBlock(inputs, outputs, sampleFrames, true);
}

void CWeaver::deliverNotesDue(std::int32_t frame) noexcept {
    while (noteReadIndex < noteCount) {
        const QueuedNote& n = noteQueue[static_cast<std::size_t>(noteReadIndex)];
        if (n.offset > frame) return;
        ++noteReadIndex;
        if (n.note == kSelectionNote)
            applySelectionEvent(selectionEvents_[static_cast<std::size_t>(n.velocity)]);
        else
            playNote(n.note, n.velocity, n.channel);
    }
}

void CWeaver::processBlock(float** inputs, float** outputs, VstInt32 sampleFrames,
                           bool accumulate) noexcept {
    audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    presets::AudioThreadScope audioScope;
    const std::int32_t frames = std::max<std::int32_t>(sampleFrames, 0);
    float* left = outputs != nullptr ? outputs[0] : nullptr;
    float* right = outputs != nullptr ? outputs[1] : nullptr;
    // A replacing call owns every frame of the host's buffers: what is not rendered is silence.
    auto silenceFrom = [&](std::int32_t from) {
        if (accumulate || from >= frames) return;
        if (left != nullptr) std::fill(left + from, left + frames, 0.0f);
        if (right != nullptr) std::fill(right + from, right + frames, 0.0f);
    };

    if (processingMark.load() != 0) silenceEngine(); // the previous call was cut short
    processingMark.store(1);
    if (sampleRateChanging.load() != 0) {
        silenceFrom(0); // the queue waits for the next call, the mark stays set
        return;
    }
    if (ready == 0) {
        silenceFrom(0);
        noteCount = 0;
        selectionEventCount_ = 0;
        processingMark.store(0);
        return;
    }
    // Selection changes that found another thread writing the program come first.
    if (deferredCount_ != 0) applyDeferred();
    if (selectionEventCount_ == 0) adoptPublication();
    followHostTime();
    const bool hasInput = inputs != nullptr && inputs[0] != nullptr;
    // Feeds the input's frames [from, from + n) (silence without input).
    auto feed = [&](std::int32_t from, std::int32_t n) {
        if (hasInput)
            engine.feedInput(inputs[0] + from, inputs[1] != nullptr ? inputs[1] + from : nullptr,
                             n);
        else
            engine.feedInput(nullptr, nullptr, n);
    };

    if (frames > 0) {
        std::int32_t done = 0;
        std::int32_t fed = 0;
        noteReadIndex = 0;
        for (;;) {
            // The pass after the last samples delivers whatever is left, later offsets included.
            deliverNotesDue(done >= frames ? kEveryFrame : done);
            stepControllerRamps();
            if (done >= frames) break;
            if (done >= fed) {
                const std::int32_t part = std::min(frames - fed, kInputPartFrames);
                feed(fed, part);
                fed += part;
            }
            const bool whole = left != nullptr && right != nullptr;
            int got = std::min(fed - done, whole ? frames - done : kScratchFrames);
            int more = 0;
            float* l = whole ? left + done : scratchLeft.data();
            float* r = whole ? right + done : scratchRight.data();
            if (whole && accumulate)
                engine.renderAccumulating(l, r, got, more);
            else
                engine.renderReplacing(l, r, got, more);
            if (!whole && got > 0) {
                // One channel given: it receives its part; the other was rendered aside.
                if (left != nullptr)
                    for (int i = 0; i < got; ++i)
                        left[done + i] = accumulate ? left[done + i] + l[i] : l[i];
                if (right != nullptr)
                    for (int i = 0; i < got; ++i)
                        right[done + i] = accumulate ? right[done + i] + r[i] : r[i];
            }
            if (got <= 0) {
                // The engine is taken by another thread's change: silence for the rest, and
                // the block's notes still reach it.
                deliverNotesDue(kEveryFrame);
                break;
            }
            done += got;
        }
        silenceFrom(done);
    } else {
        // No frame to play: the notes are dropped, the selection changes still take effect.
        for (std::int32_t n = 0; n < noteCount; ++n)
            if (noteQueue[static_cast<std::size_t>(n)].note == kSelectionNote)
                applySelectionEvent(selectionEvents_[static_cast<std::size_t>(
                    noteQueue[static_cast<std::size_t>(n)].velocity)]);
    }
    noteCount = 0;
    selectionEventCount_ = 0;
    processingMark.store(0);
}
