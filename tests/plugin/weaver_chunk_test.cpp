// The program record as the host's chunk: size and version word, short and long chunks,
// refusals, the other byte order, the MIDI channel word, program names.
#include "tests/plugin/weaver_fixture.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace {

using namespace weaver_test;
using tw::plugin::HeadlessEditor;

class WeaverChunkTest : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        weaver = make();
        ASSERT_NE(weaver, nullptr);
        weaver->setTap(&tap);
    }
    void TearDown() override {
        weaver.reset();
        InstallFixture::TearDown();
    }
    std::vector<std::uint8_t> chunk() {
        void* data = nullptr;
        const VstInt32 size = weaver->getChunk(&data);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        return {bytes, bytes + size};
    }
    static float wordOf(const std::vector<std::uint8_t>& bytes, std::size_t w) {
        float f;
        std::memcpy(&f, bytes.data() + 4 * w, 4);
        return f;
    }
    static void setWord(std::vector<std::uint8_t>& bytes, std::size_t w, float f) {
        std::memcpy(bytes.data() + 4 * w, &f, 4);
    }
    HeadlessEditor& editor() { return *static_cast<HeadlessEditor*>(weaver->editorLink()); }

    std::unique_ptr<CWeaver> weaver;
    RecordingTap tap;
};

TEST_F(WeaverChunkTest, DefaultProgramChunkHasVersionNameAndPath) {
    const auto bytes = chunk();
    ASSERT_EQ(bytes.size(), 3388u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x40}));
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()) + 3336, "defaut");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()) + 3272,
                 "Default_Bank/Default_SubBank/Default_Preset");
    EXPECT_EQ(wordOf(bytes, 846), 0.0f);
}

TEST_F(WeaverChunkTest, RefusedChunksChangeNothing) {
    const auto before = chunk();
    std::vector<std::uint8_t> bad = before;
    setWord(bad, 0, 1.0f);
    setWord(bad, 1, 0.123f);
    tap.clear();
    EXPECT_EQ(weaver->setChunk(bad.data(), 3388), 1);
    EXPECT_EQ(weaver->setChunk(bad.data(), 3), 1);
    std::vector<std::uint8_t> good = before;
    EXPECT_EQ(weaver->setChunk(good.data(), 3), 1);
    EXPECT_EQ(weaver->setChunk(good.data(), -8), 1);
    EXPECT_EQ(weaver->setChunk(nullptr, 3388), 1);
    EXPECT_EQ(chunk(), before);
    EXPECT_TRUE(tap.notices.empty());
    EXPECT_TRUE(tap.messages.empty());
}

TEST_F(WeaverChunkTest, ChunkIsTakenAndEveryParameterReapplied) {
    auto bytes = chunk();
    setWord(bytes, 1, 0.125f);  // parameter 0
    setWord(bytes, 695, 0.25f); // parameter 696
    setWord(bytes, 817, 0.75f); // parameter 343
    setWord(bytes, 436, 0.3f);  // parameter 286 (the storage map crosses 286 and 287)
    std::strcpy(reinterpret_cast<char*>(bytes.data()) + 3336, "Lead");
    tap.clear();
    ASSERT_EQ(weaver->setChunk(bytes.data(), static_cast<VstInt32>(bytes.size())), 0);
    EXPECT_EQ(tap.notices.size(), 799u);
    const std::pair<VstInt32, float> spots[] = {{0, 0.125f},  {343, 0.75f}, {286, 0.3f},
                                                {696, 0.25f}, {799, 0.0f},  {-1, 0.0f}};
    for (const auto& [index, value] : spots)
        EXPECT_EQ(weaver->getParameter(index), value) << index;
    char name[25] = {};
    weaver->getProgramName(name);
    EXPECT_STREQ(name, "Lead");
    EXPECT_EQ(chunk(), bytes);
}

TEST_F(WeaverChunkTest, ShortAndLongChunksCopyOnlyTheRecordsBytes) {
    const auto before = chunk();
    std::vector<std::uint8_t> shortChunk(100, 0);
    setWord(shortChunk, 0, 2.0f);
    for (std::size_t w = 1; w < 25; ++w)
        setWord(shortChunk, w, 0.01f * static_cast<float>(w));
    ASSERT_EQ(weaver->setChunk(shortChunk.data(), 100), 0);
    auto after = chunk();
    EXPECT_TRUE(std::equal(shortChunk.begin(), shortChunk.end(), after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 100, before.end(), after.begin() + 100));

    std::vector<std::uint8_t> longChunk(5000, 0x11);
    std::copy(before.begin(), before.end(), longChunk.begin());
    setWord(longChunk, 2, 0.9f);
    ASSERT_EQ(weaver->setChunk(longChunk.data(), 5000), 0);
    after = chunk();
    ASSERT_EQ(after.size(), 3388u);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), longChunk.begin()));
}

TEST_F(WeaverChunkTest, ChunkOfTheOtherByteOrderIsTurnedWordByWord) {
    auto native = chunk();
    setWord(native, 1, 0.125f);
    setWord(native, 846, 5.0f);
    std::strcpy(reinterpret_cast<char*>(native.data()) + 3336, "Swapped name");
    std::vector<std::uint8_t> swapped = native;
    for (std::size_t w = 0; w < 847; ++w) {
        if (w >= 818 && w <= 845) continue; // text bytes keep their order
        std::reverse(swapped.begin() + 4 * w, swapped.begin() + 4 * w + 4);
    }
    ASSERT_EQ(swapped[0], 0x40);
    ASSERT_EQ(weaver->setChunk(swapped.data(), 3388), 0);
    EXPECT_EQ(weaver->getParameter(0), 0.125f);
    EXPECT_EQ(weaver->getMidiChannel(), 5);
    EXPECT_EQ(chunk(), native);
}

TEST_F(WeaverChunkTest, MidiChannelWordIsCorrectedAndShown) {
    const std::pair<float, std::int32_t> cases[] = {
        {16.9f, 16}, {17.0f, 0}, {-1.0f, 0},
        {3.0f, 3},   {0.0f, 0},  {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e20f, 0},  {-0.5f, 0},
    };
    for (const auto& [value, channel] : cases) {
        auto bytes = chunk();
        setWord(bytes, 846, value);
        ASSERT_EQ(weaver->setChunk(bytes.data(), 3388), 0);
        EXPECT_EQ(weaver->getMidiChannel(), channel) << value;
        EXPECT_EQ(wordOf(chunk(), 846), static_cast<float>(channel)) << value;
        EXPECT_EQ(editor().midiChannel(), channel);
    }
}

TEST_F(WeaverChunkTest, PathSplitsIntoNamesFoundAgainBySaving) {
    auto bytes = chunk();
    std::memset(bytes.data() + 3272, 0, 64);
    std::strcpy(reinterpret_cast<char*>(bytes.data()) + 3272, "Default_Bank/Default_SubBank");
    ASSERT_EQ(weaver->setChunk(bytes.data(), 3388), 0);
    const auto& s = weaver->presetSelection();
    EXPECT_STREQ(s.currentBankName, "Default_Bank");
    EXPECT_STREQ(s.currentSubBankName, "Default_SubBank");
    EXPECT_STREQ(s.currentPresetName, "");
    // No preset of that name: the selector words' preset is selected, its sound not claimed.
    EXPECT_EQ(weaver->getSelectedName(2), "Default_Preset");
    EXPECT_EQ(weaver->getSelectionState(), CWeaver::SelectionState::SoundDiffers);

    std::memset(bytes.data() + 3272, 0, 64);
    std::strcpy(reinterpret_cast<char*>(bytes.data()) + 3272, "a/b/c/d");
    ASSERT_EQ(weaver->setChunk(bytes.data(), 3388), 0);
    EXPECT_STREQ(s.currentBankName, "a");
    EXPECT_STREQ(s.currentSubBankName, "b");
    EXPECT_STREQ(s.currentPresetName, "c/d");

    // A path without terminator in its 64 bytes stops at the field's end.
    std::memset(bytes.data() + 3272, 'x', 64);
    ASSERT_EQ(weaver->setChunk(bytes.data(), 3388), 0);
    EXPECT_EQ(std::strlen(s.currentBankName), 64u);
}

TEST_F(WeaverChunkTest, ProgramNamesAreCutToTheirFields) {
    char longName[] = "A program name that is far longer than forty-seven characters";
    weaver->setProgramName(longName);
    const auto bytes = chunk();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 3336),
              std::string(longName, 47));
    char hostName[64];
    std::memset(hostName, 0x7f, sizeof hostName);
    weaver->getProgramName(hostName);
    EXPECT_EQ(std::string(hostName), std::string(longName, 24));
}

// Through the host interface: a name of any length keeps 47 characters, and an unterminated
// text is read no further than 48 bytes (a heap buffer of exactly that size).
TEST_F(WeaverChunkTest, HostProgramNamesKeepFortySevenCharacters) {
    const std::string longName = "A program name that is far longer than forty-seven characters";
    weaver->dispatcher(effSetProgramName, 0, 0, const_cast<char*>(longName.c_str()), 0.0f);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk().data()) + 3336),
              longName.substr(0, 47));
    auto unterminated = std::make_unique<char[]>(48);
    std::memset(unterminated.get(), 'q', 48);
    weaver->dispatcher(effSetProgramName, 0, 0, unterminated.get(), 0.0f);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk().data()) + 3336),
              std::string(47, 'q'));
    weaver->dispatcher(effSetProgramName, 0, 0, const_cast<char*>("short"), 0.0f);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk().data()) + 3336), "short");
}

} // namespace

// Plays a held chord for 8 blocks of 256 frames, then releases every key for 4 more: every
// sample finite.
void expectFiniteChord(CWeaver& w, const char* name) {
    std::vector<float> in(256, 0.0f), outL(256), outR(256);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    for (const int note : {48, 60, 67})
        w.playNote(note, 100, 0);
    for (int b = 0; b < 12; ++b) {
        if (b == 8) w.playNote(-1, 0, 0);
        w.processReplacing(inputs, outputs, 256);
        for (std::size_t i = 0; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i]))
                << name << " block " << b << " sample " << i;
    }
}

// Values that no parameter can mean, from a chunk and from setParameter: a non-finite chunk word
// keeps the value the parameter had, others are limited to their kind's range; whatever the host
// reads back (values, texts, the chunk) and what the instance plays stays finite.
TEST_F(WeaverChunkTest, HostileValuesAreLimitedOrRefusedWhereTheyEnter) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        tw::plugin::ParameterIndex index;
        float before; // set first
        float word;   // then in the chunk
        float kept;
    };
    const Case cases[] = {
        {3, 0.3f, kNaN, 0.3f},      {342, 0.6f, kInf, 0.6f},   {343, 0.4f, -kInf, 0.4f},
        {40, 0.2f, 1e30f, 1.0f},    {61, 0.7f, -1e30f, 0.0f},  {588, 94.0f, kNaN, 94.0f},
        {589, 3.0f, 1e30f, -1.0f},  {590, 5.0f, -2.0f, -2.0f}, {392, 1.0f, 1e30f, -1.0f},
        {393, 2.0f, -1e30f, -1.0f}, {696, 0.0f, 1e30f, 1.0f},  {798, 0.5f, kInf, 0.5f},
    };
    for (const Case& c : cases)
        weaver->setParameter(c.index, c.before);
    auto bytes = chunk();
    for (const Case& c : cases)
        setWord(bytes, static_cast<std::size_t>(tw::plugin::storageWord(c.index)), c.word);
    setWord(bytes, 846, 1e30f); // the MIDI channel
    ASSERT_EQ(weaver->setChunk(bytes.data(), static_cast<VstInt32>(bytes.size())), 0);
    for (const Case& c : cases)
        EXPECT_EQ(weaver->getParameter(c.index), c.kept) << c.index;
    EXPECT_EQ(weaver->getInputSource(CWeaver::inputPortOfParameter(588)), 94);
    EXPECT_EQ(weaver->getInputSource(CWeaver::inputPortOfParameter(589)), -1);

    // The same values through setParameter: refused or limited alike.
    for (const Case& c : cases) {
        weaver->setParameter(c.index, c.word);
        EXPECT_EQ(weaver->getParameter(c.index), c.kept) << c.index;
    }

    const auto after = chunk();
    for (std::size_t w = 0; w < 818; ++w)
        EXPECT_TRUE(std::isfinite(wordOf(after, w))) << w;
    EXPECT_EQ(wordOf(after, 846), 0.0f);
    for (VstInt32 p = 0; p < CWeaver::kHostParameters; ++p) {
        char text[64] = {};
        weaver->getParameterDisplay(p, text);
        const std::string shown = text;
        EXPECT_EQ(shown.find_first_of("ni"), std::string::npos) << p << " " << shown;
        EXPECT_LT(shown.size(), 12u) << p << " " << shown;
    }

    weaver->resume();
    expectFiniteChord(*weaver, "hostile values");
}

TEST_F(WeaverChunkTest, AChunkOfHostileWordsTakenAndGivenBackHoldsOnlyLimitedNumbers) {
    const float fills[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), 3e38f, -1e30f};
    for (const float fill : fills) {
        SCOPED_TRACE(fill);
        // Every word after the version: the parameters, the free words, the texts, the channel.
        auto bytes = chunk();
        for (std::size_t w = 1; w < 847; ++w)
            setWord(bytes, w, fill);
        ASSERT_EQ(weaver->setChunk(bytes.data(), static_cast<VstInt32>(bytes.size())), 0);
        const auto after = chunk();
        for (std::size_t w = 0; w < 847; ++w) {
            const float value = wordOf(after, w);
            EXPECT_TRUE(std::isfinite(value)) << "word " << w;
            const auto p = tw::plugin::parameterOfWord(static_cast<std::int32_t>(w));
            if (p >= 0) {
                EXPECT_EQ(tw::plugin::limitParameterValue(p, value), value) << "word " << w;
            }
        }
    }
}

// Chunks found by fuzzing: oscillator settings that left less than a sample between edges; a
// master volume of 1e21 (read as a gain of +24 dB, not an infinite one); audio-rate FM near the
// top of the range, then a long period (the oscillator's tick phase overflowed). Rendering each
// must return, with finite output and no undefined behaviour.
TEST_F(WeaverChunkTest, FuzzFoundChunksRenderFinitely) {
    for (const char* name :
         {"fuzz_chunk_render-oscillator-hang", "fuzz_chunk_render-non-finite-output",
          "fuzz_chunk_render-phase-out-of-range"}) {
        const fs::path input = fs::path(TW_SOURCE_DIR) / "tests" / "fuzz" / "regressions" / name;
        std::ifstream file(input, std::ios::binary);
        ASSERT_TRUE(file) << input;
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
        auto w = make();
        ASSERT_NE(w, nullptr);
        w->setSampleRate(44100.0f);
        w->setBlockSize(256);
        w->resume();
        w->setChunk(bytes.data(), static_cast<VstInt32>(bytes.size()));
        expectFiniteChord(*w, name);
    }
}
