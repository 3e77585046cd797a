// The editor at rest: once its cords have settled, idles with nothing changing show nothing,
// however long the host keeps playing and idling; a change shows only the area it touched; a
// window nobody can see shows nothing and catches up when it is shown again.
#include "tests/editor_design/design_fixture.h"

namespace design_test {
namespace {

class EditorAtRest : public DesignFixture {
protected:
    void SetUp() override {
        DesignFixture::SetUp();
        // A cord that swings as the editor opens: Envelope 1 into Filter 1.
        weaver->setParameter(577, 51.0F);
    }
    // Pixels the frame showed over `ms` of a host playing silence and idling every 25 ms.
    std::int64_t shownPixelsOver(int ms) {
        const std::int64_t before = driver->shownPixels();
        for (int t = 0; t < ms; t += 25) {
            render(1102);
            idle(25);
        }
        return driver->shownPixels() - before;
    }
    static constexpr std::int64_t kWholeFrame = 1016 * 646;
};

TEST_F(EditorAtRest, ShowsNothingOnceTheCordsSettled) {
    EXPECT_GT(shownPixelsOver(5000), 0); // the cord swings, then settles
    EXPECT_EQ(shownPixelsOver(10000), 0);
}

TEST_F(EditorAtRest, AChangeShowsOnlyTheAreaItTouched) {
    shownPixelsOver(5000);
    // LFO 2's rate knob, in view at the opening scroll.
    weaver->setParameter(230, 0.9F);
    const std::int64_t shown = shownPixelsOver(100);
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 60 * 60);
    EXPECT_EQ(shownPixelsOver(1000), 0);
}

TEST_F(EditorAtRest, AHiddenWindowShowsNothingAndCatchesUpOnceShown) {
    shownPixelsOver(5000);
    driver->setViewable(false);
    weaver->setParameter(230, 0.9F);
    weaver->setParameter(582, 51.0F); // a second cord, Envelope 1 into Filter 2
    router->setScrollOffset(400);
    EXPECT_EQ(shownPixelsOver(3000), 0);
    driver->setViewable(true);
    EXPECT_EQ(shownPixelsOver(25), kWholeFrame);
    shownPixelsOver(5000);
    EXPECT_EQ(shownPixelsOver(5000), 0);
}

} // namespace
} // namespace design_test
