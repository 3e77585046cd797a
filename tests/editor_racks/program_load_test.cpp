// A program whose modules sit in moved slots with cords on them ends the same whether it is set
// with the editor open or closed: the same parameters and the same sound. The editor's copy
// first went through the user's own moves, which unplug.
#include "tests/editor_racks/racks_fixture.h"

#include <cstring>
#include <thread>
#include <vector>

namespace racks_test {
namespace {

class ProgramLoad : public RacksFixture {
protected:
    static std::vector<float> playNote(CWeaver* w) {
        VstMidiEvent on{};
        on.type = kVstMidiType;
        on.byteSize = sizeof(VstMidiEvent);
        on.midiData[0] = static_cast<char>(0x90);
        on.midiData[1] = 57;
        on.midiData[2] = 100;
        VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*>(&on);
        w->processEvents(&events);
        constexpr int kBlock = 441;
        std::vector<float> inL(kBlock), inR(kBlock), left(kBlock), right(kBlock), all;
        for (int block = 0; block < 40; ++block) {
            float* in[2] = {inL.data(), inR.data()};
            float* out[2] = {left.data(), right.data()};
            w->processReplacing(in, out, kBlock);
            all.insert(all.end(), left.begin(), left.end());
            all.insert(all.end(), right.begin(), right.end());
        }
        return all;
    }

    // The program is set on the editor's thread or, as hosts may, on another; then the slots
    // and the filter type are laid out at the editor's idle, after every cable was set.
    void loadAndCompare(bool fromOtherThread);
};

void ProgramLoad::loadAndCompare(bool fromOtherThread) {
    std::unique_ptr<CWeaver> closed(static_cast<CWeaver*>(
        tw::plugin::createWeaver(&weaver_test::hostCallback, tw::plugin::kInstrumentIdentity,
                                 &tw::editor::createTarnEditor)));
    ASSERT_NE(closed, nullptr);
    struct Setting {
        std::int32_t id;
        float value;
    };
    const Setting program[] = {
        {395, 8.0F},        // 1U slot 1: Ring Mod
        {402, 0.0F},        // 1U slot 8: Envelope 1, moved from slot 1
        {391, 4.0F},        // 2U slot 1: Bode shifter
        {394, 0.0F},        // 2U slot 4: Filter 1, moved from slot 1
        {433, 1.0F / 3.0F}, // Filter 1 in type 1, which hides its resonance modulation
        {573, 51.0F},       // ... that still has a cord from Envelope 1
        {574, 94.0F},       // LFO 1 into Filter 1's frequency modulation 1
        {776, 0.0F},        // Osc 1 into the ring modulator
        {777, 1.0F},        // and its multiplier
        {577, 152.0F},      // ring modulator into Filter 1
        {794, 45.0F},       // Filter 1 into the frequency shifter
        {660, 156.0F},      // shifter mix into VCA 1
        {699, 77.0F},       // key gate starts VCA 1's envelope
        {6, 1.0F},
    };
    for (const Setting& s : program)
        closed->setParameter(s.id, s.value);
    void* data = nullptr;
    const VstInt32 size = closed->getChunk(&data, true);
    ASSERT_GT(size, 0);
    std::vector<char> chunk(static_cast<const char*>(data), static_cast<const char*>(data) + size);

    // The editor's instance: the user moves modules and changes a filter type, with cords on
    // them, before the program comes.
    weaver->setParameter(577, 51.0F);
    weaver->setParameter(573, 0.0F);
    choose(true, 0, 9);              // Env. Follow. 1 in place of Envelope 1
    clickRack(false, 50, 12);        // Filter 1 to type 1
    choose(false, 2, 5);             // Formant in place of Filter 3
    weaver->setParameter(780, 0.0F); // a cord on the Formant
    weaver->setParameter(403, 1.0F);
    idle();

    if (fromOtherThread) {
        VstInt32 result = -1;
        std::thread host([&] { result = weaver->setChunk(chunk.data(), size, true); });
        host.join();
        ASSERT_EQ(result, 0);
    } else {
        ASSERT_EQ(weaver->setChunk(chunk.data(), size, true), 0);
    }
    ASSERT_EQ(closed->setChunk(chunk.data(), size, true), 0);
    for (int k = 0; k < 4; ++k)
        idle(30);

    for (std::int32_t id = 0; id < 799; ++id)
        EXPECT_EQ(weaver->getParameter(id), closed->getParameter(id)) << id;
    EXPECT_EQ(shown(true, 0), 8);
    EXPECT_EQ(shown(true, 7), 0);
    EXPECT_EQ(shown(false, 0), 4);
    EXPECT_EQ(shown(false, 3), 0);
    EXPECT_EQ(dynamic_cast<TarnFilterPanel*>(rack2U->getModule(0))->getFilterType(), 1);

    const std::vector<float> open = playNote(weaver.get());
    const std::vector<float> shut = playNote(closed.get());
    ASSERT_EQ(open.size(), shut.size());
    std::size_t differing = 0;
    double energy = 0.0;
    for (std::size_t i = 0; i < open.size(); ++i) {
        if (open[i] != shut[i]) ++differing;
        energy += static_cast<double>(shut[i]) * shut[i];
    }
    EXPECT_EQ(differing, 0U);
    EXPECT_GT(energy, 0.0);
}

TEST_F(ProgramLoad, AProgramWithMovedModulesEndsAsWithTheEditorClosed) {
    loadAndCompare(false);
}

TEST_F(ProgramLoad, AProgramSetFromTheHostsThreadEndsAsWithTheEditorClosed) {
    loadAndCompare(true);
}

} // namespace
} // namespace racks_test
