/*
 * Gives points, sizes and rectangles a PrintTo that GoogleTest finds by argument-dependent lookup,
 * so these functions must stay in the namespace of the types they print.
 */
#pragma once

#include <ostream>

#include "platform/Geometry.h"

// Readable geometry in GoogleTest messages.
namespace murmel {

inline void PrintTo(const Point& point, std::ostream* os) {
    *os << "(" << point.x << ", " << point.y << ")";
}

inline void PrintTo(const Size& size, std::ostream* os) {
    *os << size.width << " x " << size.height;
}

inline void PrintTo(const Rect& rect, std::ostream* os) {
    *os << "Rect(" << rect.minX() << ", " << rect.minY() << ", " << rect.width() << " x "
        << rect.height() << ")";
}

}  // namespace murmel
