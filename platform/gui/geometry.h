// Integer pixel geometry of the GUI kit: points and rectangles. A rectangle is (left, top,
// right, bottom) with right and bottom exclusive; it is empty when left >= right or
// top >= bottom.
// Thread: any (plain values).
#pragma once

using CCoord = int;

struct CPoint {
    CCoord x = 0;
    CCoord y = 0;

    constexpr CPoint() = default;
    constexpr CPoint(CCoord x, CCoord y) : x(x), y(y) {}

    constexpr CPoint& offset(CCoord dx, CCoord dy) {
        x += dx;
        y += dy;
        return *this;
    }
    constexpr bool operator==(const CPoint&) const = default;
};

struct CRect {
    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(CCoord left, CCoord top, CCoord right, CCoord bottom)
        : left(left), top(top), right(right), bottom(bottom) {}

    constexpr CCoord width() const { return right - left; }
    constexpr CCoord height() const { return bottom - top; }
    constexpr CCoord getWidth() const { return width(); }
    constexpr CCoord getHeight() const { return height(); }
    constexpr void setWidth(CCoord w) { right = left + w; }
    constexpr void setHeight(CCoord h) { bottom = top + h; }
    constexpr CPoint getTopLeft() const { return {left, top}; }

    constexpr bool isEmpty() const { return left >= right || top >= bottom; }
    // Right and bottom are outside.
    constexpr bool pointInside(const CPoint& p) const {
        return p.x >= left && p.y >= top && p.x < right && p.y < bottom;
    }
    // True when the two share at least one pixel.
    constexpr bool rectOverlap(const CRect& r) const {
        return !isEmpty() && !r.isEmpty() && left < r.right && r.left < right && top < r.bottom &&
               r.top < bottom;
    }

    constexpr CRect& offset(CCoord dx, CCoord dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    // Moves the top-left corner to (x, y), keeping the size.
    constexpr CRect& moveTo(CCoord x, CCoord y) { return offset(x - left, y - top); }
    constexpr CRect& inset(CCoord dx, CCoord dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    // Intersection; an empty result keeps its (possibly inverted) edges, test it with isEmpty.
    constexpr CRect& bound(const CRect& r) {
        if (left < r.left) left = r.left;
        if (top < r.top) top = r.top;
        if (right > r.right) right = r.right;
        if (bottom > r.bottom) bottom = r.bottom;
        return *this;
    }
    // Smallest rectangle holding both; an empty side takes no part.
    constexpr CRect& unite(const CRect& r) {
        if (r.isEmpty()) return *this;
        if (isEmpty()) return *this = r;
        if (r.left < left) left = r.left;
        if (r.top < top) top = r.top;
        if (r.right > right) right = r.right;
        if (r.bottom > bottom) bottom = r.bottom;
        return *this;
    }
    constexpr bool operator==(const CRect&) const = default;
};
