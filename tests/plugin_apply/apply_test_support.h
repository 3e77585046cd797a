// Test support for the module handlers: a recording target, parameters named by identifier,
// and expectations written as the list of word writes and sends a handler makes, in order.
#pragma once

#include "engine/engine_message.h"
#include "plugin/apply/parameter_application.h"
#include "plugin/parameter_dictionary.h"
#include "plugin/program_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tw::plugin::testing {

// Every word of the message starts with this pattern; a word the handler leaves alone keeps it.
inline constexpr std::uint32_t kUntouched = 0x7FC0DEADu;

// A parameter by identifier ("TUNE_OSC1") or, for the few without one, by index.
struct Param {
    ParameterIndex index = -1;
    Param(int i) : index(i) {}
    Param(const char* identifier) { findParameter(identifier, index); }
    Param(const std::string& identifier) : Param(identifier.c_str()) {}
};

struct Setting {
    Param param;
    float value;
};

// One step of a handler: a word written (float or integer) or a code sent.
struct Step {
    enum Kind { Word, Send } kind;
    int number; // word or code
    std::uint32_t bits = 0;
};
inline Step F(int word, float v) {
    return {Step::Word, word, std::bit_cast<std::uint32_t>(v)};
}
inline Step I(int word, std::int32_t v) {
    return {Step::Word, word, static_cast<std::uint32_t>(v)};
}
inline Step S(int code) {
    return {Step::Send, code};
}

struct Sent {
    int code;
    engine::EngineMessage message;
};

struct Notice {
    ParameterIndex index;
    float value;
    bool operator==(const Notice&) const = default;
};

class RecordingTarget final : public ApplyTarget {
public:
    void send(const engine::EngineMessage& message, int code) noexcept override {
        sent.push_back({code, message});
    }
    void notifyEditor(ParameterIndex index, float value) noexcept override {
        notices.push_back({index, value});
    }
    // Band b of the formant filter as a vowel that loaded sets it; none when vowelLoads is
    // false.
    bool vowelBand(int band, float& frequency, float& gain, float& resonance) noexcept override {
        frequency = 300.0f + 450.0f * static_cast<float>(band);
        gain = -4.5f * static_cast<float>(band);
        resonance = 2.5f + 3.0f * static_cast<float>(band);
        return vowelLoads;
    }

    bool vowelLoads = true;

    std::vector<Sent> sent;
    std::vector<Notice> notices;
};

// A program record (all zero unless set), one message, one target, one button memory.
struct Instance {
    ProgramRecord record{};
    engine::EngineMessage message{};
    RecordingTarget target;
    SequencerButtonMemory buttons{};
    ApplyContext ctx{message, target, buttons};

    Instance() { fillUntouched(); }
    void fillUntouched() {
        for (int k = 0; k < engine::EngineMessage::kWords; ++k)
            message.setRaw(k, kUntouched);
    }
    void set(const Setting& s) { record.storeParameter(s.param.index, s.value); }
    float stored(Param p) const { return record.getParameter(p.index); }
    // Store and apply, as the plug-in's setParameter does.
    void change(Param p, float value) {
        record.storeParameter(p.index, value);
        applyModuleParameter(p.index, record, ctx);
    }
};

inline std::string describe(const engine::EngineMessage& m) {
    std::ostringstream out;
    for (int k = 0; k < engine::EngineMessage::kWords; ++k)
        if (m.raw(k) != kUntouched) out << " w" << k << "=" << m.f(k) << "/" << m.i(k);
    return out.str();
}

// The messages the steps produce from an untouched message.
inline std::vector<Sent> expectedSends(const std::vector<Step>& steps) {
    engine::EngineMessage m;
    for (int k = 0; k < engine::EngineMessage::kWords; ++k)
        m.setRaw(k, kUntouched);
    std::vector<Sent> out;
    for (const Step& s : steps) {
        if (s.kind == Step::Word)
            m.setRaw(s.number, s.bits);
        else
            out.push_back({s.number, m});
    }
    return out;
}

// Every send in order, every word bit for bit (words not written keep kUntouched).
inline void expectSends(const std::vector<Sent>& actual, const std::vector<Step>& steps) {
    const std::vector<Sent> expected = expectedSends(steps);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE("send #" + std::to_string(n));
        EXPECT_EQ(actual[n].code, expected[n].code);
        for (int k = 0; k < engine::EngineMessage::kWords; ++k)
            EXPECT_EQ(actual[n].message.raw(k), expected[n].message.raw(k))
                << "word " << k << ": got" << describe(actual[n].message) << "\n expected"
                << describe(expected[n].message);
    }
}

// One row of a handler table: settings stored first, then one parameter applied.
struct HandlerCase {
    const char* what;
    std::vector<Setting> settings;
    Param applied;
    std::vector<Step> steps;
    double hostTempo = 120.0;
    double sampleRate = 44100.0;
};

inline void runHandlerCase(const HandlerCase& c) {
    SCOPED_TRACE(c.what);
    Instance in;
    in.ctx.hostTempo = c.hostTempo;
    in.ctx.sampleRate = c.sampleRate;
    for (const Setting& s : c.settings) {
        ASSERT_TRUE(isParameterIndex(s.param.index));
        in.set(s);
    }
    ASSERT_EQ(parameterKind(c.applied.index), ParameterKind::Module);
    applyModuleParameter(c.applied.index, in.record, in.ctx);
    expectSends(in.target.sent, c.steps);
}

} // namespace tw::plugin::testing
