#include "platform/gui/draw_context.h"

#include "platform/gui/frame.h"
#include "platform/gui/surface_impl.h"
#include "platform/gui/utf8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <emmintrin.h>

namespace {

constexpr std::size_t kMaxText = 1023;

int defaultFontSize(int font) {
    static constexpr std::array<int, kNumStandardFonts> sizes{12, 18, 14, 12, 11, 10, 9, 13};
    return font >= 0 && font < kNumStandardFonts ? sizes[static_cast<std::size_t>(font)] : 12;
}

void setSourceColor(cairo_t* cr, const CColor& c) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// Pixel centres for odd widths, pixel edges for even ones, so a line covers whole pixels.
double penShift(int width) {
    return width % 2 == 1 ? 0.5 : 0.0;
}

// Polylines are drawn here rather than by cairo: a cairo stroke of a short antialiased path
// costs microseconds of setup and rasterisation, and the patch cords draw more than a thousand
// of them a frame. The round-capped, round-joined stroke is the set of points within half the
// width of the path; a pixel is covered by the part of a one-pixel box around its centre that
// lies inside, taken as (half width + 0.5 - distance of the centre) limited to 0..1. That is
// exact along straight edges, so horizontal and vertical lines cover whole pixels as cairo's do.
struct LinePoint {
    double x;
    double y;
    std::size_t index = 0; // of the point given, repeats counted
};

// Blends colour (straight alpha) at coverage 0..255 over a premultiplied pixel. An opaque
// colour mixes two channels at a time.
inline std::uint32_t blendPixel(std::uint32_t dst, const CColor& c, std::uint32_t solid,
                                unsigned coverage) {
    if (c.alpha == 255) {
        const auto div255 = [](std::uint32_t v) {
            return ((v + 0x00800080U + ((v >> 8) & 0x00FF00FFU)) >> 8) & 0x00FF00FFU;
        };
        const unsigned keep = 255 - coverage;
        const std::uint32_t rb = (solid & 0x00FF00FFU) * coverage + (dst & 0x00FF00FFU) * keep;
        const std::uint32_t ag =
            ((solid >> 8) & 0x00FF00FFU) * coverage + ((dst >> 8) & 0x00FF00FFU) * keep;
        return div255(rb) | div255(ag) << 8;
    }
    const unsigned a = c.alpha * coverage / 255;
    const unsigned keep = 255 - a;
    const auto mix = [&](unsigned src, int shift) {
        const unsigned d = (dst >> shift) & 255U;
        return ((src * a + d * keep + 127) / 255) << shift;
    };
    return mix(255, 24) | mix(c.red, 16) | mix(c.green, 8) | mix(c.blue, 0);
}

struct Span {
    double from;
    double to;
};

// Where the rows cut the points within reach of the segment a-b, of its end b and, when
// withStart, of its start a: the band along the segment and the discs at its ends (taken
// whole across, which costs a few pixels at the discs' tops and saves a root per row).
class SegmentRows {
public:
    SegmentRows(const LinePoint& a, const LinePoint& b, double reach, bool withStart)
        : a_(a), b_(b), reach_(reach), withStart_(withStart), dx_(b.x - a.x), dy_(b.y - a.y),
          length2_(dx_ * dx_ + dy_ * dy_) {
        if (dy_ != 0.0) {
            slope_ = dx_ / dy_;
            half_ = reach * std::sqrt(length2_) / std::abs(dy_);
        }
        if (dx_ != 0.0) inverseDx_ = 1.0 / dx_;
    }

    // Surface x range of the row whose pixel centres lie at py below a; empty when from > to.
    Span at(double py) const {
        Span span{1.0e300, -1.0e300};
        const auto unite = [&span](double from, double to) {
            span.from = std::min(span.from, from);
            span.to = std::max(span.to, to);
        };
        if (std::abs(py + a_.y - b_.y) < reach_) unite(b_.x - reach_, b_.x + reach_);
        if (withStart_ && std::abs(py) < reach_) unite(a_.x - reach_, a_.x + reach_);
        if (length2_ == 0.0) return span;
        // Band: |px dy - py dx| < reach x length, and 0 <= px dx + py dy <= length2.
        double from = -1.0e300;
        double to = 1.0e300;
        if (dy_ != 0.0) {
            from = py * slope_ - half_;
            to = py * slope_ + half_;
        } else if (std::abs(py) >= reach_) {
            return span;
        }
        if (dx_ != 0.0) {
            const double t0 = -py * dy_ * inverseDx_;
            const double t1 = (length2_ - py * dy_) * inverseDx_;
            from = std::max(from, std::min(t0, t1));
            to = std::min(to, std::max(t0, t1));
        } else if (py * dy_ < 0.0 || py * dy_ > length2_) {
            return span;
        }
        if (from <= to) unite(a_.x + from, a_.x + to);
        return span;
    }

private:
    LinePoint a_;
    LinePoint b_;
    double reach_;
    bool withStart_;
    double dx_;
    double dy_;
    double length2_;
    double slope_ = 0.0;
    double half_ = 0.0;
    double inverseDx_ = 0.0;
};

// A pixel position limited to low..high before it becomes an integer, so far-away points
// cannot overflow.
int clampedPixel(double v, int low, int high) {
    return static_cast<int>(std::clamp(v, static_cast<double>(low), static_cast<double>(high)));
}

// One pass of a layered stroke as the sweep uses it.
struct SweepPass {
    double reach; // coverage is zero at this distance from the pass's own path
    bool shifted; // its path lies half a pixel off the first pass's (other parity of width)
    bool opaque;
    CColor colour;
    std::uint32_t solid;
    const CColor* segmentColours; // when set, each segment's own colour
};

std::uint32_t solidOf(const CColor& c) {
    return 0xFF000000U | static_cast<std::uint32_t>(c.red) << 16 |
           static_cast<std::uint32_t>(c.green) << 8 | c.blue;
}

constexpr int kMaxPasses = 8;

// The fixed terms of one segment of a stroke, as the sweep of a row uses them.
struct SegmentTerms {
    double dx;
    double dy;
    double length2;
    double inverseLength;
    double nx; // the next segment's direction (the last segment: none)
    double ny;
    double shift;
    double shiftedAlong;
    double shiftedAcross;
    bool first;
    bool last;
    bool anyShifted;
};

// Four pixels at a time: four doubles, and the four pixels' channels as sixteen 16-bit lanes.
using Doubles = double __attribute__((vector_size(32)));
using Masks = std::int64_t __attribute__((vector_size(32)));
using Ints = std::int32_t __attribute__((vector_size(16)));
using Shorts = std::uint16_t __attribute__((vector_size(32)));
using Words = std::uint32_t __attribute__((vector_size(16)));
using Words8 = std::uint32_t __attribute__((vector_size(32)));
using Shorts8 = std::uint16_t __attribute__((vector_size(16)));

// Four pixels as 16-bit channels: blue and red of each in the low half, green and alpha in the
// high half (each pixel's pairs in its own 32-bit lanes); and back.
[[gnu::always_inline]] inline void channelsOf(Words pixels, Shorts& channels) {
    const Words redBlue = pixels & 0x00FF00FFU;
    const Words alphaGreen = (pixels >> 8) & 0x00FF00FFU;
    channels = (Shorts)__builtin_shufflevector(redBlue, alphaGreen, 0, 1, 2, 3, 4, 5, 6, 7);
}

[[gnu::always_inline]] inline Words pixelsOf(const Shorts& channels) {
    const Words8 words = (Words8)channels;
    return __builtin_shufflevector(words, words, 0, 1, 2, 3) |
           __builtin_shufflevector(words, words, 4, 5, 6, 7) << 8;
}

bool hasVectorSweep() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Rows of pixel centres within reach of the segment from a: y from top to bottom, each from
// left to right, inside the clip.
struct SegmentBand {
    const SegmentRows& rows;
    double ax;
    double ay;
    int top;
    int bottom;
    CRect clip;
};

// The sweep of one segment's rows, four pixels at a time, when every pass is opaque: the same
// rows, distances and coverages as the pixel-by-pixel sweep below, in the same double
// arithmetic, and each pass blended over every pixel in order. A pass at coverage 0 leaves a
// pixel as it was and an opaque one at 255 puts its own colour, so blending them all gives what
// skipping the hidden and the uncovered ones gives; a pixel the segment does not draw is taken
// as far away (coverage 0). A coverage is limited to 0..255 after its rounding rather than
// before: the same values. Each pass's own colour (solid) is taken, the segment's when it has
// one per segment. Built for AVX2 alone (the processor is asked once; without it the pixel-by-pixel
// sweep draws); no multiply and add are fused (see the file's compile options).
__attribute__((target("avx2"))) void sweepSegmentOpaque(unsigned char* data, int stride,
                                                        const SegmentBand& band,
                                                        const SegmentTerms& s,
                                                        const SweepPass* passes, int passCount) {
    const Doubles zero{};
    const Doubles one = zero + 1.0;
    const Doubles far = zero + 1.0e6;
    const Masks magnitude = Masks{} + 0x7FFFFFFFFFFFFFFFLL;
    const Doubles lanes4 = {0.0, 1.0, 2.0, 3.0};
    const Doubles dx = zero + s.dx;
    const Doubles dy = zero + s.dy;
    const Doubles length2 = zero + s.length2;
    const Doubles inverseLength = zero + s.inverseLength;
    const Doubles shiftedAlong = zero + s.shiftedAlong;
    const Doubles shiftedAcross = zero + s.shiftedAcross;
    const Doubles shift = zero + s.shift;
    const Doubles nx = zero + s.nx;
    const Doubles ny = zero + s.ny;
    const bool first = s.first;
    const bool last = s.last;
    const bool anyShifted = s.anyShifted;
    const int count = std::min(passCount, kMaxPasses);
    std::array<Doubles, kMaxPasses> reach{};
    std::array<bool, kMaxPasses> usesShifted{};
    std::array<Shorts, kMaxPasses> colour{};
    for (int k = 0; k < count; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        reach[kk] = zero + passes[k].reach;
        usesShifted[kk] = passes[k].shifted;
        channelsOf(Words{} + passes[k].solid, colour[kk]);
    }
    const auto anyOf = [](const Masks& m) { return (m[0] | m[1] | m[2] | m[3]) != 0; };
    const auto root = [](Doubles& v) {
        for (int i = 0; i < 4; ++i)
            v[i] = std::sqrt(v[i]);
    };
    const CRect& clip = band.clip;
    for (int y = band.top; y <= band.bottom; ++y) {
        const double py = y + 0.5 - band.ay;
        const Span span = band.rows.at(py);
        if (span.from > span.to) continue;
        const int left = clampedPixel(std::ceil(span.from - 0.5), clip.left, clip.right);
        const int right = clampedPixel(std::floor(span.to - 0.5), clip.left - 1, clip.right - 1);
        if (left > right) continue;
        auto* row =
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        const Doubles pyv = zero + py;
        const Doubles pyDy = zero + py * s.dy;
        const Doubles pyDx = zero + py * s.dx;
        const Doubles pySquare = zero + py * py;
        const Doubles qyEnd = zero + (py - s.dy);
        const double px0 = left + 0.5 - band.ax;
        for (int x = left; x <= right; x += 4) {
            const int lanes = std::min(4, right - x + 1);
            const Doubles px = (zero + (px0 + (x - left))) + lanes4;
            const Doubles along = px * dx + pyDy;
            const Doubles across = px * dy - pyDx;
            const Masks before = along < zero;
            const Masks beyond = along >= length2;
            Doubles distance = (Doubles)((Masks)across & magnitude) * inverseLength;
            Masks drawn = ~Masks{};
            if (anyOf(before | beyond)) {
                // The caps and the outside of a bend: distances from the end points.
                Doubles fromStart = px * px + pySquare;
                root(fromStart);
                const Doubles qx = px - dx;
                Doubles fromEnd = qx * qx + qyEnd * qyEnd;
                root(fromEnd);
                distance = before ? fromStart : (beyond ? fromEnd : distance);
                if (!first) drawn &= ~before;
                if (!last) drawn &= ~(beyond & (qx * nx + qyEnd * ny >= zero));
                if (!anyOf(drawn)) continue; // other segments draw these four
            }
            Doubles shifted = distance;
            if (anyShifted) {
                const Doubles along1 = along + shiftedAlong;
                const Masks inside = (along1 >= zero) & (along1 <= length2);
                shifted = (Doubles)((Masks)(across + shiftedAcross) & magnitude) * inverseLength;
                if (anyOf(~inside)) {
                    const Doubles t = along1 > zero ? one : zero;
                    const Doubles qx = (px + shift) - t * dx;
                    const Doubles qy = (pyv + shift) - t * dy;
                    Doubles fromEnd = qx * qx + qy * qy;
                    root(fromEnd);
                    shifted = inside ? shifted : fromEnd;
                }
            }
            if (anyOf(~drawn)) {
                distance = drawn ? distance : far;
                shifted = drawn ? shifted : far;
            }
            Ints held{};
            if (lanes == 4) {
                __builtin_memcpy(&held, row + x, sizeof held);
            } else {
                for (int i = 0; i < lanes; ++i)
                    held[i] = static_cast<std::int32_t>(row[x + i]);
            }
            Shorts pixels;
            channelsOf((Words)held, pixels);
            for (int k = 0; k < count; ++k) {
                const auto kk = static_cast<std::size_t>(k);
                // Distances stay within a few pixels (or far), so the rounded value fits.
                const Doubles c = reach[kk] - (usesShifted[kk] ? shifted : distance);
                const Ints cover = __builtin_convertvector(c * 255.0 + 0.5, Ints);
                // Limited to 0..255 (a saturating pack to 16 bits, then the bounds), each
                // pixel's coverage in both halves of its 32-bit lanes, for both halves of the
                // channels.
                const __m128i packed = _mm_packs_epi32((__m128i)cover, (__m128i)cover);
                const __m128i limited =
                    _mm_min_epi16(_mm_max_epi16(packed, _mm_setzero_si128()), _mm_set1_epi16(255));
                const Shorts8 paired = (Shorts8)_mm_unpacklo_epi16(limited, limited);
                const Shorts lanes16 = __builtin_shufflevector(paired, paired, 0, 1, 2, 3, 4, 5, 6,
                                                               7, 0, 1, 2, 3, 4, 5, 6, 7);
                const Shorts v = colour[kk] * lanes16 + pixels * (255 - lanes16);
                pixels = (v + 128 + (v >> 8)) >> 8;
            }
            held = (Ints)pixelsOf(pixels);
            if (lanes == 4) {
                __builtin_memcpy(row + x, &held, sizeof held);
            } else {
                for (int i = 0; i < lanes; ++i)
                    row[x + i] = static_cast<std::uint32_t>(held[i]);
            }
        }
    }
}

// Each pixel near the path is drawn by one segment, so partly covered pixels at a joint are
// not blended twice: a segment draws the pixels whose projection falls on it (from its start,
// inclusive, to its end, exclusive), the first segment also those before its start (the start
// cap), the last also those beyond its end (the end cap); beyond an inner point, the pixels that
// also lie before the next segment (the outside of the bend) are drawn by the earlier segment
// at their distance from the point.
// All passes are drawn in one sweep: the path is that of the first pass; a pass whose path lies
// half a pixel off (by shift on both axes) takes its distance from the same segment moved by
// that much, so each pixel's distances are found once and the passes composited over it in order.
void strokePolyline(tw::gui::Surface& surface, const CRect& clip,
                    const std::vector<LinePoint>& path, const SweepPass* passes, int passCount,
                    double shift) {
    unsigned char* data = surface.data();
    if (data == nullptr || path.empty() || passCount <= 0) return;
    const int stride = surface.stride();
    // The band to sweep: within reach of any pass, a shifted one's reach grown by the shift.
    double reach = 0.0;
    bool anyShifted = false;
    for (int k = 0; k < passCount; ++k) {
        const SweepPass& pass = passes[k];
        anyShifted = anyShifted || pass.shifted;
        reach = std::max(reach, pass.reach + (pass.shifted ? std::abs(shift) * std::sqrt(2.0) : 0));
    }
    const std::size_t segments = path.size() > 1 ? path.size() - 1 : 1;
    std::array<SweepPass, kMaxPasses> own{};
    std::copy(passes, passes + passCount, own.begin());
    for (std::size_t i = 0; i < segments; ++i) {
        // A segment whose rows all lie outside the clip draws nothing.
        {
            const LinePoint& a = path[i];
            const LinePoint& b = path.size() > 1 ? path[i + 1] : a;
            if (std::max(a.y, b.y) + reach - 0.5 < clip.top ||
                std::min(a.y, b.y) - reach - 0.5 > clip.bottom - 1)
                continue;
        }
        for (int k = 0; k < passCount; ++k) {
            SweepPass& pass = own[static_cast<std::size_t>(k)];
            if (pass.segmentColours == nullptr) continue;
            pass.colour = pass.segmentColours[path[i].index];
            pass.opaque = pass.colour.alpha == 255;
            pass.solid = solidOf(pass.colour);
        }
        const LinePoint a = path[i];
        const LinePoint b = path.size() > 1 ? path[i + 1] : a;
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double length2 = dx * dx + dy * dy;
        const double length = std::sqrt(length2);
        const bool first = i == 0;
        const bool last = i + 1 == segments;
        const LinePoint next = last ? b : path[i + 2];
        const double nx = next.x - b.x;
        const double ny = next.y - b.y;
        const double inverseLength = length > 0.0 ? 1.0 / length : 0.0;
        // The shifted path's projection and signed distance differ by constants.
        const double shiftedAlong = shift * (dx + dy);
        const double shiftedAcross = shift * (dy - dx);
        const SegmentRows rows(a, b, reach, first);
        bool opaque = length2 > 0.0 && hasVectorSweep();
        for (int k = 0; k < passCount; ++k)
            opaque = opaque && own[static_cast<std::size_t>(k)].opaque;
        const SegmentTerms terms{dx,   dy,        length2,      inverseLength, nx,
                                 ny,   shift,     shiftedAlong, shiftedAcross, first,
                                 last, anyShifted};
        // Rows of pixel centres within reach of the segment, inside the clip.
        const int top =
            clampedPixel(std::ceil(std::min(a.y, b.y) - reach - 0.5), clip.top, clip.bottom);
        const int bottom = clampedPixel(std::floor(std::max(a.y, b.y) + reach - 0.5), clip.top - 1,
                                        clip.bottom - 1);
        if (opaque) {
            const SegmentBand band{rows, a.x, a.y, top, bottom, clip};
            sweepSegmentOpaque(data, stride, band, terms, own.data(), passCount);
            continue;
        }
        for (int y = top; y <= bottom; ++y) {
            const double py = y + 0.5 - a.y;
            const Span span = rows.at(py);
            if (span.from > span.to) continue;
            const int left = clampedPixel(std::ceil(span.from - 0.5), clip.left, clip.right);
            const int right =
                clampedPixel(std::floor(span.to - 0.5), clip.left - 1, clip.right - 1);
            if (left > right) continue;
            auto* row =
                reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            // Along the row the projection and the signed distance from the line grow by
            // fixed steps.
            double px = left + 0.5 - a.x;
            double along = px * dx + py * dy;
            double across = px * dy - py * dx;
            for (int x = left; x <= right; ++x, px += 1.0, along += dx, across += dy) {
                double distance;
                if (along < 0.0 || length2 == 0.0) {
                    if (!first) continue;
                    distance = std::sqrt(px * px + py * py);
                } else if (along >= length2) {
                    const double qx = px - dx;
                    const double qy = py - dy;
                    if (!last && qx * nx + qy * ny >= 0.0) continue;
                    distance = std::sqrt(qx * qx + qy * qy);
                } else {
                    distance = std::abs(across) * inverseLength;
                }
                if (distance >= reach) continue;
                // The shifted path's distance, from the nearest point of the same segment.
                double shiftedDistance = distance;
                if (anyShifted) {
                    const double along1 = along + shiftedAlong;
                    if (along1 >= 0.0 && along1 <= length2 && length2 > 0.0) {
                        shiftedDistance = std::abs(across + shiftedAcross) * inverseLength;
                    } else {
                        const double t = along1 <= 0.0 || length2 == 0.0 ? 0.0 : 1.0;
                        const double qx = px + shift - t * dx;
                        const double qy = py + shift - t * dy;
                        shiftedDistance = std::sqrt(qx * qx + qy * qy);
                    }
                }
                // The topmost pass covering the pixel whole hides everything below it.
                int from = passCount - 1;
                std::array<double, kMaxPasses> cover; // each set before it is read
                for (; from >= 0; --from) {
                    const SweepPass& pass = own[static_cast<std::size_t>(from)];
                    cover[static_cast<std::size_t>(from)] =
                        pass.reach - (pass.shifted ? shiftedDistance : distance);
                    if (cover[static_cast<std::size_t>(from)] >= 1.0 && pass.opaque) break;
                }
                std::uint32_t pixel = row[x];
                if (from >= 0) pixel = own[static_cast<std::size_t>(from)].solid;
                for (int k = from + 1; k < passCount; ++k) {
                    const double c = cover[static_cast<std::size_t>(k)];
                    if (c <= 0.0) continue;
                    const unsigned coverage =
                        c >= 1.0 ? 255U : static_cast<unsigned>(c * 255.0 + 0.5);
                    const SweepPass& pass = own[static_cast<std::size_t>(k)];
                    if (coverage != 0) pixel = blendPixel(pixel, pass.colour, pass.solid, coverage);
                }
                row[x] = pixel;
            }
        }
    }
    surface.markDirty();
}

} // namespace

CDrawContext::CDrawContext(tw::gui::Surface* surface, CFrame* frame)
    : surface_(surface), frame_(frame) {
    resetClipRect();
}

CDrawContext::~CDrawContext() = default;

void CDrawContext::applyClip() {
    cairo_t* cr = surface_->cr();
    cairo_rectangle(cr, clip_.left, clip_.top, clip_.width(), clip_.height());
    cairo_clip(cr);
}

void CDrawContext::setClipRect(const CRect& clip) {
    CRect c = clip;
    c.offset(offset_.x, offset_.y);
    c.bound(CRect(0, 0, surface_->width(), surface_->height()));
    if (c.isEmpty()) c = CRect(0, 0, 0, 0);
    clip_ = c;
}

void CDrawContext::getClipRect(CRect& clip) const {
    clip = clip_;
    clip.offset(-offset_.x, -offset_.y);
}

CRect CDrawContext::getClipRect() const {
    CRect r;
    getClipRect(r);
    return r;
}

void CDrawContext::resetClipRect() {
    clip_ = CRect(0, 0, surface_->width(), surface_->height());
}

void CDrawContext::setLineWidth(int width) {
    lineWidth_ = std::clamp(width, 1, 5);
}

void CDrawContext::moveTo(const CPoint& point) {
    pen_ = point;
}

void CDrawContext::lineTo(const CPoint& point) {
    cairo_t* cr = surface_->cr();
    if (cr != nullptr && !clip_.isEmpty()) {
        cairo_save(cr);
        applyClip();
        // Butt ends moved half a pixel outwards: both end pixels are covered, whatever the
        // width, and a straight line covers exactly width pixels across.
        const double dx = point.x - pen_.x;
        const double dy = point.y - pen_.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        const double ux = length > 0 ? dx / length * 0.5 : 0.5;
        const double uy = length > 0 ? dy / length * 0.5 : 0.0;
        // Across a straight line the pen sits on pixel centres for odd widths and on pixel
        // edges for even ones; along it, always on centres.
        const double sx = dx == 0 ? penShift(lineWidth_) : 0.5;
        const double sy = dy == 0 ? penShift(lineWidth_) : 0.5;
        cairo_move_to(cr, pen_.x + offset_.x + sx - ux, pen_.y + offset_.y + sy - uy);
        cairo_line_to(cr, point.x + offset_.x + sx + ux, point.y + offset_.y + sy + uy);
        cairo_set_line_width(cr, lineWidth_);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        setSourceColor(cr, frameColor_);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    pen_ = point;
}

void CDrawContext::polyLine(const CPoint* points, int count) {
    const CLinePass pass{lineWidth_, frameColor_};
    layeredPolyLine(points, count, &pass, 1);
}

void CDrawContext::layeredPolyLine(const CPoint* points, int count, const CLinePass* passes,
                                   int passCount) {
    if (points == nullptr || count < 2 || passes == nullptr || passCount <= 0 || !surface_->ok() ||
        clip_.isEmpty())
        return;
    passCount = std::min(passCount, kMaxPasses);
    std::array<SweepPass, kMaxPasses> sweep{};
    const int firstWidth = std::clamp(passes[0].width, 1, 5);
    for (int k = 0; k < passCount; ++k) {
        const int width = std::clamp(passes[k].width, 1, 5);
        const CColor& c = passes[k].colour;
        sweep[static_cast<std::size_t>(k)] = {
            width / 2.0 + 0.5, penShift(width) != penShift(firstWidth),
            c.alpha == 255,    c,
            solidOf(c),        passes[k].segmentColours};
    }
    const double s = penShift(firstWidth);
    // The points on the surface, repeats dropped: a segment of no length adds nothing but its
    // round caps, which its neighbours draw already.
    std::vector<LinePoint> path;
    path.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const LinePoint p{points[i].x + offset_.x + s, points[i].y + offset_.y + s,
                          static_cast<std::size_t>(i)};
        if (path.empty() || p.x != path.back().x || p.y != path.back().y)
            path.push_back(p);
        else if (i + 1 < count)
            path.back().index = p.index; // the segment that leaves the point gives its colour
    }
    // The other parity's points lie at the other shift: a pixel is off them by s - (0.5 - s).
    strokePolyline(*surface_, clip_, path, sweep.data(), passCount, 2.0 * s - 0.5);
    pen_ = points[count - 1];
}

void CDrawContext::drawRect(const CRect& rect) {
    cairo_t* cr = surface_->cr();
    if (cr == nullptr || clip_.isEmpty() || rect.left > rect.right || rect.top > rect.bottom)
        return;
    cairo_save(cr);
    applyClip();
    // A one-pixel frame through the pixels of both edges, whatever the line width asked.
    cairo_rectangle(cr, rect.left + offset_.x + 0.5, rect.top + offset_.y + 0.5, rect.width(),
                    rect.height());
    cairo_set_line_width(cr, 1.0);
    setSourceColor(cr, frameColor_);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void CDrawContext::fillRect(const CRect& rect) {
    cairo_t* cr = surface_->cr();
    CRect r = rect;
    r.offset(offset_.x, offset_.y);
    r.bound(clip_);
    if (cr == nullptr || r.isEmpty()) return;
    cairo_save(cr);
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    setSourceColor(cr, fillColor_);
    cairo_fill(cr);
    cairo_restore(cr);
}

void CDrawContext::setFont(int font, int size, int style) {
    font_ = font;
    fontSize_ = size > 0 ? size : defaultFontSize(font);
    fontStyle_ = style;
}

namespace {
void selectFont(cairo_t* cr, int size, int style) {
    // Every font id draws in the DejaVu face; cairo's font lookup falls back to another face
    // rather than to nothing when it is missing.
    cairo_select_font_face(
        cr, "DejaVu Sans",
        (style & kItalicFace) != 0 ? CAIRO_FONT_SLANT_OBLIQUE : CAIRO_FONT_SLANT_NORMAL,
        (style & kBoldFace) != 0 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}
} // namespace

int CDrawContext::getStringWidth(const char* text) {
    cairo_t* cr = surface_->cr();
    if (text == nullptr || cr == nullptr) return 0;
    const std::string utf8 = tw::gui::displayUtf8(text, kMaxText);
    cairo_save(cr);
    selectFont(cr, fontSize_, fontStyle_);
    cairo_text_extents_t te;
    cairo_text_extents(cr, utf8.c_str(), &te);
    cairo_restore(cr);
    return static_cast<int>(te.x_advance + 0.5);
}

void CDrawContext::drawString(const char* text, const CRect& rect, bool opaque, int hAlign) {
    cairo_t* cr = surface_->cr();
    if (text == nullptr || cr == nullptr) return;
    if (opaque) fillRect(rect);
    CRect box = rect;
    box.offset(offset_.x, offset_.y);
    CRect visible = box;
    visible.bound(clip_);
    if (visible.isEmpty()) return;
    const std::string utf8 = tw::gui::displayUtf8(text, kMaxText);
    if (utf8.empty()) return;

    cairo_save(cr);
    cairo_rectangle(cr, visible.left, visible.top, visible.width(), visible.height());
    cairo_clip(cr);
    selectFont(cr, fontSize_, fontStyle_);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, utf8.c_str(), &te);
    double x = box.left;
    if (hAlign == kCenterText)
        x = box.left + (box.width() - te.x_advance) / 2.0;
    else if (hAlign == kRightText)
        x = box.right - te.x_advance;
    // Whole pixels keep the glyphs as sharp as the hinting made them.
    x = static_cast<int>(x + (x < 0 ? -0.5 : 0.5));
    const double y = static_cast<int>(box.top + (box.height() - (fe.ascent + fe.descent)) / 2.0 +
                                      fe.ascent + 0.5);
    setSourceColor(cr, fontColor_);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, utf8.c_str());
    if ((fontStyle_ & kUnderlineFace) != 0) {
        cairo_rectangle(cr, x, y + 1, te.x_advance, 1);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

CColor CDrawContext::getPoint(const CPoint& point) const {
    const unsigned int p = surface_->pixel(point.x + offset_.x, point.y + offset_.y);
    return CColor{static_cast<unsigned char>((p >> 16) & 255),
                  static_cast<unsigned char>((p >> 8) & 255), static_cast<unsigned char>(p & 255),
                  static_cast<unsigned char>(p >> 24)};
}

void CDrawContext::getMouseLocation(CPoint& point) const {
    point = CPoint();
    if (frame_ == nullptr) return;
    frame_->getCurrentMouseLocation(point);
    point.offset(-offset_.x, -offset_.y);
}

int CDrawContext::getMouseButtons() const {
    return frame_ != nullptr ? frame_->getCurrentMouseButtons() : 0;
}

void CDrawContext::drawSurface(tw::gui::Surface& source, const CRect& dest, const CPoint& srcOffset,
                               int opacity) {
    cairo_t* cr = surface_->cr();
    if (cr == nullptr || !source.ok() || opacity <= 0) return;
    CRect d = dest;
    d.offset(offset_.x, offset_.y);
    // Where the whole source would land, so nothing outside it is read.
    const int originX = d.left - srcOffset.x;
    const int originY = d.top - srcOffset.y;
    CRect visible = d;
    visible.bound(CRect(originX, originY, originX + source.width(), originY + source.height()));
    visible.bound(clip_);
    if (visible.isEmpty()) return;
    cairo_save(cr);
    cairo_rectangle(cr, visible.left, visible.top, visible.width(), visible.height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, source.get(), originX, originY);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    if (opacity >= 255)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, opacity / 255.0);
    cairo_restore(cr);
}

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig, which cairo asks for the DejaVu face, loses a few hundred bytes of its pattern
// cache once per process; every test that draws text would report them. Only that library's
// allocations are left out of the leak report.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
