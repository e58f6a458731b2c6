#pragma once

#include <algorithm>

namespace murmel {

// Desktop geometry in points. Screen and window rectangles use the desktop's
// coordinates with the origin at the bottom left of the menu-bar screen and y
// growing upwards; a rectangle inside a window has its origin at the window's
// bottom left. Backends convert to their own system at the edge.
struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point origin, Size size) : origin(origin), size(size) {}
    constexpr Rect(double x, double y, double width, double height)
        : origin{x, y}, size{width, height} {}

    bool operator==(const Rect&) const = default;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }

    // No area: zero or negative width or height.
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // True when the two rectangles share an area; rectangles that only touch
    // along an edge, and empty ones, do not intersect.
    bool intersects(const Rect& other) const {
        if (isEmpty() || other.isEmpty()) {
            return false;
        }
        return std::max(minX(), other.minX()) < std::min(maxX(), other.maxX()) &&
               std::max(minY(), other.minY()) < std::min(maxY(), other.maxY());
    }
};

}  // namespace murmel
