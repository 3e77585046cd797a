// Pixel checks of the drawing context, bitmaps and offscreen copies, drawn into an offscreen
// surface on a known background.
#include "platform/gui/bitmap.h"
#include "platform/gui/offscreen_context.h"
#include "platform/gui/utf8.h"
#include "tests/gui_kit/gui_test.h"
#include "tests/platform/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using gui_test::sameRgb;

namespace {

constexpr CColor kBack{10, 20, 30, 255};
constexpr CColor kInk{250, 240, 230, 255};

class Drawing : public ::testing::Test {
protected:
    Drawing() : ctx(new COffscreenContext(nullptr, 200, 120, kBack)) {}
    ~Drawing() override { ctx->forget(); }

    CColor at(int x, int y) const { return ctx->getPoint(CPoint(x, y)); }
    bool isBack(int x, int y) const { return sameRgb(at(x, y), kBack); }
    // The box holding every pixel that differs from the background; empty when none does.
    CRect inked(const CRect& within = CRect(0, 0, 200, 120)) const {
        CRect box(within.right, within.bottom, within.left, within.top);
        bool any = false;
        for (int y = within.top; y < within.bottom; ++y)
            for (int x = within.left; x < within.right; ++x)
                if (!isBack(x, y)) {
                    any = true;
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x + 1);
                    box.bottom = std::max(box.bottom, y + 1);
                }
        return any ? box : CRect();
    }

    COffscreenContext* ctx;
};

TEST_F(Drawing, FillExcludesRightAndBottomAndFrameIncludesThem) {
    ctx->setFillColor(kRedCColor);
    ctx->fillRect(CRect(10, 10, 20, 15));
    EXPECT_EQ(inked(), CRect(10, 10, 20, 15));

    // A fill and a frame of the same inclusive-corner rectangle cover the box exactly.
    ctx->setFillColor(kWhiteCColor);
    ctx->fillRect(CRect(40, 40, 49, 49));
    ctx->setFrameColor(kBlackCColor);
    ctx->drawRect(CRect(40, 40, 49, 49));
    EXPECT_EQ(inked(CRect(30, 30, 70, 70)), CRect(40, 40, 50, 50));
    for (const CPoint p : {CPoint(40, 40), CPoint(49, 40), CPoint(40, 49), CPoint(49, 49),
                           CPoint(45, 40), CPoint(49, 45)})
        EXPECT_TRUE(sameRgb(at(p.x, p.y), kBlackCColor)) << p.x << "," << p.y;
    EXPECT_TRUE(sameRgb(at(41, 41), kWhiteCColor));
    EXPECT_TRUE(sameRgb(at(48, 48), kWhiteCColor));
}

TEST_F(Drawing, ClipLimitsEveryOperationAndFollowsTheOffset) {
    ctx->setOffset(CPoint(20, 10));
    ctx->setClipRect(CRect(0, 0, 30, 20)); // (20, 10)-(50, 30) on the surface
    ctx->setFillColor(kRedCColor);
    ctx->fillRect(CRect(-50, -50, 300, 300));
    EXPECT_EQ(ctx->getClipRect(), CRect(0, 0, 30, 20));
    EXPECT_TRUE(sameRgb(at(0, 0), kRedCColor)); // read in the same coordinates
    ctx->setOffset(CPoint());
    EXPECT_EQ(inked(), CRect(20, 10, 50, 30));
    ctx->setFrameColor(kWhiteCColor);
    ctx->setLineWidth(5);
    ctx->moveTo(CPoint(0, 100));
    ctx->lineTo(CPoint(199, 100));
    ctx->setFontColor(kWhiteCColor);
    ctx->drawString("clipped away", CRect(0, 60, 200, 120));
    const CPoint across[] = {CPoint(-20, 5), CPoint(60, 15), CPoint(-20, 40)};
    ctx->polyLine(across, 3); // width 5, through the clip and beyond it
    EXPECT_EQ(inked(), CRect(20, 10, 50, 30));
    EXPECT_TRUE(sameRgb(at(40, 13), kWhiteCColor)); // inside the clip it draws

    ctx->resetClipRect();
    ctx->fillRect(CRect(0, 0, 1, 1));
    EXPECT_TRUE(sameRgb(at(0, 0), kRedCColor));
}

// Each width covers exactly that many rows (columns), centred on the line, with no partly
// covered pixels along a straight line.
TEST_F(Drawing, LinesOfEachWidthCoverWholePixels) {
    ctx->setFrameColor(kInk);
    for (int w = 1; w <= 5; ++w) {
        const int y = 12 + 20 * (w - 1);
        ctx->setLineWidth(w);
        ctx->moveTo(CPoint(10, y));
        ctx->lineTo(CPoint(60, y));
        const int x = 100 + 18 * (w - 1);
        ctx->moveTo(CPoint(x, 5));
        ctx->lineTo(CPoint(x, 40));
        const int top = y - w / 2;
        EXPECT_EQ(inked(CRect(0, y - 8, 90, y + 9)), CRect(10, top, 61, top + w)) << "width " << w;
        EXPECT_EQ(inked(CRect(x - 8, 0, x + 9, 60)), CRect(x - w / 2, 5, x - w / 2 + w, 41))
            << "width " << w;
        for (int row = top; row < top + w; ++row)
            EXPECT_TRUE(sameRgb(at(30, row), kInk)) << "width " << w << " row " << row;
    }
    ctx->setLineWidth(9);
    EXPECT_EQ(ctx->getLineWidth(), 5);
}

TEST_F(Drawing, PolylineJoinsItsPointsAndNeedsTwo) {
    ctx->setFrameColor(kInk);
    ctx->setLineWidth(1);
    const CPoint one[] = {CPoint(5, 5)};
    ctx->polyLine(one, 1);
    ctx->polyLine(nullptr, 3);
    EXPECT_EQ(inked(), CRect());
    const CPoint path[] = {CPoint(20, 20), CPoint(80, 20), CPoint(80, 70)};
    ctx->polyLine(path, 3);
    EXPECT_TRUE(sameRgb(at(50, 20), kInk));
    EXPECT_TRUE(sameRgb(at(80, 45), kInk));
    EXPECT_TRUE(isBack(50, 45));
    ctx->setLineWidth(5);
    const CPoint thick[] = {CPoint(120, 60), CPoint(180, 60)};
    ctx->polyLine(thick, 2);
    EXPECT_TRUE(sameRgb(at(150, 58), kInk));
    EXPECT_TRUE(sameRgb(at(150, 62), kInk));
    EXPECT_TRUE(isBack(150, 64));
}

// Straight polylines of each width cover whole rows, centred as lines are; slanted ones are
// antialiased; and a half-transparent polyline blends each pixel once, joints included.
TEST_F(Drawing, PolylinesCoverWholePixelsAntialiasSlantsAndBlendOnce) {
    ctx->setFrameColor(kInk);
    for (int w = 1; w <= 5; ++w) {
        const int y = 12 + 20 * (w - 1);
        ctx->setLineWidth(w);
        const CPoint flat[] = {CPoint(10, y), CPoint(40, y), CPoint(60, y)};
        ctx->polyLine(flat, 3);
        const int top = y - w / 2;
        const CRect band = inked(CRect(15, y - 8, 55, y + 9));
        EXPECT_EQ(band, CRect(15, top, 55, top + w)) << "width " << w;
        for (int row = top; row < top + w; ++row)
            EXPECT_TRUE(sameRgb(at(30, row), kInk)) << "width " << w << " row " << row;
    }

    ctx->setLineWidth(3);
    const CPoint slant[] = {CPoint(100, 10), CPoint(130, 25)};
    ctx->polyLine(slant, 2);
    int partial = 0;
    for (int y = 5; y < 32; ++y) {
        const CColor c = at(115, y);
        if (!sameRgb(c, kInk) && !sameRgb(c, kBack)) ++partial;
    }
    EXPECT_GE(partial, 2); // both edges of the slanted stroke are soft

    const CColor glass{250, 240, 230, 128};
    ctx->setFrameColor(glass);
    ctx->setLineWidth(1);
    const CPoint bend[] = {CPoint(150, 60), CPoint(190, 60), CPoint(190, 100), CPoint(190, 100)};
    ctx->polyLine(bend, 4);
    const CColor once = at(170, 60);
    EXPECT_FALSE(sameRgb(once, kBack));
    EXPECT_FALSE(sameRgb(once, kInk));
    EXPECT_TRUE(sameRgb(at(190, 60), once)); // the joint
    EXPECT_TRUE(sameRgb(at(190, 80), once));
    EXPECT_TRUE(sameRgb(at(190, 100), once)); // the end, after a repeated point

    ctx->setFrameColor(kInk);
    const CPoint far[] = {CPoint(-2'000'000'000, 110), CPoint(2'000'000'000, 110)};
    ctx->polyLine(far, 2);
    EXPECT_TRUE(sameRgb(at(0, 110), kInk));
    EXPECT_TRUE(sameRgb(at(199, 110), kInk));
    EXPECT_TRUE(isBack(100, 111));
}

// Strokes layered in one sweep look as the same strokes drawn one after another: even and
// odd widths keep their half-pixel placement, slants and bends included, half-transparent
// passes blend over the ones below, and the last point becomes the pen.
TEST_F(Drawing, LayeredPolylineMatchesItsPassesDrawnInTurn) {
    const CPoint path[] = {CPoint(10, 20),  CPoint(50, 24),  CPoint(90, 40),
                           CPoint(120, 80), CPoint(180, 90), CPoint(185, 110)};
    const CLinePass passes[] = {{5, {40, 60, 80, 255}},
                                {4, {90, 110, 130, 255}},
                                {3, {140, 160, 180, 200}},
                                {2, {190, 200, 210, 255}},
                                {1, {250, 250, 250, 128}}};
    auto* single = new COffscreenContext(nullptr, 200, 120, kBack);
    for (const CLinePass& pass : passes) {
        single->setLineWidth(pass.width);
        single->setFrameColor(pass.colour);
        single->polyLine(path, 6);
    }
    ctx->layeredPolyLine(path, 6, passes, 5);
    for (CDrawContext* c : {static_cast<CDrawContext*>(ctx), static_cast<CDrawContext*>(single)}) {
        c->setFrameColor(kInk);
        c->lineTo(CPoint(185, 119)); // from the pen the polyline left
    }
    int differ = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x) {
            const CColor want = single->getPoint(CPoint(x, y));
            EXPECT_TRUE(sameRgb(at(x, y), want, 40)) << x << ", " << y;
            if (!sameRgb(at(x, y), want, 2)) ++differ;
        }
    EXPECT_LT(differ, 40); // only a few pixels at the joints differ at all
    single->forget();

    const int before = static_cast<int>(inked().width());
    ctx->layeredPolyLine(path, 1, passes, 5);
    ctx->layeredPolyLine(path, 6, nullptr, 5);
    ctx->layeredPolyLine(path, 6, passes, 0);
    EXPECT_EQ(inked().width(), before);
}

// A pass may take one colour per segment; a repeated point hands its colour to the segment that
// leaves it.
TEST_F(Drawing, LayeredPolylinePassesMayColourEachSegment) {
    const CColor red{200, 30, 30, 255};
    const CColor green{30, 200, 30, 255};
    const CColor blue{30, 30, 200, 255};
    const CColor colours[] = {red, green, blue};
    const CPoint path[] = {CPoint(20, 20), CPoint(20, 20), CPoint(100, 20), CPoint(100, 80)};
    const CLinePass passes[] = {{3, kInk}, {1, kInk, colours}};
    ctx->layeredPolyLine(path, 4, passes, 2);
    EXPECT_TRUE(sameRgb(at(60, 20), green));
    EXPECT_TRUE(sameRgb(at(100, 50), blue));
    EXPECT_TRUE(sameRgb(at(60, 19), kInk)); // the wider pass below, in its one colour
}

TEST_F(Drawing, TextIsPlacedByAlignmentCentredVerticallyAndClippedToItsRectangle) {
    ctx->setFontColor(kInk);
    ctx->setFont(kNormalFont, 12, kNormalFace);
    const CRect band(20, 10, 180, 30);
    struct Case {
        int align;
        int minLeft, maxLeft, minRight, maxRight;
    };
    const int width = ctx->getStringWidth("Cutoff");
    ASSERT_GT(width, 20);
    for (const Case c : {Case{kLeftText, 20, 22, 20, 20 + width + 1},
                         Case{kCenterText, 100 - width / 2 - 2, 100 - width / 2 + 2,
                              100 + width / 2 - 2, 100 + width / 2 + 2},
                         Case{kRightText, 180 - width - 1, 180 - width + 2, 178, 180}}) {
        ctx->setFillColor(kBack);
        ctx->fillRect(CRect(0, 0, 200, 120));
        ctx->drawString("Cutoff", band, false, c.align);
        const CRect ink = inked();
        ASSERT_FALSE(ink.isEmpty()) << c.align;
        EXPECT_GE(ink.left, c.minLeft) << c.align;
        EXPECT_LE(ink.left, c.maxLeft) << c.align;
        EXPECT_GE(ink.right, c.minRight) << c.align;
        EXPECT_LE(ink.right, c.maxRight) << c.align;
        EXPECT_GE(ink.top, band.top);
        EXPECT_LE(ink.bottom, band.bottom);
        // Capital letters without descenders sit around the middle of the band.
        EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 20.0, 2.5) << c.align;
    }

    // A text wider than its rectangle is cut at the rectangle's edges.
    ctx->setFillColor(kBack);
    ctx->fillRect(CRect(0, 0, 200, 120));
    const CRect small(30, 50, 70, 66);
    ctx->drawString("a rather long module name", small, false, kLeftText);
    const CRect ink = inked();
    EXPECT_GE(ink.left, small.left);
    EXPECT_EQ(ink.right, small.right);
    EXPECT_GE(ink.top, small.top);
    EXPECT_LE(ink.bottom, small.bottom);
}

TEST_F(Drawing, TextFacesSizesAndFallbacks) {
    ctx->setFontColor(kInk);
    auto inkOf = [&](int font, int size, int style, const char* text) {
        ctx->setFillColor(kBack);
        ctx->fillRect(CRect(0, 0, 200, 120));
        ctx->setFont(font, size, style);
        ctx->drawString(text, CRect(0, 0, 200, 120), false, kLeftText);
        int n = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 200; ++x)
                n += isBack(x, y) ? 0 : 1;
        return n;
    };
    const int regular = inkOf(kNormalFont, 12, kNormalFace, "HHHH");
    EXPECT_GT(regular, 40);
    EXPECT_GT(inkOf(kNormalFont, 12, kBoldFace, "HHHH"), regular);
    EXPECT_GT(inkOf(kNormalFont, 24, kNormalFace, "HHHH"), 2 * regular);
    // A font id that is not a standard one still draws, in the same face.
    EXPECT_GT(inkOf(99, 0, kNormalFace, "HHHH"), 0);
    EXPECT_EQ(ctx->getFontSize(), 12);
    ctx->setFont(kNormalFontSmall);
    EXPECT_EQ(ctx->getFontSize(), 11);
    // UTF-8 texts; a byte that starts no valid sequence is a Latin-1 letter and does not stop
    // the drawing.
    EXPECT_GT(inkOf(kNormalFont, 12, 0, "caf\xe9"), inkOf(kNormalFont, 12, 0, "caf"));
    EXPECT_EQ(inkOf(kNormalFont, 12, 0, "caf\xc3\xa9"), inkOf(kNormalFont, 12, 0, "caf\xe9"));
    EXPECT_EQ(ctx->getStringWidth("Z\xc3\xbcrich \xe2\x82\xac"),
              ctx->getStringWidth("Z\xfcrich \xe2\x82\xac"));
    EXPECT_EQ(inkOf(kNormalFont, 12, 0, ""), 0);
    ctx->drawString(nullptr, CRect(0, 0, 200, 120));

    // A text without a terminator is read no further than 1023 characters.
    std::string unterminated(4096, 'x');
    std::string bounded(1023, 'x');
    EXPECT_EQ(ctx->getStringWidth(unterminated.c_str()), ctx->getStringWidth(bounded.c_str()));
}

TEST_F(Drawing, OpaqueTextFillsItsRectangleFirst) {
    ctx->setFillColor(kWhiteCColor);
    ctx->setFontColor(kBlackCColor);
    ctx->drawString("x", CRect(10, 10, 60, 30), true, kCenterText);
    EXPECT_TRUE(sameRgb(at(11, 11), kWhiteCColor));
    EXPECT_TRUE(sameRgb(at(59, 29), kWhiteCColor));
    EXPECT_TRUE(isBack(60, 30));
}

// Frames of a colour-coded strip: the offset picks the frame, the transparent colour leaves
// the ring out without any blended edge, and nothing outside the strip is read.
TEST_F(Drawing, FilmStripFramesAreSelectedByOffsetAndKeyedWithoutFringe) {
    CBitmap* strip = gui_test::makeStrip(4, 10, 8);
    ASSERT_TRUE(strip->isLoaded());
    EXPECT_EQ(strip->getWidth(), 10);
    EXPECT_EQ(strip->getHeight(), 32);
    for (int f = 0; f < 4; ++f) {
        const CRect dest(20 * f, 0, 20 * f + 10, 8);
        strip->drawTransparent(ctx, dest, CPoint(0, 8 * f));
        EXPECT_TRUE(sameRgb(at(20 * f + 5, 4), gui_test::frameColor(f))) << f;
        EXPECT_TRUE(sameRgb(at(20 * f + 1, 1), gui_test::frameColor(f))) << f;
        EXPECT_TRUE(isBack(20 * f, 0)) << f;
        EXPECT_TRUE(isBack(20 * f + 9, 7)) << f;
        EXPECT_TRUE(isBack(20 * f + 5, 7)) << f;
    }
    // Drawn opaque, the ring is green.
    strip->draw(ctx, CRect(0, 20, 10, 28), CPoint(0, 16));
    EXPECT_TRUE(sameRgb(at(0, 20), kGreenCColor));
    EXPECT_TRUE(sameRgb(at(5, 24), gui_test::frameColor(2)));

    // The key matches on red, green and blue whatever the alpha given with it.
    strip->setTransparentColor(CColor{0, 255, 0, 0});
    strip->drawTransparent(ctx, CRect(40, 20, 50, 28), CPoint(0, 8));
    EXPECT_TRUE(isBack(40, 20));
    EXPECT_TRUE(sameRgb(at(45, 24), gui_test::frameColor(1)));

    // Past the last frame, or before the first, nothing is drawn; half a frame draws half.
    const CRect before = inked();
    strip->draw(ctx, CRect(100, 50, 110, 58), CPoint(0, 32));
    strip->draw(ctx, CRect(100, 50, 110, 58), CPoint(0, 320000));
    strip->draw(ctx, CRect(100, 50, 110, 58), CPoint(-40, -40));
    strip->drawTransparent(ctx, CRect(100, 50, 110, 58), CPoint(0, 40));
    EXPECT_EQ(inked(), before);
    strip->draw(ctx, CRect(100, 50, 110, 58), CPoint(0, 28));
    EXPECT_EQ(inked(CRect(90, 40, 130, 70)), CRect(100, 50, 110, 54));
    strip->forget();
}

TEST_F(Drawing, AlphaBlendMixesWithWhatIsBelow) {
    CBitmap* white = gui_test::makeSolid(20, 20, kWhiteCColor);
    ctx->setFillColor(kBlackCColor);
    ctx->fillRect(CRect(0, 0, 200, 120));
    white->drawAlphaBlend(ctx, CRect(0, 0, 20, 20), CPoint(), 128);
    EXPECT_TRUE(sameRgb(at(10, 10), CColor{128, 128, 128, 255}, 1));
    white->drawAlphaBlend(ctx, CRect(30, 0, 50, 20), CPoint(), 0);
    EXPECT_TRUE(sameRgb(at(40, 10), kBlackCColor));
    white->drawAlphaBlend(ctx, CRect(60, 0, 80, 20), CPoint(), 255);
    EXPECT_TRUE(sameRgb(at(70, 10), kWhiteCColor));
    white->forget();

    // A picture's own alpha is honoured by draw.
    CBitmap* halfRed = gui_test::makeSolid(10, 10, CColor{255, 0, 0, 128});
    ctx->setFillColor(kWhiteCColor);
    ctx->fillRect(CRect(100, 0, 110, 10));
    halfRed->draw(ctx, CRect(100, 0, 110, 10));
    EXPECT_TRUE(sameRgb(at(105, 5), CColor{255, 127, 127, 255}, 2));
    halfRed->forget();
}

TEST_F(Drawing, OffscreenCopiesTheAskedPartOnly) {
    auto* source = new COffscreenContext(nullptr, 40, 40, kBlackCColor);
    const CColor q[] = {kRedCColor, kGreenCColor, kBlueCColor, kYellowCColor};
    for (int i = 0; i < 4; ++i) {
        source->setFillColor(q[i]);
        source->fillRect(CRect(20 * (i % 2), 20 * (i / 2), 20 * (i % 2) + 20, 20 * (i / 2) + 20));
    }
    EXPECT_EQ(source->getWidth(), 40);
    // A 10 x 10 piece from the middle: one pixel row and column of each quadrant meet there.
    source->copyFrom(ctx, CRect(100, 50, 110, 60), CPoint(15, 15));
    EXPECT_EQ(inked(), CRect(100, 50, 110, 60));
    EXPECT_TRUE(sameRgb(at(100, 50), kRedCColor));
    EXPECT_TRUE(sameRgb(at(109, 50), kGreenCColor));
    EXPECT_TRUE(sameRgb(at(100, 59), kBlueCColor));
    EXPECT_TRUE(sameRgb(at(109, 59), kYellowCColor));
    // A piece reaching past the source's edge copies what exists.
    source->copyFrom(ctx, CRect(10, 10, 30, 30), CPoint(30, 30));
    EXPECT_EQ(inked(CRect(0, 0, 60, 45)), CRect(10, 10, 20, 20));
    // Through the destination's offset and clip.
    ctx->setOffset(CPoint(150, 80));
    ctx->setClipRect(CRect(0, 0, 5, 5));
    source->copyFrom(ctx, CRect(0, 0, 20, 20), CPoint(0, 0));
    ctx->setOffset(CPoint());
    ctx->resetClipRect();
    EXPECT_EQ(inked(CRect(140, 70, 200, 120)), CRect(150, 80, 155, 85));
    source->forget();
}

TEST(Bitmap, DecodesPngDataAndRefusesWhatIsNot) {
    TempDir dir;
    auto* art = new COffscreenContext(nullptr, 6, 4, kBlueCColor);
    art->setFillColor(kRedCColor);
    art->fillRect(CRect(0, 0, 3, 4));
    ASSERT_TRUE(art->writePng((dir / "art.png").c_str()));
    art->forget();
    const std::string png = readFile(dir / "art.png");
    ASSERT_FALSE(png.empty());

    auto* bitmap = new CBitmap(reinterpret_cast<const unsigned char*>(png.data()), png.size());
    ASSERT_TRUE(bitmap->isLoaded());
    EXPECT_EQ(bitmap->getWidth(), 6);
    EXPECT_EQ(bitmap->getHeight(), 4);
    auto* ctx = new COffscreenContext(nullptr, 6, 4, kBlackCColor);
    bitmap->draw(ctx, CRect(0, 0, 6, 4));
    EXPECT_TRUE(sameRgb(ctx->getPoint(CPoint(1, 1)), kRedCColor));
    EXPECT_TRUE(sameRgb(ctx->getPoint(CPoint(4, 1)), kBlueCColor));
    bitmap->forget();

    // Cut short, garbage, empty: an empty bitmap that draws nothing.
    for (const std::string& bad :
         {png.substr(0, png.size() / 2), std::string("not a png"), std::string()}) {
        auto* b = new CBitmap(reinterpret_cast<const unsigned char*>(bad.data()), bad.size());
        EXPECT_FALSE(b->isLoaded());
        EXPECT_EQ(b->getWidth(), 0);
        b->draw(ctx, CRect(0, 0, 6, 4));
        b->drawTransparent(ctx, CRect(0, 0, 6, 4));
        b->drawAlphaBlend(ctx, CRect(0, 0, 6, 4));
        b->forget();
    }
    EXPECT_TRUE(sameRgb(ctx->getPoint(CPoint(1, 1)), kRedCColor));
    ctx->forget();
}

TEST(Bitmap, AnIdWithoutResourceDrawsNothing) {
    auto* bitmap = new CBitmap(-12345);
    EXPECT_FALSE(bitmap->isLoaded());
    EXPECT_EQ(bitmap->getResourceId(), -12345);
    auto* ctx = new COffscreenContext(nullptr, 8, 8, kBack);
    bitmap->draw(ctx, CRect(0, 0, 8, 8));
    bitmap->drawTransparent(ctx, CRect(0, 0, 8, 8), CPoint(0, 64));
    EXPECT_TRUE(sameRgb(ctx->getPoint(CPoint(3, 3)), kBack));
    ctx->forget();
    bitmap->forget();
}

TEST(Bitmap, ReferenceCountingDeletesWithTheLastForget) {
    static int deleted = 0;
    struct Counted : CBitmap {
        Counted() : CBitmap(1, 1, &gui_test::kKey) {}
        ~Counted() override { ++deleted; }
    };
    auto* b = new Counted;
    b->remember();
    EXPECT_EQ(b->getNbReference(), 2);
    b->forget();
    EXPECT_EQ(deleted, 0);
    b->forget();
    EXPECT_EQ(deleted, 1);
}

} // namespace

TEST(Utf8, ValidSequencesAreKeptAndEveryOtherByteIsLatin1) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"ASCII", "Pad 1", "Pad 1"},
        {"two bytes", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"three bytes", "\xe2\x82\xac", "\xe2\x82\xac"},
        {"four bytes", "\xf0\x9f\x8e\xb9", "\xf0\x9f\x8e\xb9"},
        {"Latin-1 letter", "caf\xe9", "caf\xc3\xa9"},
        {"stray continuation", "\xa9", "\xc2\xa9"},
        {"overlong", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
        {"surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
        {"cut at the end", "ab\xe2\x82", "ab\xc3\xa2\xc2\x82"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tw::gui::displayUtf8(c.bytes.c_str(), 1023), c.shown) << c.what;
    EXPECT_EQ(tw::gui::displayUtf8("\xc3\xa9\xc3\xa9", 3), "\xc3\xa9\xc3\x83") << "the limit";

    const std::string mixed = "a\xc3\xa9\xe2\x82\xac\xe9z";
    std::vector<std::size_t> forward{0};
    while (forward.back() < mixed.size())
        forward.push_back(tw::gui::nextCharacter(mixed, forward.back()));
    EXPECT_EQ(forward, (std::vector<std::size_t>{0, 1, 3, 6, 7, 8}));
    std::vector<std::size_t> back{mixed.size()};
    while (back.back() > 0)
        back.push_back(tw::gui::previousCharacter(mixed, back.back()));
    EXPECT_EQ(back, (std::vector<std::size_t>{8, 7, 6, 3, 1, 0}));
}
