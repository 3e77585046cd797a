// The plug-in base classes as a host sees them: the probe plug-in is loaded from its shared
// library and driven through the test host.
#include "platform/vst/denormal_guard.h"
#include "tests/support/vsthost/vst_test_host.h"
#include "tests/vst/probe_identity.h"

#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace {

using tw::test::AudioBlock;
using tw::test::HostAnswers;
using tw::test::VstTestHost;

// Drives the probe plug-in the way a host does: load the library, instantiate, send opcodes or
// audio blocks, then compare what comes back. State inside the plug-in is read through ask(),
// which sends a probe question as a vendor-specific opcode. Traffic the other way is checked in
// the host's call log, after setting the answers the host will give. The fixture gives each of its
// tests a new instance, so the probe's counters start at zero. The entry-point tests build their
// own hosts because refusal is part of what they check, and the guard test needs no plug-in.
constexpr std::uint32_t kFtzDaz =
    platform::ScopedDenormalGuard::kFlushToZero | platform::ScopedDenormalGuard::kDenormalsAreZero;

// Answers come back as integers, so fractional state such as a rate or tempo arrives truncated. Of
// the questions, only kAutomateParam0 uses opt.
VstIntPtr ask(VstTestHost& host, probe::Question question, float opt = 0.0f) {
    return host.dispatch(effVendorSpecific, probe::kProbeCode, question, nullptr, opt);
}

class PluginInterface : public ::testing::Test {
protected:
    // The library must be loaded before it can be instantiated. A fatal assertion here makes
    // GoogleTest skip the test body, so the tests can use host.effect() without checking it again.
    void SetUp() override {
        ASSERT_TRUE(host.load(TW_PROBE_PLUGIN)) << host.error();
        ASSERT_NE(host.instantiate(), nullptr);
    }
    VstTestHost host;
};

TEST(PluginEntry, RefusesWithoutCreatingAnything) {
    struct Case {
        const char* what;
        VstIntPtr version;
        const char* refusal; // canDo text the host answers 1 to
        bool viaMain;
        bool created;
    };
    // Version 2 is accepted just as 2400 is, while 0 is refused through either entry point. The
    // two middle cases pass the version check and fail later, in the factory or the constructor.
    const Case cases[] = {
        {"host version 0", 0, nullptr, false, false},
        {"host version 0 through main", 0, nullptr, true, false},
        {"factory answers null", 2400, probe::kRefuseInstance, false, false},
        {"constructor throws", 2400, probe::kThrowInConstructor, false, false},
        {"accepted", 2400, nullptr, false, true},
        {"accepted through main", 2, nullptr, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostAnswers answers;
        answers.version = c.version;
        // The probe asks the host about these texts while it is being created, so the answer has
        // to be in place before instantiate().
        if (c.refusal != nullptr) answers.canDo[c.refusal] = 1;
        VstTestHost host(answers);
        ASSERT_TRUE(host.load(TW_PROBE_PLUGIN)) << host.error();
        // A throwing constructor must look to the host like a null factory result: no exception
        // may cross the library boundary.
        EXPECT_EQ(host.instantiate(c.viaMain) != nullptr, c.created);
        ASSERT_FALSE(host.calls().empty());
        EXPECT_EQ(host.calls().front().opcode, audioMasterVersion);
        // The version is asked before an effect exists, so the callback must carry a null effect.
        EXPECT_FALSE(host.calls().front().withEffect);
        if (c.version == 0) {
            EXPECT_EQ(host.calls().size(), 1u) << "nothing asked after a refusal";
        }
    }
}

// The test executable has a main of its own, so a lookup by name could find the wrong one. dladdr
// maps the address back to the library that contains it, and the path is compared as text with the
// one given to load().
TEST(PluginEntry, BothEntryPointsAreTheLibrarysOwn) {
    VstTestHost host;
    ASSERT_TRUE(host.load(TW_PROBE_PLUGIN)) << host.error();
    ASSERT_NE(host.mainSymbol(), nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(host.mainSymbol(), &info), 0);
    EXPECT_STREQ(info.dli_fname, TW_PROBE_PLUGIN);
    EXPECT_STREQ(info.dli_sname, "main");
}

TEST_F(PluginInterface, RecordCarriesTheDeclaredIdentity) {
    const AEffect& e = *host.effect();
    EXPECT_EQ(e.magic, kEffectMagic);
    EXPECT_EQ(e.numPrograms, probe::kPrograms);
    EXPECT_EQ(e.numParams, probe::kParams);
    EXPECT_EQ(e.numInputs, probe::kInputs);
    EXPECT_EQ(e.numOutputs, probe::kOutputs);
    EXPECT_EQ(e.flags, probe::kFlags);
    EXPECT_EQ(e.uniqueID, probe::kUniqueId);
    // The probe sets neither a version nor a delay, so this value and initialDelay are the
    // defaults of the base class.
    EXPECT_EQ(e.version, 1);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.resvd1, 0);
    EXPECT_EQ(e.resvd2, 0);
    EXPECT_FLOAT_EQ(e.ioRatio, 1.0f);
    EXPECT_NE(e.object, nullptr);
    EXPECT_NE(e.process, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_NE(e.processDoubleReplacing, nullptr);

    // Each text buffer is the nominal length plus one byte for the terminator.
    EXPECT_EQ(host.dispatchText(effGetEffectName, 0, kVstMaxEffectNameLen + 1).text,
              probe::kEffectName);
    EXPECT_EQ(host.dispatchText(effGetVendorString, 0, kVstMaxVendorStrLen + 1).text,
              probe::kVendor);
    EXPECT_EQ(host.dispatchText(effGetProductString, 0, kVstMaxProductStrLen + 1).text,
              probe::kProduct);
    EXPECT_EQ(host.dispatch(effGetVendorVersion), probe::kVendorVersion);
    EXPECT_EQ(host.dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(host.dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(host.dispatch(effGetVu), 16383) << "0.5 reported as 0.5 x 32767, truncated";
}

// The probe copies its names whole, so the cutting has to happen between it and the host.
// "Resonance Amount" becomes the 8 characters "Resonanc", "param 999" loses its last digit, and
// "param -5" just fits.
TEST_F(PluginInterface, TextsAreCutToTheHostsBuffer) {
    host.setParameter(1, 0.5f);
    // Selects the program with the overlong name. The "current program" case passes index 0 and
    // still expects program 1's name, since that opcode follows the selection.
    host.dispatch(effSetProgram, 0, 1);
    struct Case {
        const char* what;
        VstInt32 opcode;
        VstInt32 index;
        std::size_t bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"short name", effGetParamName, 0, kVstMaxParamStrLen + 1, "Gain"},
        {"long name", effGetParamName, 2, kVstMaxParamStrLen + 1, "Resonanc"},
        {"fallback name", effGetParamName, 999, kVstMaxParamStrLen + 1, "param 99"},
        {"negative index", effGetParamName, -5, kVstMaxParamStrLen + 1, "param -5"},
        {"display", effGetParamDisplay, 1, kVstMaxParamStrLen + 1, "0.5000"},
        {"label", effGetParamLabel, 1, kVstMaxParamStrLen + 1, "dB"},
        {"current program", effGetProgramName, 0, kVstMaxProgNameLen + 1,
         std::string(probe::kProgramNames[1], kVstMaxProgNameLen)},
        {"indexed program", effGetProgramNameIndexed, 1, kVstMaxProgNameLen + 1,
         std::string(probe::kProgramNames[1], kVstMaxProgNameLen)},
        {"indexed program 0", effGetProgramNameIndexed, 0, kVstMaxProgNameLen + 1, "Init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = host.dispatchText(c.opcode, c.index, c.bytes);
        EXPECT_TRUE(answer.terminated);
        EXPECT_FALSE(answer.overran);
        EXPECT_EQ(answer.text, c.expected);
    }
}

TEST_F(PluginInterface, CanDoComparesTheWholeTextAndReadsNoFurtherThanItMust) {
    struct Case {
        std::string text;
        VstIntPtr expected;
    };
    // The refused texts are near misses: one is a prefix of both accepted texts, the next is an
    // accepted text with one letter more.
    const Case cases[] = {
        {"receiveVstEvents", 1},
        {"receiveVstMidiEvent", 1},
        {"receiveVstEvent", -1},
        {"receiveVstEventsX", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        // The buffer ends right after the terminator, so reading any further would leave the
        // allocation.
        std::vector<char> text(c.text.begin(), c.text.end());
        text.push_back('\0');
        EXPECT_EQ(host.dispatch(effCanDo, 0, 0, text.data()), c.expected) << c.text;
    }
    // An unterminated host text of 300 bytes: read within its bounds, answered "cannot".
    std::vector<char> unterminated(300, 'x');
    // The probe compares with strcmp, which needs a terminator, so the text has to be bounded
    // before it gets there.
    EXPECT_EQ(host.dispatch(effCanDo, 0, 0, unterminated.data()), -1);
}

TEST_F(PluginInterface, AccumulatingProcessAddsAndReplacingOverwrites) {
    struct Case {
        const char* what;
        bool accumulate;
        float expected;
    };
    const Case cases[] = {
        {"process", true, 1.0f + probe::kRenderValue},
        {"processReplacing", false, probe::kRenderValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The outputs start at 1.0 so the two calls can be told apart: process must give 1.25 and
        // processReplacing 0.25.
        AudioBlock block(2, 2, 37, 0.0f, 1.0f);
        if (c.accumulate)
            host.process(block);
        else
            host.processReplacing(block);
        for (const auto& channel : block.out) {
            for (float sample : channel)
                ASSERT_FLOAT_EQ(sample, c.expected);
        }
    }
}

TEST_F(PluginInterface, ProcessingRunsFlushToZeroAndRestoresTheHostsState) {
    const std::uint32_t hostState = _mm_getcsr();
    // A distinctive host state: round toward zero, no flush-to-zero.
    const std::uint32_t distinctive = (hostState & ~(kFtzDaz | 0x6000u)) | 0x6000u;
    for (bool accumulate : {false, true}) {
        // Set again on each pass, because the normal state is put back before the checks below.
        _mm_setcsr(distinctive);
        AudioBlock block(2, 2, 16);
        if (accumulate)
            host.process(block);
        else
            host.processReplacing(block);
        // Captured straight after the call, then the original state is restored, so that the
        // assertions and the next dispatch do not run with the altered rounding.
        const std::uint32_t after = _mm_getcsr();
        _mm_setcsr(hostState);
        EXPECT_EQ(after, distinctive) << "accumulate " << accumulate;
        // This is the register value the probe stored during processing, not the current one, so
        // asking after the restore is fine.
        const auto inside = static_cast<std::uint32_t>(ask(host, probe::kProcessMxcsr));
        EXPECT_EQ(inside & kFtzDaz, kFtzDaz);
        EXPECT_EQ(inside & 0x6000u, 0x6000u) << "rounding left as the host had it";
    }
}

// The outer guard saves the plain state and sets both bits; the inner one saves a state that
// already has them. Leaving the inner scope must therefore keep the bits set, and only leaving the
// outer one clears them.
TEST(DenormalGuard, NestedGuardsRestoreInTurn) {
    const std::uint32_t original = _mm_getcsr();
    const std::uint32_t plain = original & ~kFtzDaz;
    _mm_setcsr(plain);
    {
        platform::ScopedDenormalGuard outer;
        EXPECT_EQ(outer.saved(), plain);
        {
            platform::ScopedDenormalGuard inner;
            EXPECT_EQ(inner.saved(), plain | kFtzDaz);
            // Volatile keeps the multiplication at run time, where the control register applies.
            // 1e-38 is just below the smallest normal float and the product, 1e-41, is still
            // representable as a denormal, so without the guard the result would not be zero.
            volatile float tiny = 1e-38f;
            volatile float scaled = tiny * 1e-3f;
            EXPECT_EQ(scaled, 0.0f) << "denormal result flushed";
        }
        EXPECT_EQ(_mm_getcsr(), plain | kFtzDaz);
    }
    EXPECT_EQ(_mm_getcsr(), plain);
    // The register belongs to the thread, so later tests would inherit whatever is left here.
    _mm_setcsr(original);
}

TEST_F(PluginInterface, SampleRateOpcodesReachSetSampleRate) {
    // The rate travels in opt; in the combined opcode below the block size travels in value.
    host.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_EQ(ask(host, probe::kLastSetSampleRate), 48000);
    EXPECT_EQ(ask(host, probe::kSetSampleRateCalls), 1);

    // The deprecated combined opcode goes the same way, block size included.
    host.dispatch(effSetBlockSizeAndSampleRate, 0, 256, nullptr, 96000.0f);
    EXPECT_EQ(ask(host, probe::kLastSetSampleRate), 96000);
    EXPECT_EQ(ask(host, probe::kSetSampleRateCalls), 2);
    EXPECT_EQ(ask(host, probe::kLastBlockSize), 256);
}

TEST_F(PluginInterface, ProgramOutsideTheRangeIsIgnored) {
    host.dispatch(effSetProgram, 0, 1);
    // The values are one below the range, the first one past it, and a number whose low 32 bits
    // are all zero. Narrowing the last one before the range check would select program 0, which
    // shows because program 1 is selected first.
    for (VstIntPtr program : {VstIntPtr{-1}, VstIntPtr{probe::kPrograms}, VstIntPtr{1} << 40}) {
        host.dispatch(effSetProgram, 0, program);
        EXPECT_EQ(host.dispatch(effGetProgram), 1) << program;
    }
}

TEST_F(PluginInterface, HostCallbacksCarryTheirArguments) {
    // Drops the calls made during construction, so that only those caused by the next steps are
    // counted.
    host.clearCalls();
    host.dispatch(effMainsChanged, 0, 0);
    EXPECT_TRUE(host.callsOf(audioMasterWantMidi).empty()) << "suspend asks nothing";
    host.dispatch(effMainsChanged, 0, 1);
    ASSERT_EQ(host.callsOf(audioMasterWantMidi).size(), 1u);
    EXPECT_EQ(host.callsOf(audioMasterWantMidi)[0].value, 1);

    host.clearCalls();
    EXPECT_EQ(ask(host, probe::kAutomateParam0, 0.75f), 1);
    // The exact size matters: the edit must be bracketed by begin and end with nothing else in
    // between.
    ASSERT_EQ(host.calls().size(), 3u);
    EXPECT_EQ(host.calls()[0].opcode, audioMasterBeginEdit);
    EXPECT_EQ(host.calls()[1].opcode, audioMasterAutomate);
    EXPECT_FLOAT_EQ(host.calls()[1].opt, 0.75f);
    EXPECT_EQ(host.calls()[2].opcode, audioMasterEndEdit);
    for (const auto& call : host.calls()) {
        EXPECT_EQ(call.index, 0);
        EXPECT_TRUE(call.withEffect);
    }
    // Automation must change the plug-in's own parameter as well as notify the host.
    EXPECT_FLOAT_EQ(host.getParameter(0), 0.75f);
}

TEST_F(PluginInterface, HostVendorTextIsCutToItsNominalLength) {
    struct Case {
        std::string vendor;
        VstIntPtr answer; // what the host returns besides writing the text
        VstIntPtr expectedLength;
    };
    const Case cases[] = {
        {"Some Host", 1, 9},
        {"Some Host", 0, 9}, // written text counts even when the host answers 0
        {std::string(200, 'v'), 1, kVstMaxVendorStrLen},
        {"", 1, 0},
    };
    for (const Case& c : cases) {
        host.answers().vendor = c.vendor;
        host.answers().textAnswer = c.answer;
        EXPECT_EQ(ask(host, probe::kHostVendorLength), c.expectedLength) << c.vendor;
    }
}

TEST_F(PluginInterface, TimeInfoIsAskedWithTheFilterAndMayBeAbsent) {
    host.clearCalls();
    // No time info has been set yet, so the host answers null and the probe reports -1.
    EXPECT_EQ(ask(host, probe::kHostTempo), -1);
    ASSERT_EQ(host.callsOf(audioMasterGetTime).size(), 1u);
    // The value is the probe's three requested flags combined: tempo, musical position and
    // transport playing.
    EXPECT_EQ(host.callsOf(audioMasterGetTime)[0].value, 0x602);

    VstTimeInfo time{};
    time.tempo = 140.0;
    time.flags = kVstTempoValid;
    host.answers().timeInfo = time;
    EXPECT_EQ(ask(host, probe::kHostTempo), 140);
}

TEST_F(PluginInterface, EditorOpcodesReachTheEditor) {
    ERect* rect = nullptr;
    ASSERT_EQ(host.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 320);
    EXPECT_EQ(rect->bottom - rect->top, 200);
    EXPECT_EQ(host.dispatch(effEditGetRect, 0, 0, nullptr), 0);

    int window = 0;
    EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, &window), 1);
    EXPECT_EQ(host.dispatch(effEditKeyDown, 0, VKEY_RETURN), 1);
    // The character is in index and the virtual key in value, so 'a' arrives without the Return
    // key the probe accepts.
    EXPECT_EQ(host.dispatch(effEditKeyDown, 'a', 0), 0);
    // Modifiers outside a byte (NaN, -1) are no key.
    for (const float opt : {std::numeric_limits<float>::quiet_NaN(), -1.0f, 256.0f}) {
        // Return is accepted with valid modifiers, so the 0 for key down comes from opt alone. The
        // range must be checked before conversion, since converting NaN to an integer is undefined
        // in C++.
        EXPECT_EQ(host.dispatch(effEditKeyDown, 0, VKEY_RETURN, nullptr, opt), 0) << opt;
        EXPECT_EQ(host.dispatch(effEditKeyUp, 0, VKEY_RETURN, nullptr, opt), 0) << opt;
    }
    EXPECT_EQ(host.dispatch(effSetEditKnobMode, 0, kLinearMode), 1);
    host.dispatch(effEditIdle);
    host.dispatch(effEditClose);
}

TEST_F(PluginInterface, MidiEventsArriveThroughProcessEvents) {
    const std::vector<VstMidiEvent> events = {
        VstTestHost::midi(0x90, 60, 100, 0),
        VstTestHost::midi(0x80, 60, 0, 10),
        VstTestHost::midi(0xB0, 1, 64, 20),
    };
    EXPECT_EQ(host.sendMidi(events), 1);
    // A note on, a note off and a controller all count, because the probe looks at the event type
    // and not at the status byte.
    EXPECT_EQ(ask(host, probe::kMidiEventsSeen), 3);
}

TEST_F(PluginInterface, NullHostPointersAreRefused) {
    for (VstInt32 opcode :
         {effGetParamName, effGetProgramName, effGetEffectName, effCanDo, effGetChunk,
          effSetProgramName, effString2Parameter, effGetParameterProperties, effProcessEvents}) {
        // The probe's own overrides write or read through these pointers unchecked, so null must
        // be stopped before them. For effCanDo the 0 also differs from the -1 given to an unknown
        // text.
        EXPECT_EQ(host.dispatch(opcode, 0, 0, nullptr), 0) << opcode;
    }
}

} // namespace
