// The design panel's controls as a user meets them: a sample of every section, each found at
// its position with its style and range, turned or clicked with the headless pointer, changing
// the plug-in's parameters (all three members for a driver control) with the host told through
// its edit brackets; the activity lamps; and the release of everything the panel made.
#include "gui/bitmap_cache.h"
#include "gui/cables/jacks.h"
#include "gui/controls/knob.h"
#include "gui/controls/lamp.h"
#include "gui/controls/select.h"
#include "gui/controls/switch.h"
#include "tests/editor_design/design_fixture.h"

#include <string>

namespace design_test {
namespace {

// Reads the protected style of a knob or switch (a pointer to member named through a class
// that may name it).
struct KnobStyleOf : AKnob {
    static AKnobStyle* of(AKnob* knob) {
        constexpr AKnobStyle* AKnob::*member = &KnobStyleOf::style_;
        return knob->*member;
    }
};
struct SwitchStyleOf : ASwitch {
    static ASwitchStyle* of(ASwitch* sw) {
        constexpr ASwitchStyle* ASwitch::*member = &SwitchStyleOf::style_;
        return sw->*member;
    }
};

enum class Kind { knob, doubleKnob, toggle, select };

struct Row {
    const char* what;
    Kind kind;
    std::int32_t x, y;          // top-left corner in the design panel
    std::int32_t bitmap;        // style bitmap (0: not checked)
    std::int32_t width, height; // size on the panel
    std::int32_t steps;         // knob frames, switch or selector positions
    std::int32_t id;            // the editor id the control is bound to
    std::vector<std::int32_t> params;
};

const std::vector<Row>& sample() {
    static const std::vector<Row> rows = {
        // Oscillators and drivers.
        {"driver 2 frequency", Kind::knob, 270, 306, 6010, 52, 51, 64, 974, {96, 107, 118}},
        {"driver 1 width", Kind::knob, 31, 386, 6003, 46, 45, 64, 934, {61, 72, 83}},
        {"osc 5 tune", Kind::doubleKnob, 390, 306, 6011, 50, 50, 64, 106, {106}},
        {"osc 1 transpose", Kind::knob, 89, 367, 6012, 53, 41, 6, 480, {480}},
        {"driver 3 range", Kind::toggle, 521, 363, 4005, 30, 15, 2, 1017, {511, 516, 521}},
        {"osc 9 sync", Kind::toggle, 692, 412, 4006, 22, 29, 2, 522, {522}},
        {"driver 1 keyboard source", Kind::select, 35, 499, 0, 18, 11, 6, 930, {478, 483, 488}},
        {"driver 3 sequencer source", Kind::select, 538, 499, 0, 18, 11, 5, 1015, {509, 514, 519}},
        // Mixer.
        {"mixer 3 gain", Kind::knob, 153, 550, 6001, 44, 42, 64, 192, {192}},
        {"mixer 16 gain", Kind::knob, 803, 550, 6001, 44, 42, 64, 205, {205}},
        {"mixer 16 clip", Kind::toggle, 843, 530, 4014, 15, 15, 2, 556, {556}},
        {"mixer 1 invert", Kind::toggle, 93, 546, 4015, 15, 15, 2, 557, {557}},
        {"mixer link 1-2", Kind::toggle, 93, 514, 4016, 15, 15, 2, 526, {526}},
        {"mixer link 15-16", Kind::toggle, 793, 514, 4016, 15, 15, 2, 540, {540}},
        // Output amplifiers and LFO 2.
        {"VCA 1 attack", Kind::knob, 871, 294, 6022, 49, 43, 64, 0, {0}},
        {"VCA 2 sustain", Kind::knob, 935, 425, 6023, 44, 39, 64, 13, {13}},
        {"VCA 2 pan", Kind::knob, 959, 524, 6024, 26, 25, 64, 162, {162}},
        {"VCA 2 level", Kind::knob, 934, 569, 6022, 49, 43, 64, 14, {14}},
        {"VCA 1 soft clip", Kind::toggle, 878, 527, 4014, 15, 15, 2, 354, {354}},
        {"LFO 2 rate", Kind::knob, 814, 311, 6003, 46, 45, 64, 230, {230}},
        {"LFO 2 tempo sync", Kind::toggle, 760, 325, 4004, 44, 26, 3, 386, {386}},
        {"LFO 2 fade in", Kind::knob, 818, 429, 6001, 44, 42, 64, 233, {233}},
        // Bottom row.
        {"reference tone", Kind::toggle, 612, 650, 4008, 30, 14, 2, 356, {356}},
    };
    return rows;
}

class DesignControls : public DesignFixture {};

TEST_F(DesignControls, EachSampledControlSitsAtItsPlaceWithItsStyleAndTurnsItsParameters) {
    for (const Row& row : sample()) {
        SCOPED_TRACE(row.what);
        AComponent* hit = design->findComponentAt(row.x + row.width / 2, row.y + row.height / 2);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->getRect(), CRect(row.x, row.y, row.x + row.width, row.y + row.height));

        std::vector<float> before;
        for (const std::int32_t p : row.params)
            before.push_back(weaver->getParameter(p));
        std::vector<float> expected = before;
        weaver_test::host().calls.clear();
        const std::int32_t cx = row.x + row.width / 2;
        const std::int32_t cy = row.y + row.height / 2;

        switch (row.kind) {
        case Kind::knob:
        case Kind::doubleKnob: {
            auto* knob = dynamic_cast<AKnob*>(hit);
            ASSERT_NE(knob, nullptr);
            EXPECT_EQ(row.kind == Kind::doubleKnob, dynamic_cast<ADoubleKnob*>(hit) != nullptr);
            EXPECT_EQ(knob->getActiveId(), row.id);
            AKnobStyle* style = KnobStyleOf::of(knob);
            EXPECT_EQ(style->bitmap, getCachedBitmap(row.bitmap));
            EXPECT_EQ(style->frameCount, row.steps);
            // A quarter of the range by a linear drag (Alt) of 32 pixels, away from the end the
            // value is nearer to.
            const float delta = before[0] > 0.5F ? -0.25F : 0.25F;
            drag(cx, cy, 0, before[0] > 0.5F ? 32 : -32, kLButton | kAlt);
            for (float& v : expected)
                v = before[0] + delta;
            break;
        }
        case Kind::toggle: {
            auto* sw = dynamic_cast<ASwitch*>(hit);
            ASSERT_NE(sw, nullptr);
            ASwitchStyle* style = SwitchStyleOf::of(sw);
            EXPECT_EQ(style->bitmap, getCachedBitmap(row.bitmap));
            EXPECT_EQ(style->positions, row.steps);
            const std::int32_t next = (sw->getPosition() + 1) % row.steps;
            click(cx, cy);
            for (float& v : expected)
                v = (static_cast<float>(next) + 0.5F) / static_cast<float>(row.steps);
            break;
        }
        case Kind::select: {
            auto* select = dynamic_cast<ASelect*>(hit);
            ASSERT_NE(select, nullptr);
            const std::int32_t next = (select->getIndex() + 1) % row.steps;
            click(cx, cy);
            for (float& v : expected)
                v = static_cast<float>(next) / static_cast<float>(row.steps - 1);
            break;
        }
        }

        for (std::size_t m = 0; m < row.params.size(); ++m) {
            EXPECT_NEAR(weaver->getParameter(row.params[m]), expected[m], 0.02F)
                << "parameter " << row.params[m];
        }
        // Host parameters (0..343) are edits the host records: begin, automate, end.
        std::vector<VstInt32> told;
        for (const std::int32_t p : row.params)
            if (p <= 343) told.push_back(p);
        EXPECT_EQ(hostCalls(audioMasterBeginEdit), told);
        EXPECT_EQ(hostCalls(audioMasterEndEdit), told);
        for (const std::int32_t p : told) {
            const auto automated = hostCalls(audioMasterAutomate);
            EXPECT_NE(std::find(automated.begin(), automated.end(), p), automated.end()) << p;
        }
    }
}

TEST_F(DesignControls, ARangeOfOneKnobCoversTheWholeParameter) {
    // Driver 1 frequency: dragged far up it stops at 1 for all three members, far down at 0.
    drag(29 + 26, 306 + 25, 0, -400, kLButton | kAlt);
    for (const std::int32_t p : {63, 74, 85})
        EXPECT_FLOAT_EQ(weaver->getParameter(p), 1.0F);
    drag(29 + 26, 306 + 25, 0, 400, kLButton | kAlt);
    for (const std::int32_t p : {63, 74, 85})
        EXPECT_FLOAT_EQ(weaver->getParameter(p), 0.0F);
}

TEST_F(DesignControls, TheTransposeKnobFollowsACircularDragAcrossTheGapOfItsArc) {
    // Oscillator 1's transpose knob (89, 367), 53 x 41, pivot (26, 20); its arc runs from
    // pointing left over the top to pointing right. From the right end, round below the pivot
    // to the left: the value goes from the top of its range to the bottom.
    const std::int32_t cx = 89 + 26;
    const std::int32_t cy = 367 + 20;
    const CPoint start = framePoint(cx + 20, cy);
    const auto x = static_cast<int>(start.x);
    const auto y = static_cast<int>(start.y);
    driver->moveTo(x, y);
    driver->press(kLButton);
    driver->moveTo(x - 2, y);
    EXPECT_NEAR(weaver->getParameter(480), 1.0F, 0.05F);
    driver->moveTo(x - 5, y + 15);
    driver->moveTo(x - 20, y + 20);
    driver->moveTo(x - 35, y + 15);
    EXPECT_FLOAT_EQ(weaver->getParameter(480), 0.0F);
    driver->release();
}

TEST_F(DesignControls, WhereAnInvertSwitchMeetsItsChannelsGainKnobTheKnobTakesTheClick) {
    // Channel 2: invert switch at (143, 546), its gain knob from (103, 550); both cover
    // (145, 555). The press is an edit of the gain (191), the invert (558) stays.
    const float invert = weaver->getParameter(558);
    weaver_test::host().calls.clear();
    click(145, 555);
    EXPECT_EQ(hostCalls(audioMasterBeginEdit), std::vector<VstInt32>{191});
    EXPECT_FLOAT_EQ(weaver->getParameter(558), invert);
}

TEST_F(DesignControls, ADriverInputsAmountDragSetsTheThreeAmounts) {
    // "Driver 1 FM 1" at (30, 436): connect it, then drag its amount.
    facade->setParameter(937, 0.0F); // OUT_OSC1_SAW into IN_FM1_OSC1..3
    for (const std::int32_t p : {588, 596, 604})
        EXPECT_FLOAT_EQ(weaver->getParameter(p), 0.0F);
    const float before = weaver->getParameter(65);
    // A press near the jack's edge drags the amount.
    drag(31, 437, 0, before > 0.5F ? 32 : -32);
    const float after = weaver->getParameter(65);
    EXPECT_NE(after, before);
    EXPECT_FLOAT_EQ(weaver->getParameter(76), after);
    EXPECT_FLOAT_EQ(weaver->getParameter(87), after);
}

TEST_F(DesignControls, LampsShowLfo2CyclesAndAudioInputActivity) {
    ALamp* lfo = design->getLfo2Lamp();
    ALamp* left = design->getInputLamp(false);
    ALamp* right = design->getInputLamp(true);
    idle();
    idle(200);
    EXPECT_EQ(lfo->getState(), 0);
    EXPECT_EQ(left->getState(), 0);

    // With the audio input patched (Ext Left and Right into the amplifiers), a block of input
    // that begins with a sample other than zero lights both input lamps.
    weaver->setParameter(660, 136.0F);
    weaver->setParameter(661, 137.0F);
    render(4410, 0.5F);
    idle();
    EXPECT_EQ(left->getState(), 1);
    EXPECT_EQ(right->getState(), 1);
    idle(50);
    EXPECT_EQ(left->getState(), 1); // held for 100 ms
    idle(60);
    EXPECT_EQ(left->getState(), 0);

    // LFO 2 at full rate feeding VCA 1's modulation input completes cycles while rendering.
    weaver->setParameter(230, 1.0F);
    weaver->setParameter(662, 99.0F); // OUT_LFO2_SIN into INPUT_AM_VCA1
    for (int round = 0; round < 5 && lfo->getState() == 0; ++round) {
        render(4410);
        idle();
    }
    EXPECT_EQ(lfo->getState(), 1);
}

TEST_F(DesignControls, Lfo2CycleIsSampledOncePerIdleForEveryLampThatShowsIt) {
    weaver->setParameter(230, 1.0F);
    weaver->setParameter(662, 99.0F);
    std::int32_t sample = 0;
    for (int round = 0; round < 5 && sample == 0; ++round) {
        render(4410);
        idle();
        sample = facade->lfo2CycleSample();
    }
    ASSERT_EQ(sample, 1);
    // The design panel's lamp and any later reader of the same idle see the same sample; the
    // plug-in's flag itself was taken once, by the sampling.
    EXPECT_EQ(design->getLfo2Lamp()->getState(), 1);
    EXPECT_EQ(facade->lfo2CycleSample(), 1);
    EXPECT_EQ(facade->takeSecondLfoCycleFlag(), 0);
    // An idle with no cycle since the last one samples nothing.
    idle();
    EXPECT_EQ(facade->lfo2CycleSample(), 0);
}

TEST(DesignRelease, EverythingThePanelMadeIsReleasedAfterTheConnectionManager) {
    // Facade, router and manager of an editor with no plug-in; the manager goes first, as at
    // the editor's close, then the panel, which must leave no receptor behind and, under the
    // leak checker, nothing allocated.
    retainBitmapCache();
    {
        TarnInterface facade(nullptr, nullptr);
        TarnGuiInterface router;
        auto manager = std::make_unique<TarnConnectionManager>(&facade, &router);
        facade.setGuiInterface(&router);
        facade.setConnectionManager(manager.get());
        router.setInstrumentInterface(&facade);
        auto panel = std::make_unique<TarnDesignPanel>(&facade);
        ASSERT_GT(panel->getChildCount(), 200);
        auto* knob = dynamic_cast<AKnob*>(panel->findComponentAt(29 + 26, 306 + 25));
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(router.countReceptor(932, knob), 1);

        facade.setConnectionManager(nullptr);
        manager.reset();
        panel.reset();
        // A receptor left behind would be reached here (the address checker reports it).
        for (const std::int32_t id : {0, 192, 230, 356, 660, 664, 754, 930, 932, 940, 1028})
            router.parameterChanged(id, 0.5F);
    }
    releaseBitmapCache();
}

} // namespace
} // namespace design_test
