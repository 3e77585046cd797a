// The widget router: which receptors hear a parameter change, the shared style tables and their
// lifetime, the cord settings and displays it forwards, and the editor's connection manager.
#include "editor/shared_styles.h"
#include "editor/tarn_bar.h"
#include "editor/tarn_connection_manager.h"
#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "editor/tarn_panel.h"
#include "gui/bitmap_cache.h"
#include "gui/cables/jacks.h"
#include "gui/controls/display.h"
#include "gui/controls/knob.h"
#include "gui/controls/switch.h"
#include "gui/parameter_receptor.h"
#include "tests/editor/fake_plugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using editor_test::FakePlugin;
using editor_test::Recorder;

// Drives the router and its facade without opening a window, over a fake plug-in whose values
// array the tests write directly. The fixture links facade and router both ways, so a test can
// enter at either end: parameterChanged announces to registered receptors, while setParameter goes
// through the facade to panel, toolbar or plug-in. The recorder keeps each announcement as an id
// and value pair and has to be cleared between steps. The SharedStyles tests do without the
// fixture because they decide themselves when routers come and go.
class Router : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs after the members below are constructed; TearDown runs before they are destroyed.
        retainBitmapCache();
        facade.setGuiInterface(&router);
        facade.setGuiLink(&router);
        // The link back: facade and router each hold the other, so both directions must be set
        // before a test uses either.
        router.setInstrumentInterface(&facade);
    }
    void TearDown() override { releaseBitmapCache(); }
    // A recorder registered for every id the router could announce.
    void listenEverywhere() {
        // The range covers the plain indices and the group ids, the highest being 930 + 42 * 2 + 9
        // = 1023. Ids 2000 and 100000 lie outside it.
        for (std::int32_t id = 0; id < 1100; ++id)
            router.addReceptor(id, &recorder);
    }

    // Order matters: the facade takes the plug-in's address, and reverse destruction ends the
    // router before the facade and the facade before the plug-in.
    FakePlugin plugin;
    TarnInterface facade{&plugin, nullptr};
    TarnGuiInterface router;
    Recorder recorder;
};

TEST_F(Router, FirstMembersOfTheSwitchGroupsAreAnnouncedUnderTheGroupOnly) {
    listenEverywhere();
    // One row per block of 42 group ids; the column is the offset inside the block.
    const std::int32_t firsts[3][10] = {
        {478, 479, 63, 481, 61, 593, 594, 588, 589, 590},
        {493, 494, 96, 496, 94, 617, 618, 612, 613, 614},
        {508, 509, 129, 511, 127, 641, 642, 636, 637, 638},
    };
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 10; ++k) {
            recorder.heard.clear();
            router.parameterChanged(firsts[b][k], 0.5f);
            // Since the recorder also listens on the index itself, a size of one proves that the
            // member's own id stays silent. ASSERT stops the test before heard[0] is read from an
            // empty list.
            ASSERT_EQ(recorder.heard.size(), 1u) << firsts[b][k];
            // For example firsts[1][2] is 96, which must arrive as 930 + 42 + 2 = 974.
            EXPECT_EQ(recorder.heard[0].first, 930 + 42 * b + k);
        }
    // Second members, and first members of the amount groups, keep their own index.
    for (std::int32_t index : {74, 85, 65, 66, 67, 70, 71, 131, 137, 599, 0, 798}) {
        recorder.heard.clear();
        router.parameterChanged(index, 0.5f);
        ASSERT_EQ(recorder.heard.size(), 1u) << index;
        EXPECT_EQ(recorder.heard[0].first, index);
    }
}

TEST_F(Router, EffectPairMembersAreAnnouncedThenTheirSwitch) {
    listenEverywhere();
    plugin.values[346] = 1.0f;
    // The partner is left at 0.4, so the pair's switch must read 0 although the member being
    // announced is 1.
    plugin.values[347] = 0.4f;
    router.parameterChanged(346, 1.0f);
    ASSERT_EQ(recorder.heard.size(), 2u);
    EXPECT_EQ(recorder.heard[0], (std::pair<std::int32_t, float>{346, 1.0f}));
    EXPECT_EQ(recorder.heard[1], (std::pair<std::int32_t, float>{992, 0.0f}));
    const std::pair<std::int32_t, std::int32_t> members[] = {
        {350, 991}, {351, 991}, {352, 990}, {353, 990}, {347, 992}};
    // All partners go to 1 before anything is announced, otherwise the first announcement of a
    // pair would still find its other member off. Member 346 is still 1 from above.
    for (const auto& [index, pair] : members) {
        plugin.values[index] = 1.0f;
    }
    for (const auto& [index, pair] : members) {
        recorder.heard.clear();
        router.parameterChanged(index, 1.0f);
        ASSERT_EQ(recorder.heard.size(), 2u) << index;
        EXPECT_EQ(recorder.heard[1], (std::pair<std::int32_t, float>{pair, 1.0f})) << index;
    }
}

TEST_F(Router, LearnNoticesAndUnknownIdsReachNoOne) {
    listenEverywhere();
    // Registered explicitly, so silence on 100005 comes from the router and not from a missing
    // receptor. The other two ids have no receptor of their own; for them the empty list shows
    // that they are not folded onto a listened id such as 0.
    router.addReceptor(100000 + 5, &recorder);
    router.parameterChanged(100005, 1.0f);
    router.parameterChanged(100000, 1.0f);
    router.parameterChanged(-1, 1.0f);
    EXPECT_TRUE(recorder.heard.empty());
}

TEST_F(Router, CordTensionAndDisplaysNeedTheirWidgets) {
    // Without a cable panel the tension reads 0 and setting it does nothing.
    facade.setParameter(2000, 0.5f);
    EXPECT_EQ(facade.getParameter(2000), 0.0f);
    router.setConnectionText1("lost"); // no display: nothing happens

    TarnConnectionManager manager(&facade, &router);
    facade.setConnectionManager(&manager);
    // Allocated by hand because the test deletes it midway to see the router forget it.
    // Construction alone registers it; no setter is called before the next check.
    auto* panel = new TarnPanel(nullptr, &facade, &router, &manager, 646);
    EXPECT_EQ(router.getCablePanel(), panel);
    facade.setParameter(2000, 0.5f);
    // The scale is not proportional: tension 0.5 gives 3.59375, while full tension is 20.
    EXPECT_DOUBLE_EQ(panel->getCableStiffness(), 3.59375);
    EXPECT_NEAR(facade.getParameter(2000), 0.5f, 1e-6);
    // Changed on the panel behind the facade's back, so the next read shows that the tension is
    // taken from the cords and not from the last value set.
    panel->setCableStiffness(20.0);
    EXPECT_NEAR(facade.getParameter(2000), 1.0f, 1e-6);

    // A toolbar set later takes the tension; edits mark its preset modified.
    TarnBar bar(CRect(0, 0, 1010, 26), nullptr, nullptr, &facade, panel);
    router.setToolbar(&bar);
    EXPECT_NEAR(bar.getTension(), 1.0f, 1e-6);
    facade.setParameter(10, 0.5f);
    EXPECT_TRUE(bar.isModified());
    facade.selectPreset(0, 0, 0);
    EXPECT_FALSE(bar.isModified());
    // The bar is a local and dies before the fixture's router, which must not keep pointing at it.
    router.setToolbar(nullptr);

    ADisplayStyle style;
    ADisplay display(&style, "");
    router.setConnectionDisplay2(&display);
    // 300 characters go in and 255 come out: longer text is cut, not refused.
    router.setConnectionText2(std::string(300, 'x').c_str());
    EXPECT_EQ(std::string(display.getText()), std::string(255, 'x'));
    delete panel;
    EXPECT_EQ(router.getCablePanel(), nullptr);
    EXPECT_EQ(router.getRootPanel(), nullptr);
}

TEST_F(Router, ConnectionManagerFollowsRackSlotsAndFillsThePadDisplays) {
    // On the heap so that it can be deleted while the router still lives, which the last loop
    // needs.
    auto* manager = new TarnConnectionManager(&facade, &router);
    facade.setConnectionManager(manager);
    for (std::int32_t id = 391; id <= 402; ++id)
        EXPECT_EQ(router.countReceptor(id, manager), 1) << id;
    // The neighbours on both sides pin the range to exactly the twelve ids 391 to 402.
    EXPECT_EQ(router.countReceptor(390, manager), 0);
    EXPECT_EQ(router.countReceptor(403, manager), 0);

    // The change is only noted as pending here; it stays so until takeRackChange collects it.
    router.parameterChanged(395, 0.3f);
    EXPECT_TRUE(manager->isRackChangePending());
    manager->takeRackChange();
    EXPECT_FALSE(manager->isRackChangePending());

    // Inputs 600, 601 and 605 on plane 1, 602 on plane 2.
    TarnPanel root(nullptr, &facade, &router, manager, 646);
    std::vector<std::unique_ptr<ACableInput>> jacks;
    for (const auto& [id, planes] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {600, 1}, {601, 1}, {605, 1}, {602, 2}}) {
        // The vector owns the jacks; the panel and the manager are handed plain pointers.
        jacks.push_back(std::make_unique<ACableInput>(TarnGuiInterface::getJackStyle(0), &facade,
                                                      id, "In " + std::to_string(id), planes));
        root.addComponent(jacks.back().get());
        manager->addInput(jacks.back().get(), "Module");
    }
    ADisplayStyle style;
    std::vector<std::unique_ptr<ADisplay>> displays;
    for (int k = 0; k < 4; ++k)
        displays.push_back(std::make_unique<ADisplay>(&style, "old"));
    router.setConnectionDisplay1(displays[0].get());
    router.setConnectionDisplay2(displays[1].get());
    router.setConnectionDisplay3(displays[2].get());
    router.setConnectionDisplay4(displays[3].get());

    plugin.values[600] = 117.0f; // pad 1 X
    plugin.values[601] = 120.0f; // pad 2 Y
    plugin.values[605] = 120.0f; // pad 2 Y, higher id: shown
    plugin.values[602] = 118.0f; // plane 2: not looked at
    // Inputs 601 and 605 both hold 120 and compete for the fourth display. The second and third
    // have no input on plane 1 and must come out blank.
    manager->updatePadDisplays();
    EXPECT_STREQ(displays[0]->getText(), "In 600");
    EXPECT_STREQ(displays[1]->getText(), "");
    EXPECT_STREQ(displays[2]->getText(), "");
    EXPECT_STREQ(displays[3]->getText(), "In 605");
    // A negative value matches no pad axis, so the refresh has to blank the name shown before.
    plugin.values[600] = -1.0f;
    manager->updatePadDisplays();
    EXPECT_STREQ(displays[0]->getText(), "");

    // Detached before the vector frees them, since root outlives the jacks.
    for (auto& jack : jacks)
        root.removeComponent(jack.get());
    jacks.clear();
    // The facade lets go of the manager first, so it never holds a deleted one.
    facade.setConnectionManager(nullptr);
    delete manager;
    // The destructor must have withdrawn all twelve registrations; the old pointer serves only as
    // a key to count by.
    for (std::int32_t id = 391; id <= 402; ++id)
        EXPECT_EQ(router.countReceptor(id, manager), 0) << id;
}

TEST(SharedStyles, TablesHoldTheEditorsStyles) {
    retainBitmapCache();
    {
        // The inner scope ends the router, and with it the styles, before the bitmap cache is
        // released.
        TarnGuiInterface router;
        struct Knob {
            std::int32_t bitmap, w, h, frames;
        };
        // The row number is the style index, so the order of the rows is part of what is checked.
        const Knob knobs[] = {{6004, 44, 45, 64}, {6020, 49, 44, 64}, {6021, 44, 42, 64},
                              {6041, 46, 44, 3},  {6040, 44, 42, 64}, {6005, 27, 24, 64},
                              {6100, 95, 95, 64}, {6101, 62, 50, 5},  {6102, 46, 44, 2},
                              {6103, 18, 11, 5}};
        for (int i = 0; i < 10; ++i) {
            const AKnobStyle* s = TarnGuiInterface::getKnobStyle(i);
            EXPECT_EQ(s->width, knobs[i].w) << i;
            EXPECT_EQ(s->height, knobs[i].h) << i;
            EXPECT_EQ(s->frameCount, knobs[i].frames) << i;
            EXPECT_TRUE(s->transparent);
            // Compares pointers: the style must use the cached bitmap itself, not a second copy.
            EXPECT_EQ(s->bitmap, getCachedBitmap(knobs[i].bitmap)) << i;
            EXPECT_EQ(s->stepped, i == 3) << i;
            EXPECT_EQ(s->clickStep, i == 8 || i == 9) << i;
            EXPECT_EQ(s->circularAllowed, i != 9) << i;
        }
        // In radians, 150 and 210 degrees: the three-frame stepped knob turns through only 60
        // degrees.
        EXPECT_FLOAT_EQ(TarnGuiInterface::getKnobStyle(3)->startAngle, 2.61799f);
        EXPECT_FLOAT_EQ(TarnGuiInterface::getKnobStyle(3)->endAngle, 3.66519f);

        const struct {
            std::int32_t bitmap, size, frames;
            bool lamp;
        } jacks[] = {
            {9000, 19, 1, false}, {9002, 20, 64, false}, {9001, 21, 1, true}, {9003, 21, 2, true}};
        for (int i = 0; i < 4; ++i) {
            const AJackStyle* s = TarnGuiInterface::getJackStyle(i);
            EXPECT_EQ(s->bitmap, getCachedBitmap(jacks[i].bitmap)) << i;
            EXPECT_EQ(s->width, jacks[i].size) << i;
            EXPECT_EQ(s->height, jacks[i].size) << i;
            EXPECT_EQ(s->frameCount, jacks[i].frames) << i;
            EXPECT_EQ(s->lamp, jacks[i].lamp) << i;
        }
        const struct {
            std::int32_t bitmap, w, h;
            bool reversed;
        } switches[] = {{4013, 29, 24, false}, {5000, 18, 17, false}, {4014, 15, 15, true},
                        {4015, 15, 15, true},  {4016, 15, 15, true},  {4017, 32, 33, false}};
        for (int i = 0; i < 6; ++i) {
            const ASwitchStyle* s = TarnGuiInterface::getSwitchStyle(i);
            EXPECT_EQ(s->bitmap, getCachedBitmap(switches[i].bitmap)) << i;
            EXPECT_EQ(s->width, switches[i].w) << i;
            EXPECT_EQ(s->height, switches[i].h) << i;
            EXPECT_EQ(s->positions, 2) << i;
            EXPECT_EQ(s->reversed, switches[i].reversed) << i;
        }
    }
    releaseBitmapCache();
}

TEST(SharedStyles, TwoRoutersShareOneSetFreedWithTheLast) {
    retainBitmapCache();
    // The build counter runs on through the whole process, so the checks are relative to its value
    // here.
    const std::int32_t builds = tw::editor::sharedStyleBuilds();
    auto first = std::make_unique<TarnGuiInterface>();
    auto second = std::make_unique<TarnGuiInterface>();
    // An absolute count, so no router from elsewhere may be alive at this point.
    EXPECT_EQ(tw::editor::styleUsers(), 2);
    AKnobStyle* knob = first->getKnobStyle(2);
    EXPECT_EQ(second->getKnobStyle(2), knob);
    EXPECT_EQ(second->getJackStyle(1), first->getJackStyle(1));
    EXPECT_EQ(tw::editor::sharedStyleBuilds(), builds + 1);
    // Dropping one of two users must leave the set, and pointers already taken from it, intact.
    first.reset();
    EXPECT_TRUE(tw::editor::sharedStylesBuilt());
    EXPECT_EQ(second->getKnobStyle(2), knob);
    second.reset();
    EXPECT_FALSE(tw::editor::sharedStylesBuilt());
    EXPECT_EQ(tw::editor::styleUsers(), 0);
    // The next editor builds them again.
    TarnGuiInterface third;
    EXPECT_NE(third.getSwitchStyle(0), nullptr);
    EXPECT_EQ(tw::editor::sharedStyleBuilds(), builds + 2);
    releaseBitmapCache();
}

} // namespace
