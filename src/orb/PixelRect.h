#pragma once

#include <algorithm>

namespace murmel {

// A rectangle of whole pixels, rows top down: columns left … right − 1 and
// rows top … bottom − 1.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool operator==(const PixelRect&) const = default;

    bool isEmpty() const { return right <= left || bottom <= top; }
    int width() const { return isEmpty() ? 0 : right - left; }
    int height() const { return isEmpty() ? 0 : bottom - top; }

    // The smallest rectangle holding both; an empty one adds nothing.
    PixelRect united(const PixelRect& other) const {
        if (other.isEmpty()) {
            return *this;
        }
        if (isEmpty()) {
            return other;
        }
        return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                std::max(bottom, other.bottom)};
    }

    // The part that lies in both; empty when they do not meet.
    PixelRect intersected(const PixelRect& other) const {
        PixelRect result{std::max(left, other.left), std::max(top, other.top),
                         std::min(right, other.right), std::min(bottom, other.bottom)};
        return result.isEmpty() ? PixelRect{} : result;
    }

    // Grown by `margin` pixels on every side; an empty rectangle stays empty.
    PixelRect expanded(int margin) const {
        if (isEmpty()) {
            return {};
        }
        return {left - margin, top - margin, right + margin, bottom + margin};
    }
};

}  // namespace murmel
