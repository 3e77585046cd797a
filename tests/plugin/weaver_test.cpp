// The plug-in object in the test process: the shared preset manager, the sample rate, host
// notices, host checks, and the parameter path (stores, commands, voice and global handlers,
// cables, re-application of the program).
#include "tests/plugin/weaver_fixture.h"

#include "plugin/value_tapers.h"

#include <cmath>
#include <limits>

namespace {

using namespace weaver_test;
using tw::plugin::HeadlessEditor;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One instance per test over a temporary install, with a recording tap attached. A test makes its
// setup calls, clears the tap, makes the call under test and then reads the engine messages and
// editor notices that call produced. Message checks address words by index, as float with f(n) or
// as integer with i(n).
class WeaverTest : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        weaver = make();
        ASSERT_NE(weaver, nullptr);
        // Attached only after make() has returned, so whatever the instance sends while it is
        // built is not in the recording.
        weaver->setTap(&tap);
    }
    void TearDown() override {
        // The instance has to go first: it was given the address of tap, and tap, declared after
        // weaver, is destroyed before it when the fixture's members go. It also has to be gone
        // before the base fixture takes the install down.
        weaver.reset();
        InstallFixture::TearDown();
    }
    // Unchecked cast: it holds only as long as the instances made here have a HeadlessEditor as
    // their editor link.
    HeadlessEditor& editor() { return *static_cast<HeadlessEditor*>(weaver->editorLink()); }
    float word(std::size_t w) {
        void* data = nullptr;
        weaver->getChunk(&data);
        return reinterpret_cast<const float*>(data)[w];
    }

    std::unique_ptr<CWeaver> weaver;
    // Engine messages and editor notices are kept in two separate lists, and clear() empties both.
    // Without a clear, the messages of the setup calls would shift the positions the checks read.
    RecordingTap tap;
};

TEST_F(WeaverTest, InstancesShareOneManagerWhileAnyLives) {
    PresetManager* shared = gPresetManager;
    ASSERT_NE(shared, nullptr);
    auto second = make(tw::plugin::kEffectIdentity);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(gPresetManager, shared);
    // The instance that created the manager goes while the second still lives, so the pointer must
    // stay the same and the manager must still answer.
    weaver.reset();
    EXPECT_EQ(gPresetManager, shared);
    // The settings of the instance that created the manager outlive that instance.
    EXPECT_EQ(shared->getBankName(0), "Default_Bank");
    second.reset();
    // With the last instance gone the global is null again, so code that reads gPresetManager
    // needs a living instance.
    EXPECT_EQ(gPresetManager, nullptr);
    auto third = make();
    ASSERT_NE(third, nullptr);
    // Only non-null is checked. A comparison with the earlier pointer would prove nothing, since a
    // new manager may be allocated at the same address.
    EXPECT_NE(gPresetManager, nullptr);
}

TEST_F(WeaverTest, SampleRateReachesTheEngineClampedAndIgnoresNaN) {
    // Pairs of the rate the host gives and the rate the engine gets. The engine's rate has a floor
    // of 1, so 0.5 and -3 both become 1, while getSampleRate() still returns the host's own
    // figure, here 0.5 and -3.
    const std::pair<float, float> cases[] = {{48000.0f, 48000.0f}, {0.5f, 1.0f}, {-3.0f, 1.0f}};
    for (const auto& [rate, engineRate] : cases) {
        tap.clear();
        weaver->setSampleRate(rate);
        // The rate, then the trigger delay, whose times the engine takes in blocks.
        ASSERT_EQ(tap.codes(), (std::vector<int>{26, 68})) << rate;
        EXPECT_EQ(tap.messages[0].message.f(0), engineRate);
        EXPECT_EQ(weaver->getEngineSampleRate(), engineRate);
        EXPECT_EQ(weaver->getSampleRate(), rate);
    }
    tap.clear();
    weaver->setSampleRate(kNaN);
    EXPECT_TRUE(tap.messages.empty());
    // The 1.0 is what the last pair (-3, limited to 1) left behind: a NaN rate sends no message
    // and keeps the earlier engine rate.
    EXPECT_EQ(weaver->getEngineSampleRate(), 1.0f);
}

TEST_F(WeaverTest, AutomationReachesTheHostForVisibleParametersOnly) {
    // 343 and 344 sit on either side of the limit: the host hears of indexes up to 343, the editor
    // of all five. Being hidden from the host does not stop the store, as the two reads of 0.25
    // below show.
    for (const VstInt32 index : {0, 343, 344, 700, 805}) {
        host().calls.clear();
        weaver->setParameterAutomated(index, 0.25f);
        EXPECT_EQ(host().count(audioMasterAutomate), index <= 343 ? 1 : 0) << index;
        EXPECT_EQ(editor().lastIndex(), index);
    }
    EXPECT_FLOAT_EQ(weaver->getParameter(343), 0.25f);
    EXPECT_FLOAT_EQ(weaver->getParameter(344), 0.25f);
    host().calls.clear();
    // The index goes to the host unchecked, so -5 and 900 both arrive as calls. The false result
    // is only the host's 0 passed back.
    EXPECT_FALSE(weaver->beginEdit(-5)); // the test host answers 0
    EXPECT_FALSE(weaver->endEdit(900));
    ASSERT_EQ(host().calls.size(), 2u);
    EXPECT_EQ(host().calls[0].opcode, audioMasterBeginEdit);
    EXPECT_EQ(host().calls[0].index, -5);
    EXPECT_EQ(host().calls[1].opcode, audioMasterEndEdit);
    host().calls.clear();
    // The size travels in the host call's general arguments: the width 1016 as index and the
    // height 671 as value.
    weaver->sizeWindow(1016, 671);
    ASSERT_EQ(host().calls.size(), 1u);
    EXPECT_EQ(host().calls[0].opcode, audioMasterSizeWindow);
    EXPECT_EQ(host().calls[0].index, 1016);
    EXPECT_EQ(host().calls[0].value, 671);
    // 65 bytes hold the 64 characters VST 2 allows for a vendor string, plus the terminator.
    char vendor[65] = {};
    EXPECT_TRUE(static_cast<VstInstInterface&>(*weaver).getHostVendorString(vendor));
    EXPECT_STREQ(vendor, "Test Host Maker");
    EXPECT_TRUE(static_cast<VstInstInterface&>(*weaver).getVendorString(vendor));
    EXPECT_STREQ(vendor, "Velmora");
    EXPECT_NE(static_cast<VstInstInterface&>(*weaver).getSettings(), nullptr);
    EXPECT_EQ(static_cast<VstInstInterface&>(*weaver).reserved3(7), 0);
}

TEST_F(WeaverTest, HostChecksCompareWholeTexts) {
    struct Case {
        std::string vendor, product;
        bool fxpansion, imageLine, logic, velmora;
    };
    // A single trailing space makes the third row fail the vendor check that the second row
    // passes, and a product that is only the beginning of the expected name fails in the last row.
    const Case cases[] = {
        {"FXpansion Audio", "Test Host", true, false, false, false},
        {"Image-Line", "", false, true, true, false},
        {"Image-Line ", "Logic Pro", false, false, true, false},
        {"VelmoraAudioUnit", "Logi", false, false, false, true},
    };
    // The host's texts change under one living instance and the answers must follow, so a result
    // remembered from construction would fail here.
    for (const Case& c : cases) {
        host().vendor = c.vendor;
        host().product = c.product;
        EXPECT_EQ(weaver->isHostFxpansion(), c.fxpansion) << c.vendor;
        EXPECT_EQ(weaver->isHostImageLine(), c.imageLine) << c.vendor;
        EXPECT_EQ(weaver->isHostLogic(), c.logic) << c.product;
        EXPECT_EQ(weaver->isHostVelmoraAudioUnit(), c.velmora) << c.vendor;
        EXPECT_FALSE(weaver->isHostProTools());
        EXPECT_FALSE(weaver->isHostDigitalPerformer());
    }
    // Both start at -1 so that the zeros below prove that the call wrote them.
    std::int32_t x = -1, y = -1;
    weaver->getEditorPosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(WeaverTest, SetParameterStoresCommandsAndPassesOtherIndexesToTheEditor) {
    struct Case {
        VstInt32 index;
        float value;
        int notices; // editor notices the call makes
        float kept;  // what is stored and shown (a parameter's value is limited to its kind)
    };
    // 814 acts only above 0.5: at exactly 0.5 it gives its own single notice, at 0.51 it gives 32,
    // because the reset behind it announces the parameters it sets. 798 shows the limiting, 2.5
    // being kept as 1. Negative and very large indexes still reach the editor with their value
    // unchanged.
    const Case cases[] = {
        {0, 0.75f, 1, 0.75f},
        {798, 2.5f, 1, 1.0f},
        {805, 1.0f, 1, 1.0f},
        {799, 1.0f, 1, 1.0f},
        {813, 1.0f, 1, 1.0f},
        {814, 0.5f, 1, 0.5f},
        {814, 0.51f, 32, 0.51f},
        {815, 1.0f, 1, 1.0f},
        {-1, 1.0f, 1, 1.0f},
        {100005, 2.0f, 1, 2.0f},
        {std::numeric_limits<VstInt32>::min(), 1.0f, 1, 1.0f},
        {391, -1.0f, 1, -1.0f},
    };
    for (const Case& c : cases) {
        void* data = nullptr;
        weaver->getChunk(&data);
        // Copied, because the next getChunk() may hand out the same buffer and the comparison
        // would then be of the chunk with itself.
        const std::vector<float> before(static_cast<float*>(data), static_cast<float*>(data) + 847);
        tap.clear();
        weaver->setParameter(c.index, c.value);
        ASSERT_EQ(static_cast<int>(tap.notices.size()), c.notices) << c.index;
        EXPECT_EQ(tap.notices.back().index, c.index);
        // Compared as bits, since a float comparison would take -0 for 0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(tap.notices.back().value),
                  std::bit_cast<std::uint32_t>(c.kept));
        weaver->getChunk(&data);
        const float* after = static_cast<float*>(data);
        // The word this index is stored in. If it lies outside 0..846 no word matches, and a call
        // with one notice must then leave the whole chunk as it was. The call with 32 notices is
        // let off the check of the other words, as the reset changes them.
        const std::int32_t stored = tw::plugin::storageWord(c.index);
        for (std::size_t w = 0; w < 847; ++w) {
            if (static_cast<std::int32_t>(w) == stored) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(after[w]),
                          std::bit_cast<std::uint32_t>(c.kept));
            } else if (c.notices == 1) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(after[w]),
                          std::bit_cast<std::uint32_t>(before[w]))
                    << "index " << c.index << " word " << w;
            }
        }
    }
}

TEST_F(WeaverTest, ResetOfTheFilterBankSetsItsBandsThenTellsTheEditor) {
    // 170 and 352 are moved away from 0.5 and 1, so the values read at the end can only come from
    // the reset.
    weaver->setParameter(170, 0.9f);
    weaver->setParameter(352, 0.2f);
    tap.clear();
    weaver->setParameter(814, 1.0f);
    ASSERT_EQ(tap.notices.size(), 32u);
    std::vector<std::int32_t> order;
    for (const auto& n : tap.notices)
        order.push_back(n.index);
    // The exact order counts, not just the set: 524 comes between 176 and 177, 525 between 188 and
    // 189, and 814 itself is last. That makes 14 + 1 + 12 + 5 = 32 notices.
    std::vector<std::int32_t> expected;
    for (int p = 163; p <= 176; ++p)
        expected.push_back(p);
    expected.push_back(524);
    for (int p = 177; p <= 188; ++p)
        expected.push_back(p);
    expected.insert(expected.end(), {525, 189, 352, 353, 814});
    EXPECT_EQ(order, expected);
    EXPECT_EQ(weaver->getParameter(170), 0.5f);
    EXPECT_EQ(weaver->getParameter(352), 1.0f);
}

TEST_F(WeaverTest, VoiceCountMessageClampsToOneToThirtyTwo) {
    weaver->setParameter(523, 0.5f); // NBR_NOTES_RELEASE: 0.5 * 63 + 1.5 = 33
    // In thirteenths, 0 gives 1 voice, 11 gives 12, 12 gives 16 and 13 gives 32, so the last two
    // steps are jumps. 0.5 is 6.5 thirteenths and gives 8. Values outside 0..1 take the nearest
    // end.
    const std::pair<float, std::int32_t> cases[] = {
        {0.0f, 1},  {0.5f, 8},  {11.0f / 13.0f, 12}, {12.0f / 13.0f, 16}, {1.0f, 32},
        {-1.0f, 1}, {5.0f, 32}, {-1e30f, 1},         {1e30f, 32},
    };
    for (const auto& [value, voices] : cases) {
        tap.clear();
        weaver->setParameter(798, value);
        ASSERT_EQ(tap.codes(), std::vector<int>{101}) << value;
        EXPECT_EQ(tap.messages[0].message.i(3), voices) << value;
        EXPECT_EQ(tap.messages[0].message.i(2), 33);
    }
    // By the same formula, 0 * 63 + 1.5 truncates to 1 and 1 * 63 + 1.5 = 64.5 to 64; 9 is first
    // limited to 1.
    const std::pair<float, std::int32_t> releases[] = {{0.0f, 1}, {1.0f, 64}, {9.0f, 64}};
    for (const auto& [value, release] : releases) {
        weaver->setParameter(523, value);
        tap.clear();
        // Storing 523 sends nothing by itself; the release count travels in the voice count
        // message, so 798 has to be set for it to reach the engine.
        weaver->setParameter(798, 0.0f);
        EXPECT_EQ(tap.messages.at(0).message.i(2), release) << value;
    }
}

TEST_F(WeaverTest, PolyphonyModeSendsBothSpreadsThenTheModeAndDetuneNeverTheMode) {
    weaver->setParameter(315, 0.7f); // DETUNE_VOIES
    struct Case {
        float mode;
        std::int32_t word36;
        std::vector<int> codes;
    };
    // The modes are thirds of 0..1. 0.33333331 and 0.33333334 are neighbouring floats around 1/3,
    // which pins the border between modes 0 and 1, and 7 is limited to 1 and gives mode 2, not a
    // mode beyond it.
    const Case cases[] = {
        {0.0f, 0, {128, 121, 24}},        {0.33333331f, 0, {128, 121, 24}},
        {0.33333334f, 1, {121, 128, 24}}, {0.6666667f, 2, {121, 128, 24}},
        {7.0f, 2, {121, 128, 24}},
    };
    for (const Case& c : cases) {
        tap.clear();
        weaver->setParameter(381, c.mode);
        ASSERT_EQ(tap.codes(), c.codes) << c.mode;
        // The first spread message carries the detune of 0.7 and the second a fixed 0.1. Which
        // code goes first depends on the mode: 128 in mode 0, 121 in modes 1 and 2.
        EXPECT_FLOAT_EQ(tap.messages[0].message.f(26), 0.7f);
        EXPECT_FLOAT_EQ(tap.messages[1].message.f(26), 0.1f);
        EXPECT_EQ(tap.messages[2].message.i(36), c.word36);
        tap.clear();
        weaver->setParameter(315, 0.7f);
        // The same two messages in the same order, without the closing 24 that carries the mode.
        EXPECT_EQ(tap.codes(), std::vector<int>(c.codes.begin(), c.codes.end() - 1)) << c.mode;
    }
}

TEST_F(WeaverTest, GlobalHandlersFillTheirWords) {
    // Set before the clear, because the message sent for 160 is expected to carry on/off words
    // beside the glide time in word 56.
    weaver->setParameter(382, 0.2f); // LEGATO on (below 0.5)
    weaver->setParameter(383, 0.5f); // RETRIGG
    weaver->setParameter(357, 0.49f);
    tap.clear();
    weaver->setParameter(160, 0.5f);
    ASSERT_EQ(tap.codes(), std::vector<int>{31});
    const auto& glide = tap.messages[0].message;
    EXPECT_EQ(glide.i(37), 1);
    EXPECT_EQ(glide.i(38), 1);
    EXPECT_EQ(glide.i(59), 0);
    EXPECT_EQ(glide.f(56), tw::plugin::expTaper14(0.5f));

    tap.clear();
    weaver->setParameter(344, 0.25f);
    weaver->setParameter(345, 0.5f);
    weaver->setParameter(243, 0.75f);
    weaver->setParameter(244, 0.3f);
    weaver->setParameter(247, 0.9f);
    weaver->setParameter(356, 0.4f);
    weaver->setParameter(342, 0.8f);
    EXPECT_EQ(tap.codes(), (std::vector<int>{34, 34, 36, 37, 38, 105, 136}));
    // 344 and 345 share code 34. The second message is read because it is the first one sent after
    // both were set, with 0.25 in one word and 8.5, made from 0.5, in the other.
    EXPECT_EQ(tap.messages[1].message.f(51), 0.25f);
    EXPECT_EQ(tap.messages[1].message.f(52), 8.5f);
    // 0.75 arrives as 0.5, which fits a range of -1..1 centred on 0.5: 2 * 0.75 - 1.
    EXPECT_EQ(tap.messages[2].message.f(53), 0.5f);
    EXPECT_EQ(tap.messages[3].message.f(54), 0.3f);
    EXPECT_EQ(tap.messages[4].message.f(67), 0.9f);
    EXPECT_EQ(tap.messages[5].message.i(4), 1);
    EXPECT_EQ(tap.messages[6].message.f(61), tw::plugin::gainDbTaper(0.8f));
    // The message for 342 also carries the setting of 343, which this test never sets, so the
    // expected word is worked out from the instance's current value.
    EXPECT_EQ(tap.messages[6].message.f(26), tw::plugin::ratioTaper(weaver->getParameter(343)));

    // Rack slots, filter choices and the release count store without any message.
    tap.clear();
    for (const VstInt32 index : {391, 402, 447, 449, 523})
        weaver->setParameter(index, 3.0f);
    EXPECT_TRUE(tap.messages.empty());
}

// Parameters that hold numbers beyond 0..1 keep every value that means something to them; the
// rest becomes what it meant anyway (an empty slot, the nearest end of a fraction).
TEST_F(WeaverTest, RackSlotsSelectorsAndStoreOnlyParametersAreLimitedToTheirMeaning) {
    struct Case {
        VstInt32 index;
        float value;
        float kept;
    };
    // The stored value keeps its fraction: 14.9 stays 14.9 though it means module 14, and -0.5
    // stays though it truncates to 0. The 1e30 rows matter because converting a float beyond the
    // integer's range is undefined in C++, so the range has to be tested before the conversion.
    const Case cases[] = {
        // Rack slots: a module index (truncated), the 1U rack's "Empty" entry 15, or empty.
        {395, 14.9f, 14.9f},
        {395, 15.0f, 15.0f},
        {391, -0.5f, -0.5f},
        {391, -1.0f, -1.0f},
        {402, 16.0f, -1.0f},
        {402, -1.5f, -1.0f},
        {394, 1e30f, -1.0f},
        {394, -1e30f, -1.0f},
        // Preset selectors: fractions of their level's count.
        {696, 7.0f, 1.0f},
        {698, -3.0f, 0.0f},
        // Filter choices and the release count, stored only.
        {447, 3.0f, 1.0f},
        {523, -1e30f, 0.0f},
    };
    for (const Case& c : cases) {
        tap.clear();
        weaver->setParameter(c.index, c.value);
        EXPECT_EQ(weaver->getParameter(c.index), c.kept) << c.index << " " << c.value;
        // Stops here when there is no notice, as back() on an empty vector is undefined.
        ASSERT_FALSE(tap.notices.empty());
        EXPECT_EQ(tap.notices.back().value, c.kept) << c.index << " " << c.value;
    }
}

// A voice, global or module setting outside 0..1 is applied and stored as the nearest end of
// 0..1; NaN and infinities are refused.
TEST_F(WeaverTest, SettingsOutsideZeroToOneTakeTheNearestEndNonFiniteAreRefused) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> values[] = {
        {1.1313649e21f, 1.0f}, {kInf, 1.0f},   {1.5f, 1.0f}, {-1e30f, 0.0f},
        {-kInf, 0.0f},         {-0.25f, 0.0f}, {kNaN, 0.0f},
    };
    // Master volume and tune, glide time, pitch bend, VCA 1 release and level, an oscillator,
    // a filter, an LFO, the stereo delay.
    const VstInt32 parameters[] = {342, 343, 160, 243, 3, 6, 61, 40, 224, 273};
    for (const VstInt32 p : parameters) {
        for (const auto& [value, end] : values) {
            tap.clear();
            // Setting the end value itself gives the reference messages. It also leaves the end
            // stored, so for a refused value the check that the parameter equals the end shows
            // that the old value was kept.
            weaver->setParameter(p, end);
            const auto expected = tap.messages;
            tap.clear();
            weaver->setParameter(p, value);
            EXPECT_EQ(weaver->getParameter(p), end) << p << " " << value;
            // The stored value cannot tell a refused infinity from one limited to 1; the missing
            // messages can.
            if (!std::isfinite(value)) {
                // Refused: nothing sent, the value kept.
                EXPECT_TRUE(tap.messages.empty()) << p << " " << value;
                continue;
            }
            ASSERT_EQ(tap.messages.size(), expected.size()) << p << " " << value;
            for (std::size_t k = 0; k < expected.size(); ++k) {
                EXPECT_EQ(tap.messages[k].code, expected[k].code) << p << " " << value;
                EXPECT_TRUE(tap.messages[k].message == expected[k].message) << p << " " << value;
            }
        }
    }
}

TEST_F(WeaverTest, EveryParameterReachesTheEngineAsItsKindSays) {
    using tw::plugin::ParameterKind;
    for (tw::plugin::ParameterIndex p = 0; p < tw::plugin::kParameterCount; ++p) {
        const ParameterKind kind = tw::plugin::parameterKind(p);
        const tw::plugin::InputPortId port = CWeaver::inputPortOfParameter(p);
        // Both directions are checked: a cable parameter has an input port, and a parameter with a
        // port is a cable.
        EXPECT_EQ(kind == ParameterKind::Cable, port >= 0) << p;
        // Selectors are left out, as setting one moves the preset selection.
        if (kind == ParameterKind::Selector) continue;
        tap.clear();
        // Writing back the value already held leaves the setting as it is, yet a global parameter
        // must still send its message. A shortcut for unchanged values would fail here.
        weaver->setParameter(p, weaver->getParameter(p));
        const bool sends = !tap.messages.empty();
        // Module handlers may send nothing (a button without an edge, a silent bank).
        if (kind == ParameterKind::Global) {
            EXPECT_TRUE(sends) << p;
        } else if (kind == ParameterKind::None || kind == ParameterKind::Cable) {
            EXPECT_FALSE(sends) << p;
        }
    }
}

TEST_F(WeaverTest, CableParametersRewireTheEngine) {
    const VstInt32 cable = 700; // a cable input parameter
    const tw::plugin::InputPortId port = CWeaver::inputPortOfParameter(cable);
    ASSERT_GE(port, 0);
    // A value that names no output and is neither -1 nor -2 is stored as -1 (unplugged).
    struct Case {
        float value;
        tw::plugin::OutputPortId source;
        float kept;
    };
    // Values from -2 up to just below 159 are kept with their fraction, and the source is the
    // truncated value: 158.9 gives output 158, -1.5 gives -1. -2.5 is below the range and becomes
    // -1. The rows share one instance, so the -1 after output 3 also shows that the earlier source
    // is dropped.
    const Case cases[] = {
        {94.0f, 94, 94.0f},    {3.0f, 3, 3.0f},    {-2.0f, -1, -2.0f}, {158.0f, 158, 158.0f},
        {159.0f, -1, -1.0f},   {0.25f, 0, 0.25f},  {-1.0f, -1, -1.0f}, {1e9f, -1, -1.0f},
        {158.9f, 158, 158.9f}, {-1.5f, -1, -1.5f}, {-2.5f, -1, -1.0f}, {-1e30f, -1, -1.0f},
    };
    for (const auto& [value, source, kept] : cases) {
        tap.clear();
        weaver->setParameter(cable, value);
        EXPECT_EQ(weaver->getInputSource(port), source) << value;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(weaver->getParameter(cable)),
                  std::bit_cast<std::uint32_t>(kept))
            << value;
        // A cable change sends no engine message, which is why the wiring is read back through
        // getInputSource().
        EXPECT_TRUE(tap.messages.empty());
    }
    EXPECT_EQ(CWeaver::inputPortOfParameter(0), -1);
    EXPECT_EQ(CWeaver::inputPortOfParameter(799), -1);
}

TEST_F(WeaverTest, SetProgramReappliesEveryParameterInOrder) {
    tap.clear();
    // Any notices here would mean that program 1 was applied; only the later call with 0 goes
    // through the parameters.
    weaver->setProgram(1);
    EXPECT_TRUE(tap.notices.empty());
    weaver->setParameter(600, 12.0f);
    tap.clear();
    weaver->setProgram(0);
    // Indexes 0 to 798, one notice each in ascending order, so 799 and above are not part of the
    // pass. The size is asserted first because the loop indexes the list directly.
    ASSERT_EQ(tap.notices.size(), 799u);
    for (std::size_t i = 0; i < 799; ++i) {
        ASSERT_EQ(tap.notices[i].index, static_cast<std::int32_t>(i));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(tap.notices[i].value),
                  std::bit_cast<std::uint32_t>(weaver->getParameter(static_cast<VstInt32>(i))));
    }
}

TEST_F(WeaverTest, EditorKeyboardNotesReachTheEngineAndTheLamps) {
    tap.clear();
    weaver->playNote(60, 64, 0);
    EXPECT_EQ(editor().lamp(60), 64);
    // Velocity 0 is the release: the code stays 1, word 4 changes from 3 to 4 and the lamp goes
    // out.
    weaver->playNote(60, 0, 0);
    EXPECT_EQ(editor().lamp(60), 0);
    // Note -1 is not filtered or limited: it still makes a message, with -1 in word 5.
    weaver->playNote(-1, 0, 0);
    ASSERT_EQ(tap.codes(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(tap.messages[0].message.i(4), 3);
    EXPECT_EQ(tap.messages[1].message.i(4), 4);
    EXPECT_EQ(tap.messages[2].message.i(5), -1);
}

} // namespace
