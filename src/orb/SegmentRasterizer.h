#pragma once

#include <cstdint>
#include <vector>

#include "orb/PixelRect.h"

namespace murmel {

// Draws antialiased lines with round caps into an 8-bit coverage mask. Where
// lines overlap, a pixel keeps the larger coverage, so a set of lines covers
// each pixel at most once, the way one stroked path does.
//
// Coordinates are pixels with rows top down: pixel (i, j) is the square from
// (i, j) to (i + 1, j + 1), its centre at (i + 0.5, j + 0.5). A pixel's
// coverage is the share of a one-pixel-wide window across the line, centred
// on the pixel, that the line fills; along the line it is full, across it
// falls off linearly over one pixel.
class SegmentRasterizer {
public:
    // Makes the mask `width` × `height` pixels, all uncovered.
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // Adds the line from (x0, y0) to (x1, y1), `lineWidth` pixels wide. Parts
    // outside the mask are cut off.
    void addSegment(float x0, float y0, float x1, float y1, float lineWidth);

    // Coverage of one pixel, 0 (none) to 255 (full).
    std::uint8_t coverage(int x, int y) const { return mask_[index(x, y)]; }
    const std::uint8_t* row(int y) const { return mask_.data() + index(0, y); }
    // Every pixel covered since the last clear lies in here.
    const PixelRect& bounds() const { return bounds_; }

    // Uncovers every pixel.
    void clear();

private:
    // One line and the table of its coverage by squared distance.
    struct Line {
        float x0;
        float y0;
        float ux;  // unit direction
        float uy;
        float length;
        const std::uint8_t* coverage;
        float slotsPerSquaredPixel;
        float farthest;  // squared distance of the table's last slot (coverage 0)
    };

    // Coverage of the pixel whose centre lies `along` the line from its start
    // and `across` it.
    static std::uint8_t coverageAt(const Line& line, float along, float across);
    // Covers pixels first … last of the row whose pixel centres lie at `py`.
    static void coverRow(const Line& line, std::uint8_t* out, int first, int last, float py);
    // A short line, over its whole bounding box.
    void coverBox(const Line& line, int firstColumn, int lastColumn, int firstRow, int lastRow);
    // A long slanted line, row by row over the part of each row it can reach.
    void addLongSegment(const Line& line, float reach, int firstRow, int lastRow);

    // Coverage by squared distance from the line, in slots of this size.
    static constexpr float kSlotsPerSquaredPixel = 256.0f;

    // The coverage table for lines `lineWidth` wide, made when the width
    // changes.
    const std::uint8_t* coverageTable(float lineWidth);

    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }

    // Bytes after the last row, so that four pixels at a time may run past
    // a row's end (with no coverage there).
    static constexpr std::size_t kPadding = 3;

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> mask_;
    PixelRect bounds_;
    std::vector<std::uint8_t> coverageByDistance_;
    float tableWidth_ = -1.0f;
};

}  // namespace murmel
