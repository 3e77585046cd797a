// MIDI learn operations and the controller map file "controlMidi".
#include "tests/plugin/weaver_fixture.h"

#include "plugin/parameter_dictionary.h"

#include <sstream>

namespace {

using namespace weaver_test;
using tw::plugin::MidiControlMap;

// Empty slots hold a negative number. The loop visits every slot instead of stopping at the first
// empty one, so gaps do not hide later entries, and the result keeps slot order.
std::vector<std::int32_t> listOf(const MidiControlMap& map, int controller) {
    std::vector<std::int32_t> out;
    for (int s = 0; s < MidiControlMap::kSlots; ++s)
        if (map.parameterOf(controller, s) >= 0) out.push_back(map.parameterOf(controller, s));
    return out;
}

// The map is kept in both directions: getController goes from parameter to controller, parameterOf
// from controller and slot to parameter. Moving parameter 5 from 20 to 21 must also take it out of
// the list of 20, or both controllers would drive it. Assigning -1 removes it from both tables.
TEST(MidiControlMapTest, AssignmentsKeepBothTablesInStep) {
    MidiControlMap map;
    map.assignController(5, 20);
    map.assignController(5, 21);
    EXPECT_EQ(map.getController(5), 21);
    EXPECT_TRUE(listOf(map, 20).empty());
    EXPECT_EQ(listOf(map, 21), std::vector<std::int32_t>{5});
    map.assignController(5, -1);
    EXPECT_EQ(map.getController(5), -1);
    EXPECT_TRUE(listOf(map, 21).empty());
    EXPECT_TRUE(map.changed());

    // A seventeenth parameter names the controller without being listed.
    for (int p = 0; p < 17; ++p)
        map.assignController(p, 7);
    // Parameters 0 to 15 fill the list, and 16 finds no room.
    EXPECT_EQ(listOf(map, 7).size(), 16u);
    EXPECT_EQ(map.getController(16), 7);
    map.unassignController(7);
    EXPECT_TRUE(listOf(map, 7).empty());
    EXPECT_EQ(map.getController(3), -1);
    EXPECT_EQ(map.getController(16), 7); // it was not listed, so it keeps its controller
}

// 390 is the last parameter that can have a controller and 127 the last controller, so 391 and 128
// are the first values refused. The integer limits would expose an index calculated before the
// range check.
TEST(MidiControlMapTest, OutOfRangeArgumentsNeverIndexTheTables) {
    MidiControlMap map;
    for (const std::int32_t p : {-1, 391, 100000, std::numeric_limits<std::int32_t>::min()}) {
        map.assignController(p, 3);
        map.queueLearn(p);
        EXPECT_EQ(map.getController(p), -1);
    }
    for (const std::int32_t c : {128, 1000, std::numeric_limits<std::int32_t>::max()}) {
        map.assignController(0, c);
        map.unassignController(c);
        EXPECT_EQ(map.parameterOf(c, 0), -1);
    }
    map.unassignController(-5);
    EXPECT_EQ(map.getController(0), -1);
    EXPECT_EQ(map.learnCount(), 0);
    EXPECT_FALSE(map.learnArmed());
    // Refused calls must not mark the map as changed, since that mark decides whether the file is
    // rewritten.
    EXPECT_FALSE(map.changed());
}

TEST(MidiControlMapTest, LearnQueueHoldsFifteenAndCompletesInOrder) {
    MidiControlMap map;
    // Parameters 0 to 14 take the fifteen counted places. 15 to 19 then overwrite one another in
    // the place after them, which is why 19 is found there.
    for (int p = 0; p < 20; ++p)
        map.queueLearn(p);
    EXPECT_EQ(map.learnCount(), 15);
    EXPECT_EQ(map.queued(14), 14);
    EXPECT_EQ(map.queued(15), 19); // the slot past the count takes every later parameter
    EXPECT_TRUE(map.learnArmed());
    // Only counted entries get the controller: 14 does, while 15 was overwritten and 19 lies past
    // the count.
    map.completeLearn(20);
    EXPECT_FALSE(map.learnArmed());
    EXPECT_EQ(map.learnCount(), 0);
    EXPECT_EQ(map.getController(14), 20);
    EXPECT_EQ(map.getController(15), -1);
    EXPECT_EQ(map.getController(19), -1);
    map.queueLearn(5);
    map.cancelLearn();
    // Cancelling resets the entry from 5 to 0. As 0 is also a valid parameter index, the count and
    // the armed state tell whether something is queued, not the entry itself.
    EXPECT_EQ(map.queued(0), 0);
    EXPECT_FALSE(map.learnArmed());
}

class ControlMidiFileTest : public InstallFixture {};

TEST_F(ControlMidiFileTest, ChangedMapIsWrittenInIndexOrderAtDestruction) {
    {
        // The file is written when the instance is destroyed, so the inner block must close before
        // the text is read.
        auto weaver = make();
        ASSERT_NE(weaver, nullptr);
        weaver->assignController(0, 20);
        weaver->assignController(390, 127);
        // The returned 1 is the queue length. Parameter 4 is waiting but has no controller yet, so
        // its line says -1.
        EXPECT_EQ(weaver->queueLearn(4), 1);
    }
    const std::string text = slurp(controlMidi());
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // There are fewer lines than the 391 parameters because those skipped in the loop below have
    // no line.
    ASSERT_EQ(lines.size(), 388u);
    EXPECT_EQ(lines.front(), "TEMPS_ATTAQUE_VCA1 20");
    std::size_t next = 0;
    for (tw::plugin::ParameterIndex p = 0; p < 391; ++p) {
        const auto& entry = tw::plugin::parameterEntry(p);
        if (!entry.written() || entry.inputPort >= 0) continue;
        const std::string expected = std::string(entry.identifier) + " " +
                                     (p == 0     ? "20"
                                      : p == 390 ? "127"
                                                 : "-1");
        // The line counter moves only for parameters that are written, so line number and index
        // drift apart after the first skip. at() throws if the file is too short.
        EXPECT_EQ(lines.at(next++), expected);
    }
    EXPECT_EQ(text.back(), '\n');

    // Read back by the next instance.
    auto weaver = make();
    ASSERT_NE(weaver, nullptr);
    EXPECT_EQ(weaver->getController(0), 20);
    EXPECT_EQ(weaver->getController(390), 127);
    EXPECT_EQ(weaver->getController(4), -1);
}

// Reading goes word by word. A cable name is dropped alone and the next word is tried as a name,
// so TEMPS_DECAY_VCA1 still gets 9. Controller 200 is out of range, and the x leaves
// TEMPS_RELEASE_VCA1 without a controller, the 7 after it included. CHOIX_NBR_POLYPHONIE is
// parameter 798, beyond those that can be mapped, and the last name has no number.
TEST_F(ControlMidiFileTest, BadLinesAreIgnoredAndAnUnchangedMapIsNotRewritten) {
    const std::string text = "TEMPS_ATTAQUE_VCA1 200\n"
                             "TEMPS_SLOP_VCA1 -1\n"
                             "UNKNOWN_NAME 5\n" +
                             std::string(40, 'A') +
                             " 6\n"
                             "IN_FM1_OSC1 TEMPS_DECAY_VCA1 9\n"
                             "VOLUME_GENERAL 12\n"
                             "TEMPS_RELEASE_VCA1 x 7\n"
                             "FREQ_FILTRE1 3\n"
                             "FREQ_FILTRE1 4\n"
                             "CHOIX_NBR_POLYPHONIE 8\n"
                             "TUNE_GENERAL";
    spit(controlMidi(), text);
    {
        auto weaver = make();
        ASSERT_NE(weaver, nullptr);
        // Looks up indexes by name, so the checks do not depend on the table's numbering.
        auto id = [](std::string_view name) {
            tw::plugin::ParameterIndex index = -1;
            tw::plugin::findParameter(name, index);
            return index;
        };
        EXPECT_EQ(weaver->getController(0), -1);
        EXPECT_EQ(weaver->getController(id("TEMPS_SLOP_VCA1")), -1);
        EXPECT_EQ(weaver->getController(id("TEMPS_DECAY_VCA1")), 9);
        EXPECT_EQ(weaver->getController(id("VOLUME_GENERAL")), 12);
        EXPECT_EQ(weaver->getController(id("TEMPS_RELEASE_VCA1")), -1);
        // Named twice: the last controller wins, the first one no longer drives it.
        EXPECT_EQ(weaver->getController(id("FREQ_FILTRE1")), 4);
        EXPECT_EQ(listOf(weaver->controlMap(), 3), std::vector<std::int32_t>{});
        EXPECT_EQ(listOf(weaver->controlMap(), 4), std::vector<std::int32_t>{id("FREQ_FILTRE1")});
        EXPECT_EQ(listOf(weaver->controlMap(), 8), std::vector<std::int32_t>{});
        EXPECT_EQ(listOf(weaver->controlMap(), 6), std::vector<std::int32_t>{});
    }
    // Loading must not count as a change, even when a name occurs twice. Otherwise destruction
    // would replace this text with the full list, and the bad lines and the missing final newline
    // would be gone.
    EXPECT_EQ(slurp(controlMidi()), text);
}

// Found by fuzzing: a parameter named under two controllers stayed in the first one's list, so
// that controller kept driving it while the map (and the file written back) named the second.
TEST_F(ControlMidiFileTest, ParameterNamedTwiceIsListedUnderItsLastControllerOnly) {
    // The last number runs into letters, yet its leading digits count as 7. The names that match
    // no parameter leave nothing in either list.
    spit(controlMidi(), "TEMP_VCA1 1\nTEMPS_SLOP_VCA1 1\nTCAYAUX_VCA1 7\nTEMPS_SLOP_VCA1 7LSET_");
    auto weaver = make();
    ASSERT_NE(weaver, nullptr);
    tw::plugin::ParameterIndex slope = -1;
    tw::plugin::findParameter("TEMPS_SLOP_VCA1", slope);
    EXPECT_EQ(weaver->getController(slope), 7);
    EXPECT_EQ(listOf(weaver->controlMap(), 1), std::vector<std::int32_t>{});
    EXPECT_EQ(listOf(weaver->controlMap(), 7), std::vector<std::int32_t>{slope});

    weaver->assignController(slope, 7); // marks the map changed: written back at destruction
    // The reset must come first. With the assignment alone, the new instance would be built and
    // read the file before the old one was destroyed and wrote it.
    weaver.reset();
    weaver = make();
    ASSERT_NE(weaver, nullptr);
    EXPECT_EQ(weaver->getController(slope), 7);
    EXPECT_EQ(listOf(weaver->controlMap(), 1), std::vector<std::int32_t>{});
}

// Clearing counts as a change, so the file is rewritten when the block ends. Parameters without a
// controller keep their line with -1 instead of being left out.
TEST_F(ControlMidiFileTest, ClearedMapIsWrittenWithMinusOneEverywhere) {
    spit(controlMidi(), "VOLUME_GENERAL 12\n");
    {
        auto weaver = make();
        ASSERT_NE(weaver, nullptr);
        weaver->clearControllers();
    }
    const std::string text = slurp(controlMidi());
    EXPECT_EQ(text.find(" 12\n"), std::string::npos);
    EXPECT_NE(text.find("VOLUME_GENERAL -1\n"), std::string::npos);
}

} // namespace
