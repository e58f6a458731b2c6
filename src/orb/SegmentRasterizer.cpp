#include "orb/SegmentRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace murmel {

namespace {

// Row or column index range [first, last] whose pixel centres lie within
// [low, high], cut to [0, size − 1]; first > last when there is none.
void centresWithin(float low, float high, int size, int& first, int& last) {
    // Both bounds lie within [−1, size], where truncation toward zero and a
    // step make ceil and floor without a library call.
    const float lowest = std::max(low - 0.5f, -1.0f);
    const float highest = std::min(high - 0.5f, static_cast<float>(size));
    int up = static_cast<int>(lowest);
    up += static_cast<float>(up) < lowest ? 1 : 0;
    int down = static_cast<int>(highest);
    down -= static_cast<float>(down) > highest ? 1 : 0;
    first = std::max(0, up);
    last = std::min(size - 1, down);
}

// Four pixels of a row at a time. The sizes of the vectors are the same on
// every machine; the compiler splits or joins them to its registers.
using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));
using FourBytes = std::uint8_t __attribute__((vector_size(4)));
using EightBytes = std::uint8_t __attribute__((vector_size(8)));
constexpr int kLanes = 4;

Floats splat(float v) {
    return Floats{v, v, v, v};
}

// Takes the larger of each byte of `bytes` (lowest first) and of those at
// `out`.
template <typename Bytes>
void keepLarger(std::uint8_t* out, std::uint64_t bytes) {
    Bytes had;
    Bytes now;
    std::memcpy(&had, out, sizeof had);
    std::memcpy(&now, &bytes, sizeof now);
    const Bytes kept = had < now ? now : had;
    std::memcpy(out, &kept, sizeof kept);
}

// Walks the rows of a line's bounding box four or eight pixels at a time.
//
// Each pixel gets the very value that a walk pixel by pixel from the row's
// start gets: lane k of a row's first four pixels takes k steps one after
// another, and four more steps take every lane four pixels on. Positions are
// scaled by 16, the root of the slots per squared pixel, which leaves every
// rounding as it was, so that a squared distance comes out in slots.
class BoxWalk {
public:
    static constexpr float kScale = 16.0f;

    // Steps `ux` and `uy` along and across the line per pixel; everything
    // farther than `farthest` slots lands in that, the last slot.
    BoxWalk(float ux, float uy, float length, float farthest, const std::uint8_t* coverage)
        : ux_(splat(ux)),
          uy_(splat(uy)),
          length_(splat(length)),
          farthest_(splat(farthest)),
          coverage_(coverage) {
        for (int k = 0; k < kLanes - 1; ++k) {
            Floats from{};
            for (int lane = k + 1; lane < kLanes; ++lane) {
                from[lane] = 1.0f;
            }
            alongSteps_[k] = ux_ * from;
            acrossSteps_[k] = uy_ * from;
        }
    }

    // The first four pixels of a row starting at `along` and `across`.
    void start(float along, float across, Floats& alongs, Floats& acrosses) const {
        alongs = splat(along) + alongSteps_[0] + alongSteps_[1] + alongSteps_[2];
        acrosses = splat(across) + acrossSteps_[0] + acrossSteps_[1] + acrossSteps_[2];
    }

    // The next four pixels.
    void step(Floats& alongs, Floats& acrosses) const {
        for (int k = 0; k < kLanes; ++k) {
            alongs += ux_;
            acrosses += uy_;
        }
    }

    // Coverage of four pixels, one byte each, the first lowest.
    std::uint64_t cover(Floats along, Floats across) const {
        // Distance along the line beyond its nearer end (0 beside it), and
        // its square added to the one across: one of the two parts is 0, so
        // this adds up to what the pixel-by-pixel walk does.
        const Floats zero{};
        const Floats past = along - length_;
        const Floats beyond = (along < zero ? along : zero) + (past > zero ? past : zero);
        const Floats squared = beyond * beyond + across * across;
        // A NaN, too, lands in the last slot.
        const Ints slot = __builtin_convertvector(squared < farthest_ ? squared : farthest_, Ints);
        std::uint64_t bytes = 0;
        for (int k = 0; k < kLanes; ++k) {
            bytes |= static_cast<std::uint64_t>(coverage_[slot[k]]) << (8 * k);
        }
        return bytes;
    }

private:
    Floats ux_;
    Floats uy_;
    Floats length_;
    Floats farthest_;
    const std::uint8_t* coverage_;
    Floats alongSteps_[kLanes - 1];  // step k: one step for lanes k + 1 and on
    Floats acrossSteps_[kLanes - 1];
};

// The lowest `count` bytes of eight set.
std::uint64_t firstBytes(int count) {
    return count >= 8 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} << (8 * count));
}

}  // namespace

// Coverage of the pixel whose centre lies `along` the line from its start
// and `across` it.
inline std::uint8_t SegmentRasterizer::coverageAt(const Line& line, float along, float across) {
    // Squared distance to the nearest point of the line: straight across it
    // beside the line, to the end point beyond either end. min(along, 0) and
    // max(along − length, 0) are written without comparisons, so that the
    // loops around this have no branches.
    const float before = 0.5f * (along - std::abs(along));
    const float past = along - line.length;
    const float after = 0.5f * (past + std::abs(past));
    const float squared = before * before + after * after + across * across;
    // Written so that a NaN, too, lands in the last slot.
    const float bounded = std::min(line.farthest, squared);
    return line.coverage[static_cast<int>(bounded * line.slotsPerSquaredPixel)];
}

// Covers pixels first … last of the row at pixel-centre height `py`.
void SegmentRasterizer::coverRow(const Line& line, std::uint8_t* out, int first, int last,
                                 float py) {
    const float ex = static_cast<float>(first) + 0.5f - line.x0;
    const float ey = py - line.y0;
    // Along the row, the position along the line and the distance across it
    // both change by a constant step per pixel.
    float along = ex * line.ux + ey * line.uy;
    float across = ex * line.uy - ey * line.ux;
    for (int i = first; i <= last; ++i) {
        out[i] = std::max(out[i], coverageAt(line, along, across));
        along += line.ux;
        across += line.uy;
    }
}

void SegmentRasterizer::resize(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    mask_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) + kPadding,
                 0);
    bounds_ = {};
}

void SegmentRasterizer::clear() {
    if (bounds_.isEmpty()) {
        return;
    }
    const auto count = static_cast<std::size_t>(bounds_.width());
    for (int y = bounds_.top; y < bounds_.bottom; ++y) {
        std::memset(mask_.data() + index(bounds_.left, y), 0, count);
    }
    bounds_ = {};
}

const std::uint8_t* SegmentRasterizer::coverageTable(float lineWidth) {
    if (lineWidth == tableWidth_) {
        return coverageByDistance_.data();
    }
    // Slots up to the squared reach; the last slot, 0, takes anything farther.
    const float halfWidth = lineWidth * 0.5f;
    const float reach = halfWidth + 0.5f;
    const auto slots = static_cast<std::size_t>(reach * reach * kSlotsPerSquaredPixel) + 2;
    coverageByDistance_.resize(slots);
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const float distance = std::sqrt(static_cast<float>(slot) / kSlotsPerSquaredPixel);
        const float cover =
            std::min(distance + 0.5f, halfWidth) - std::max(distance - 0.5f, -halfWidth);
        coverageByDistance_[slot] =
            static_cast<std::uint8_t>(std::clamp(cover, 0.0f, 1.0f) * 255.0f + 0.5f);
    }
    coverageByDistance_.back() = 0;
    tableWidth_ = lineWidth;
    return coverageByDistance_.data();
}

void SegmentRasterizer::addSegment(float x0, float y0, float x1, float y1, float lineWidth) {
    if (width_ == 0 || height_ == 0 || !(lineWidth > 0.0f) ||
        !std::isfinite(x0 + y0 + x1 + y1 + lineWidth)) {
        return;
    }
    // A pixel whose centre lies farther than this from the line is uncovered.
    const float reach = lineWidth * 0.5f + 0.5f;
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Unit direction; a line without length is a dot, taken as pointing along x.
    const bool isPoint = length < 1e-4f;
    const float inverseLength = isPoint ? 0.0f : 1.0f / length;
    const std::uint8_t* coverage = coverageTable(lineWidth);
    const Line line{x0,
                    y0,
                    isPoint ? 1.0f : dx * inverseLength,
                    dy * inverseLength,
                    length,
                    coverage,
                    kSlotsPerSquaredPixel,
                    static_cast<float>(coverageByDistance_.size() - 1) / kSlotsPerSquaredPixel};

    int firstRow = 0;
    int lastRow = -1;
    centresWithin(std::min(y0, y1) - reach, std::max(y0, y1) + reach, height_, firstRow, lastRow);
    int firstColumn = 0;
    int lastColumn = -1;
    centresWithin(std::min(x0, x1) - reach, std::max(x0, x1) + reach, width_, firstColumn,
                  lastColumn);
    if (firstRow > lastRow || firstColumn > lastColumn) {
        return;
    }

    // A short line is cheapest done over its whole bounding box; a long
    // slanted one row by row over the part of each row it can reach.
    const auto boxArea = static_cast<float>(lastRow - firstRow + 1) *
                         static_cast<float>(lastColumn - firstColumn + 1);
    const float bandArea = (length + 2.0f * reach) * 2.0f * reach;
    if (boxArea <= 4.0f * bandArea) {
        coverBox(line, firstColumn, lastColumn, firstRow, lastRow);
        return;
    }
    addLongSegment(line, reach, firstRow, lastRow);
}

void SegmentRasterizer::coverBox(const Line& line, int firstColumn, int lastColumn, int firstRow,
                                 int lastRow) {
    constexpr float kScale = BoxWalk::kScale;
    const BoxWalk walk(line.ux * kScale, line.uy * kScale, line.length * kScale,
                       line.farthest * line.slotsPerSquaredPixel, line.coverage);
    // Row by row, each row's start one step further along and across.
    const float ex = static_cast<float>(firstColumn) + 0.5f - line.x0;
    const float ey = static_cast<float>(firstRow) + 0.5f - line.y0;
    float rowAlong = (ex * line.ux + ey * line.uy) * kScale;
    float rowAcross = (ex * line.uy - ey * line.ux) * kScale;
    const float rowStepAlong = line.uy * kScale;
    const float rowStepAcross = line.ux * kScale;
    const int count = lastColumn - firstColumn + 1;
    std::uint8_t* out = mask_.data() + index(firstColumn, firstRow);
    Floats along;
    Floats across;
    const auto eachRow = [&](const auto& coverRow) {
        for (int j = firstRow; j <= lastRow; ++j, out += width_) {
            walk.start(rowAlong, rowAcross, along, across);
            coverRow();
            rowAlong += rowStepAlong;
            rowAcross -= rowStepAcross;
        }
    };
    // The boxes of most lines are at most eight pixels wide: their rows are
    // done without a loop. The pixels past a row's end get no coverage.
    const std::uint64_t inside = firstBytes(count);
    if (count <= kLanes) {
        eachRow([&] { keepLarger<FourBytes>(out, walk.cover(along, across) & inside); });
    } else if (count <= 2 * kLanes) {
        eachRow([&] {
            const std::uint64_t low = walk.cover(along, across);
            walk.step(along, across);
            const std::uint64_t high = walk.cover(along, across);
            keepLarger<EightBytes>(out, (low | high << 32) & inside);
        });
    } else {
        eachRow([&] {
            for (int i = 0; i < count; i += kLanes) {
                keepLarger<FourBytes>(out + i, walk.cover(along, across) & firstBytes(count - i));
                walk.step(along, across);
            }
        });
    }
    bounds_ = bounds_.united({firstColumn, firstRow, lastColumn + 1, lastRow + 1});
}

void SegmentRasterizer::addLongSegment(const Line& line, float reach, int firstRow, int lastRow) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    constexpr float kSlack = 1e-3f;  // widens each row's span against rounding
    constexpr float kFlat = 1e-6f;   // a direction component this small counts as 0
    const bool crossesRows = std::abs(line.uy) > kFlat;
    const bool crossesColumns = std::abs(line.ux) > kFlat;
    const float inverseUx = crossesColumns ? 1.0f / line.ux : 0.0f;
    const float inverseUy = crossesRows ? 1.0f / line.uy : 0.0f;
    const float slantReach = reach * std::abs(inverseUy);

    PixelRect touched;
    for (int j = firstRow; j <= lastRow; ++j) {
        const float py = static_cast<float>(j) + 0.5f;
        const float ey = py - line.y0;
        // Pixel centres on this row that may lie within `reach` of the line:
        // at most `reach` across it and from −reach to length + reach along it.
        float low = -kInfinity;
        float high = kInfinity;
        if (crossesRows) {
            const float centre = line.x0 + ey * line.ux * inverseUy;
            low = centre - slantReach;
            high = centre + slantReach;
        } else if (std::abs(ey) > reach) {
            continue;
        }
        const float alongRow = ey * line.uy;
        if (crossesColumns) {
            const float a = line.x0 + (-reach - alongRow) * inverseUx;
            const float b = line.x0 + (line.length + reach - alongRow) * inverseUx;
            low = std::max(low, std::min(a, b));
            high = std::min(high, std::max(a, b));
        } else if (alongRow < -reach || alongRow > line.length + reach) {
            continue;
        }
        int first = 0;
        int last = -1;
        centresWithin(low - kSlack, high + kSlack, width_, first, last);
        if (first > last) {
            continue;
        }
        coverRow(line, mask_.data() + index(0, j), first, last, py);
        touched = touched.united({first, j, last + 1, j + 1});
    }
    bounds_ = bounds_.united(touched);
}

}  // namespace murmel
