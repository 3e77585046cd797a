// The widget facade over a fake plug-in: linked groups, effect pair switches, the sequencer's
// next-step values, the voice limit, edit brackets, MIDI learn, knob mode by host, the cord
// tension and the preset and bank-file operations.
#include "editor/editor_ids.h"
#include "editor/tarn_bar.h"
#include "editor/tarn_editor.h"
#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "tests/editor/fake_plugin.h"

#include <gtest/gtest.h>

namespace {

using editor_test::FakePlugin;
using namespace tw::editor;

// Turns facade calls into text and compares it: a test acts on the facade, then checks
// plugin.take() against literal words such as "auto 63=0.25". The word "auto" means the change
// went through setParameterAutomated, "set" means it went through plain setParameter, so the
// strings pin the route as well as the order. Because take() empties the log, a comparison covers
// just the calls since the previous one. States are prepared by writing straight into
// plugin.values, which leaves no words in the log.
class Facade : public ::testing::Test {
protected:
    FakePlugin plugin;
    // Must stay declared after plugin: members are built in order and destroyed in reverse, so the
    // object behind this pointer exists for the facade's whole life. The null editor leaves the
    // host checks as the only source of a knob mode other than 0.
    TarnInterface facade{&plugin, nullptr};
};

// Every group id with its three members, from the table of first members and strides.
struct Group {
    std::int32_t id;
    std::array<std::int32_t, 3> members;
};

std::vector<Group> allGroups() {
    struct Row {
        std::int32_t first, driverStep, stride;
    };
    // Position in this table is the setting number k, so the order of the rows matters. In each
    // row driverStep is three times stride, which puts the members of the next driver directly
    // after those of the one before: row 0 gives 478, 483, 488, then 493, 498, 503.
    const Row rows[15] = {{478, 15, 5}, {479, 15, 5}, {63, 33, 11}, {481, 15, 5}, {61, 33, 11},
                          {593, 24, 8}, {594, 24, 8}, {588, 24, 8}, {589, 24, 8}, {590, 24, 8},
                          {65, 33, 11}, {66, 33, 11}, {67, 33, 11}, {70, 33, 11}, {71, 33, 11}};
    std::vector<Group> groups;
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 15; ++k) {
            // For b = 2 and k = 5 the first member is 593 + 24 * 2 = 641 and the id is 930 + 84 +
            // 5 = 1019, with members 641, 649 and 657.
            const std::int32_t f = rows[k].first + rows[k].driverStep * b;
            groups.push_back({930 + 42 * b + k, {f, f + rows[k].stride, f + 2 * rows[k].stride}});
        }
    return groups;
}

TEST(EditorIds, GroupsAreTheFortyFiveIdsInThreeRuns) {
    int count = 0;
    // The sweep reaches well past both ends of the runs, so a stray id accepted anywhere from 900
    // to 1099 changes the count.
    for (std::int32_t id = 900; id < 1100; ++id)
        count += isGroup(id) ? 1 : 0;
    EXPECT_EQ(count, 45);
    EXPECT_EQ((groupMembers(932)), (std::array<std::int32_t, 3>{63, 74, 85}));
    EXPECT_EQ((groupMembers(974)), (std::array<std::int32_t, 3>{96, 107, 118}));
    EXPECT_EQ((groupMembers(1019)), (std::array<std::int32_t, 3>{641, 649, 657}));
    EXPECT_EQ((groupMembers(1028)), (std::array<std::int32_t, 3>{137, 148, 159}));
    // The ids directly before and after each run of fifteen: 930 to 944, 972 to 986 and 1014 to
    // 1028.
    for (std::int32_t id : {929, 945, 971, 987, 1013, 1029})
        EXPECT_FALSE(isGroup(id)) << id;
}

TEST_F(Facade, EveryGroupFansOutToItsThreeMembersAndReadsItsFirst) {
    for (const Group& g : allGroups()) {
        SCOPED_TRACE(g.id);
        facade.setParameter(g.id, 0.25f);
        EXPECT_EQ(plugin.take(), "auto " + std::to_string(g.members[0]) + "=0.25 auto " +
                                     std::to_string(g.members[1]) + "=0.25 auto " +
                                     std::to_string(g.members[2]) + "=0.25");
        // Only the first member changes here while the other two still hold 0.25, so reading 0.75
        // shows that the group neither averages its members nor looks at the last one.
        plugin.values[g.members[0]] = 0.75f;
        EXPECT_FLOAT_EQ(facade.getParameter(g.id), 0.75f);

        const std::int32_t k = groupSetting(g.id);
        // Settings 2, 4 and 10 to 14 pass MIDI learn and assignment on to the three members. The
        // others hand the group's own id to the plug-in unchanged, which is why the expected text
        // has two forms.
        const bool midi = k == 2 || k == 4 || k >= 10;
        facade.learnMidiController(g.id);
        facade.setMidiController(g.id, 7);
        const std::string learned =
            midi ? "learn " + std::to_string(g.members[0]) + " learn " +
                       std::to_string(g.members[1]) + " learn " + std::to_string(g.members[2]) +
                       " assign " + std::to_string(g.members[0]) + "=7 assign " +
                       std::to_string(g.members[1]) + "=7 assign " + std::to_string(g.members[2]) +
                       "=7"
                 : "learn " + std::to_string(g.id) + " assign " + std::to_string(g.id) + "=7";
        EXPECT_EQ(plugin.take(), learned);
        // The fake answers a controller query with the id plus 1000, so the result reveals which
        // id was asked: 1063 for group 932, whose first member is 63, but 1930 for group 930.
        EXPECT_EQ(facade.getMidiController(g.id), (midi ? g.members[0] : g.id) + 1000);
        // Automatable is narrower than learnable: settings 10 to 14 can be learned through their
        // members and still report false here.
        EXPECT_EQ(facade.isAutomatable(g.id), k == 2 || k == 4);

        // Cable groups stand for their first member's input.
        plugin.values[g.members[0]] = 12.0f;
        // Settings 5 to 9 have first members between 588 and 659, the range the fake maps to input
        // ports. The 12 stored above therefore comes back as the source, while other groups give
        // -1.
        const bool cable = k >= 5 && k <= 9;
        EXPECT_EQ(facade.sourceOfInput(g.id), cable ? 12 : -1);
    }
}

TEST_F(Facade, EditBracketsTellTheHostOfHostParametersOnly) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {932, "begin 63 begin 74 begin 85 | end 63 end 74 end 85"},
        {976, "begin 94 begin 105 begin 116 | end 94 end 105 end 116"},
        {1018, "begin 127 begin 138 begin 149 | end 127 end 138 end 149"},
        {940, " | "}, // an amount group is not automatable
        {350, " | "}, // learnable, but no host parameter
        {343, "begin 343 | end 343"},
        {391, " | "}, // neither
        {-1, " | "},
        {2000, " | "},
    };
    // Begin and end are taken separately and joined with a bar, so a bracket opened or closed in
    // the wrong call is caught. A case that must stay silent therefore reads as a bar with a space
    // on either side.
    for (const auto& [id, expected] : cases) {
        facade.beginEdit(id);
        const std::string begun = plugin.take();
        facade.endEdit(id);
        EXPECT_EQ(begun + " | " + plugin.take(), expected) << id;
    }
}

TEST_F(Facade, EffectPairSwitchesDriveBothMembersInversely) {
    const std::pair<std::int32_t, std::array<std::int32_t, 2>> pairs[] = {
        {990, {352, 353}}, {991, {350, 351}}, {992, {346, 347}}};
    for (const auto& [id, m] : pairs) {
        SCOPED_TRACE(id);
        // Writing is inverted but reading is not: 0 stores 1 in both members and then reads back
        // as 1, while 0.5 stores 0 in both and reads back as 0.
        facade.setParameter(id, 0.0f);
        EXPECT_EQ(plugin.take(),
                  "auto " + std::to_string(m[0]) + "=1 auto " + std::to_string(m[1]) + "=1");
        EXPECT_EQ(facade.getParameter(id), 1.0f);
        facade.setParameter(id, 0.5f);
        EXPECT_EQ(plugin.take(),
                  "auto " + std::to_string(m[0]) + "=0 auto " + std::to_string(m[1]) + "=0");
        EXPECT_EQ(facade.getParameter(id), 0.0f);
        // One member fully on and the other at 0.4 must still read as 0, so the first member alone
        // does not decide the switch.
        plugin.values[m[0]] = 1.0f;
        plugin.values[m[1]] = 0.4f;
        EXPECT_EQ(facade.getParameter(id), 0.0f);
    }
}

TEST_F(Facade, NextStepSettingsReadAsTheCentreOfTheirTenth) {
    const std::pair<float, float> cases[] = {
        {0.37f, 0.35f}, {0.0f, 0.05f}, {1.0f, 1.05f}, {0.999f, 0.95f}, {0.1f, 0.15f}};
    // A stored value is cut down to its tenth and 0.05 is added: 0.37 falls in the tenth starting
    // at 0.3 and shows 0.35. The top is not clamped, so 1.0 shows 1.05, while 0.999 still belongs
    // to the last tenth and shows 0.95.
    for (std::int32_t id = 360; id <= 367; ++id)
        for (const auto& [stored, shown] : cases) {
            plugin.values[id] = stored;
            EXPECT_FLOAT_EQ(facade.getParameter(id), shown) << id << " " << stored;
        }
    // Ids 359 and 368 sit on either side of the run and must return the stored value untouched.
    plugin.values[359] = 0.37f;
    EXPECT_FLOAT_EQ(facade.getParameter(359), 0.37f);
    plugin.values[368] = 0.37f;
    EXPECT_FLOAT_EQ(facade.getParameter(368), 0.37f);
}

TEST_F(Facade, VoiceLimitFollowsThePluginsPolyphonyRule) {
    // Thirteen steps: 1..12 voices, then 16, then 32.
    EXPECT_EQ(voiceLimit(0.0f), 1);
    // 0.2 * 13 is 2.6, which must land on step 3 and so on 4 voices; truncating to step 2 would
    // give 3.
    EXPECT_EQ(voiceLimit(0.2f), 4);
    EXPECT_EQ(voiceLimit(11.0f / 13.0f), 12);
    EXPECT_EQ(voiceLimit(12.0f / 13.0f), 16);
    EXPECT_EQ(voiceLimit(1.0f), 32);
    // Input below the range and NaN both fall back to the smallest limit instead of reaching a
    // conversion to a step number.
    EXPECT_EQ(voiceLimit(-3.0f), 1);
    EXPECT_EQ(voiceLimit(std::numeric_limits<float>::quiet_NaN()), 1);

    // 523 above the limit is cut to it; the host is never told.
    plugin.values[798] = 0.2f;
    // With 798 at 0.2 the limit is 4 voices, and the cut value is 3/63: 523 carries the voice
    // count less one over 63. The next call asks for 2/63, below the limit, and passes unchanged.
    facade.setParameter(523, 1.0f);
    EXPECT_EQ(plugin.take(), "set 523=" + FakePlugin::text(3.0f / 63.0f));
    facade.setParameter(523, 2.0f / 63.0f);
    EXPECT_EQ(plugin.take(), "set 523=" + FakePlugin::text(2.0f / 63.0f));
    // A lower limit first brings 523 down, then sets 798.
    plugin.values[523] = 1.0f;
    // 12/13 means 16 voices, so 523 drops from 1 to 15/63 before the new limit is stored. Raising
    // the limit to 32 afterwards leaves 523 alone, as 15/63 already fits.
    facade.setParameter(798, 12.0f / 13.0f);
    EXPECT_EQ(plugin.take(), "set 523=" + FakePlugin::text(15.0f / 63.0f) +
                                 " set 798=" + FakePlugin::text(12.0f / 13.0f));
    facade.setParameter(798, 1.0f);
    EXPECT_EQ(plugin.take(), "set 798=1");
}

TEST_F(Facade, KnobModeIsLinearForTheListedHostsElseTheHostsChoice) {
    for (int check = 0; check < 6; ++check) {
        // One bit at a time, so each of the six host checks must be enough by itself to force mode
        // 2.
        plugin.hostChecks = 1 << check;
        EXPECT_EQ(facade.getKnobMode(), 2) << check;
    }
    plugin.hostChecks = 0;
    EXPECT_EQ(facade.getKnobMode(), 0);

    auto* editor = new TarnEditor(&plugin, &plugin); // owned by the plug-in from now on
    TarnInterface withEditor(&plugin, editor);
    EXPECT_EQ(withEditor.getKnobMode(), 0);
    // The mode arrives by the route a host uses, through the dispatcher to the editor, and the
    // facade then reads it from there. Setting a host check afterwards overrides that choice.
    plugin.dispatcher(effSetEditKnobMode, 0, 1, nullptr, 0.0f);
    EXPECT_EQ(withEditor.getKnobMode(), 1);
    plugin.hostChecks = 8;
    EXPECT_EQ(withEditor.getKnobMode(), 2);
}

TEST_F(Facade, PresetOperations) {
    facade.selectPreset(0, 0, 1);
    // Selecting a preset is followed by a pulse on 359, up to 1 and back to 0, both sent as
    // automated changes.
    EXPECT_EQ(plugin.take(), "select 0/0/1 auto 359=1 auto 359=0");
    facade.nextPreset(); // already the last of its sub-bank
    facade.selectPreset(0, 0, 0);
    plugin.take();
    facade.previousPreset(); // already the first
    EXPECT_EQ(plugin.take(), "");
    facade.nextPreset();
    EXPECT_EQ(plugin.take(), "select 0/0/1 auto 359=1 auto 359=0");

    facade.savePreset();
    EXPECT_EQ(plugin.take(), "save");
    // An index equal to the current count asks for a new entry at that level. With the tree {2,
    // 1}, {3}, bank 2 is new, 1/1 is a new sub-bank, 0/1/1 is a new preset and 1/0/2 already
    // exists. The fake never grows its tree, so the cases do not affect one another.
    const std::pair<std::array<std::int32_t, 3>, const char*> saves[] = {
        {{2, 0, 0}, "newBank save"},
        {{1, 1, 0}, "keep-select 1/0/0 auto 359=1 auto 359=0 newSubBank save"},
        {{0, 1, 1}, "keep-select 0/1/0 auto 359=1 auto 359=0 newPreset save"},
        {{1, 0, 2}, "keep-select 1/0/2 auto 359=1 auto 359=0 save"},
    };
    for (const auto& [path, expected] : saves) {
        facade.saveAs(path[0], path[1], path[2]);
        EXPECT_EQ(plugin.take(), expected);
        // The keep flag has to be off again after each save, or later selections would also be
        // recorded as "keep-select".
        EXPECT_FALSE(plugin.keep);
    }

    facade.renameBank(1, "B");
    facade.renameSubBank(1, 0, "S");
    facade.renamePreset(1, 0, 2, "P");
    EXPECT_EQ(plugin.take(), "renameBank 1 B renameSubBank 1/0 S renamePreset 1/0/2 P");

    // Deletions that would leave a level empty or no user bank are ignored.
    facade.deleteBank(0); // one user bank only
    // Bank 1 has a single sub-bank and sub-bank 0/1 a single preset, so both calls must leave the
    // log empty.
    facade.deleteSubBank(1, 0);
    facade.deletePreset(0, 1, 0);
    EXPECT_EQ(plugin.take(), "");
    // With two user banks the same kinds of deletion go through, since the chosen sub-bank and
    // preset have siblings.
    plugin.userBanks = {true, true};
    facade.deleteBank(1);
    facade.deleteSubBank(0, 1);
    facade.deletePreset(1, 0, 2);
    EXPECT_EQ(plugin.take(), "deleteBank 1 deleteSubBank 0/1 deletePreset 1/0/2");
    plugin.tree = {{1}};
    plugin.userBanks = {true};
    facade.deleteBank(0);
    EXPECT_EQ(plugin.take(), "");

    EXPECT_EQ(facade.getBankCount(), 1);
    EXPECT_EQ(facade.getPresetName(0, 0, 4), "preset4");
    EXPECT_TRUE(facade.bankNameExists("bank0"));
}

TEST_F(Facade, BankFilesGoThroughTheDialogsAndAreReleasedInEveryCase) {
    plugin.dialogAnswer = 0;
    facade.importBank();
    // The dash stands for a null initial name. "released" is written when the file object is
    // destroyed, so its place at the end shows the facade holds the file until the import has
    // returned.
    EXPECT_EQ(plugin.take(), "openDialog - import released");
    facade.exportBank();
    facade.exportSubBank();
    facade.exportPreset();
    EXPECT_EQ(plugin.take(), "saveDialog .twb exportBank close released saveDialog .twb "
                             "exportSubBank close released saveDialog .twb exportPreset close "
                             "released");
    // This answer still lets the export run, whereas the cancelled one below skips it; the file is
    // closed and released either way.
    plugin.dialogAnswer = kFileNotOpened; // a path chosen that cannot be written
    facade.exportBank();
    EXPECT_EQ(plugin.take(), "saveDialog .twb exportBank close released");
    plugin.dialogAnswer = kNoFileOrLibrary; // cancelled
    facade.importBank();
    facade.exportBank();
    EXPECT_EQ(plugin.take(), "openDialog - released saveDialog .twb close released");
}

TEST_F(Facade, CablesFiltersLampsAndChannel) {
    // -2 is raised to -1, the value that stands for no source, while 17 goes through as given.
    facade.disconnectInput(600, -2);
    EXPECT_EQ(plugin.take(), "auto 600=-1");
    facade.disconnectInput(600, 17);
    EXPECT_EQ(plugin.take(), "auto 600=17");
    // Only filters 0, 1 and 2 may write; -1 and 3 must be ignored. Type 2 is stored as 2/3, in
    // parameters five apart from 433.
    for (std::int32_t f = -1; f <= 3; ++f)
        facade.setFilterType(f, 2);
    EXPECT_EQ(plugin.take(), "set 433=" + FakePlugin::text(2.0f / 3.0f) +
                                 " set 438=" + FakePlugin::text(2.0f / 3.0f) +
                                 " set 443=" + FakePlugin::text(2.0f / 3.0f));
    EXPECT_EQ(facade.sourceOfInput(100), -1);
    EXPECT_EQ(facade.getSequencerStep(), 3);
    EXPECT_EQ(facade.takeLfoCycleFlag(1), 2);
    EXPECT_EQ(facade.takeInputActivity(true), 2);
    EXPECT_TRUE(facade.takeMidiActivity());
    facade.setMidiChannel(9);
    EXPECT_EQ(facade.getMidiChannel(), 9);
}

TEST(FacadeAlone, WithoutAPluginEverythingIsNeutral) {
    TarnInterface facade(nullptr, nullptr);
    facade.setParameter(932, 1.0f);
    facade.selectPreset(0, 0, 0);
    facade.importBank();
    EXPECT_EQ(facade.getParameter(932), 0.0f);
    EXPECT_EQ(facade.getParameter(2000), 0.0f);
    // 937 is a cable group, so this -1 comes from the missing plug-in and not from the id being
    // unsuitable.
    EXPECT_EQ(facade.sourceOfInput(937), -1);
    EXPECT_EQ(facade.getBankCount(), 0);
    EXPECT_EQ(facade.getKnobMode(), 0);
}

} // namespace
