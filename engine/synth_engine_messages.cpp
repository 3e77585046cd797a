// SynthEngine's message dispatch: one table from engine message code to handler. Codes without
// a handler are accepted and change nothing.
#include "engine/synth_engine.h"

#include "engine/synth_engine_dispatch.h"

#include <cmath>

namespace engine {

const std::array<SynthEngine::MessageHandler, code::kLast + 1>&
SynthEngine::messageHandlers() noexcept {
    static constexpr auto kTable = [] {
        std::array<MessageHandler, code::kLast + 1> t{};
        t[code::kSampleRate] = &SynthEngine::onSampleRate;
        t[37] = &SynthEngine::onWheel;
        t[38] = &SynthEngine::onPads;
        t[121] = &SynthEngine::onSpread;
        return t;
    }();
    return kTable;
}

void SynthEngine::applyMessage(const EngineMessage& m, int code) noexcept {
    if (code < code::kFirst || code > code::kLast) return;
    const MessageHandler handler = messageHandlers()[static_cast<std::size_t>(code)];
    if (handler != nullptr) (this->*handler)(m, code);
}

void SynthEngine::onSampleRate(const EngineMessage& m, int) noexcept {
    applySampleRate(m.f(0));
}

void SynthEngine::onWheel(const EngineMessage& m, int) noexcept {
    system(SystemSourceType::Wheel).target = m.f(54);
}

void SynthEngine::onPads(const EngineMessage& m, int) noexcept {
    system(SystemSourceType::Pad1X).target = m.f(65);
    system(SystemSourceType::Pad1Y).target = m.f(66);
    system(SystemSourceType::Pad2X).target = m.f(67);
    system(SystemSourceType::Pad2Y).target = m.f(68);
}

void SynthEngine::onSpread(const EngineMessage& m, int) noexcept {
    respread(m.f(26));
}

} // namespace engine
