/*
 * Blurs a one-channel float image with up to three box passes in each direction, which together
 * come close to a Gaussian. Blocks of rows are blurred across first; each finished row then enters
 * a chain of column boxes, where one stage writes its result straight into the next stage's ring
 * and the last writes into the target. A row therefore leaves the chain some rows after it
 * entered, and the stages are drained at the end. The buffers and counters are members, so one
 * object can run only one blur at a time.
 */
#include "orb/GlowBlur.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace murmel {

namespace {

// Rows blurred across together.
constexpr int kLanes = 8;

// One box pass along `count` values of kLanes rows held interleaved (value
// i of row k at i × kLanes + k): out = mean of in[i − r … i + r] per row,
// with the values beyond the rows' ends taken as 0.
void boxLanes(const float* in, float* out, int count, int radius) {
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    std::array<float, kLanes> sum{};
    // The sums start with the first `radius` values; the loop below adds the value at i + radius
    // before each result. Each step costs one addition and one subtraction per lane, whatever the
    // radius.
    for (int i = 0; i < std::min(radius, count); ++i) {
        const float* entering = in + static_cast<std::ptrdiff_t>(i) * kLanes;
        for (int k = 0; k < kLanes; ++k) {
            sum[k] += entering[k];
        }
    }
    for (int i = 0; i < count; ++i) {
        if (i + radius < count) {
            const float* entering = in + static_cast<std::ptrdiff_t>(i + radius) * kLanes;
            for (int k = 0; k < kLanes; ++k) {
                sum[k] += entering[k];
            }
        }
        float* result = out + static_cast<std::ptrdiff_t>(i) * kLanes;
        for (int k = 0; k < kLanes; ++k) {
            result[k] = sum[k] * scale;
        }
        // The input is read again here after results were written, so `in` and `out` must be
        // different buffers.
        if (i - radius >= 0) {
            const float* leaving = in + static_cast<std::ptrdiff_t>(i - radius) * kLanes;
            for (int k = 0; k < kLanes; ++k) {
                sum[k] -= leaving[k];
            }
        }
    }
}

}  // namespace

std::array<int, 3> GlowBlur::boxWidths(double sigma) {
    constexpr int n = 3;
    // Written as a negation so that NaN also ends here, with boxes that change nothing.
    if (!(sigma > 0.0)) {
        return {1, 1, 1};
    }
    const double variance = sigma * sigma;
    const double ideal = std::sqrt(12.0 * variance / n + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    // Only odd widths have a middle value and keep the picture from shifting. `ideal` is at least
    // 1, so `lower` never falls below 1.
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    // How many of the three boxes take the lower width.
    const double share =
        (12.0 * variance - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    // A box of width w has variance (w² − 1) / 12, and the three should add up to `variance`. For
    // sigma 2, ideal is 4.12, lower 3, upper 5 and share 1.5, which rounds to 2: the widths are 3,
    // 3 and 5.
    const int lowerCount = std::clamp(static_cast<int>(std::lround(share)), 0, n);
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i) {
        widths[i] = i < lowerCount ? lower : upper;
    }
    return widths;
}

// Each pass spreads a value by half its box, rounded down, so the distances add up: widths 3, 3
// and 5 reach 1 + 1 + 2 = 4 pixels.
int GlowBlur::reach(double sigma) {
    int total = 0;
    for (int width : boxWidths(sigma)) {
        total += width / 2;
    }
    return total;
}

void GlowBlur::ColumnBox::start(int columns, int rows, int radius) {
    columns_ = columns;
    rows_ = rows;
    radius_ = radius;
    span_ = 2 * radius + 1;
    scale_ = 1.0f / static_cast<float>(span_);
    received_ = 0;
    emitted_ = 0;
    sums_.assign(static_cast<std::size_t>(columns), 0.0f);
    // Room for as many rows as one box covers. Old contents may stay, because a row is written in
    // full before it is summed.
    ring_.resize(static_cast<std::size_t>(span_) * static_cast<std::size_t>(columns));
}

// Expects the entering row to be in the ring already. With radius 2, rows 0 and 1 are only summed,
// row 2 gives result 0, and row 4 gives result 2, after which row 0 leaves the sums.
bool GlowBlur::ColumnBox::take(float* out) {
    const int row = received_++;
    const float* entering = slot(row);
    float* sums = sums_.data();
    const int columns = columns_;
    if (row < radius_) {
        for (int x = 0; x < columns; ++x) {
            sums[x] += entering[x];
        }
        return false;
    }
    // The result row `radius_` above: its box ends with this row, and the
    // row at its top leaves the sums after it.
    const float scale = scale_;
    if (row - 2 * radius_ >= 0) {
        const float* leaving = slot(row - 2 * radius_);
        for (int x = 0; x < columns; ++x) {
            const float sum = sums[x] + entering[x];
            out[x] = sum * scale;
            sums[x] = sum - leaving[x];
        }
    } else {
        for (int x = 0; x < columns; ++x) {
            const float sum = sums[x] + entering[x];
            out[x] = sum * scale;
            sums[x] = sum;
        }
    }
    ++emitted_;
    return true;
}

// Gives one of the last results, whose box extends past the final row: nothing enters any more,
// and rows only leave the sums.
void GlowBlur::ColumnBox::emitRow(float* out) {
    const int row = emitted_++;
    float* sums = sums_.data();
    const int columns = columns_;
    const float scale = scale_;
    for (int x = 0; x < columns; ++x) {
        out[x] = sums[x] * scale;
    }
    if (row - radius_ >= 0) {
        const float* leaving = slot(row - radius_);
        for (int x = 0; x < columns; ++x) {
            sums[x] -= leaving[x];
        }
    }
}

float* GlowBlur::targetRow(int row) {
    return target_ + static_cast<std::ptrdiff_t>(region_.top + row) * targetWidth_ + region_.left;
}

float* GlowBlur::entry() {
    return stages_ > 0 ? down_[0].nextRow() : targetRow(rowsIn_);
}

// Must be asked for before the stage counts its result, since the place depends on the counters.
float* GlowBlur::destination(std::size_t stage) {
    return stage + 1 < stages_ ? down_[stage + 1].nextRow() : targetRow(down_[stage].nextResult());
}

void GlowBlur::flowDown(std::size_t stage) {
    if (stages_ == 0) {
        ++rowsIn_;
        return;
    }
    // Stops at the first stage that is still filling its box, as the later ones then have no new
    // row. A start at `stages_` does nothing.
    for (; stage < stages_; ++stage) {
        if (!down_[stage].take(destination(stage))) {
            return;
        }
    }
}

PixelRect GlowBlur::apply(const float* source, float* target, int width, int height,
                          const PixelRect& content, double sigma) {
    const PixelRect whole{0, 0, width, height};
    const PixelRect from = content.intersected(whole);
    if (from.isEmpty()) {
        return {};
    }
    std::array<int, 3> radii{};
    std::size_t passes = 0;
    for (int boxWidth : boxWidths(sigma)) {
        // A box of width 1 changes nothing and is left out. For a very small sigma no pass
        // remains, and rows are copied straight to the target.
        if (boxWidth > 1) {
            radii[passes++] = boxWidth / 2;
        }
    }
    // Outside this area the target is not written, so the caller has to know the returned
    // rectangle.
    region_ = from.expanded(reach(sigma)).intersected(whole);
    target_ = target;
    targetWidth_ = width;
    const int columns = region_.width();
    const int rows = region_.height();
    stages_ = passes;
    for (std::size_t i = 0; i < passes; ++i) {
        down_[i].start(columns, rows, radii[i]);
    }
    rowsIn_ = 0;

    // The rows above and below the content are 0 throughout.
    const auto zeroRows = [this, columns](int count) {
        for (int i = 0; i < count; ++i) {
            float* row = entry();
            std::fill(row, row + columns, 0.0f);
            flowDown(0);
        }
    };
    // These rows must go through the chain as well, because the column boxes count rows from the
    // top of the region.
    zeroRows(from.top - region_.top);

    // Across: kLanes rows at a time, interleaved so that one step along the
    // rows moves all of them.
    const std::size_t block = static_cast<std::size_t>(columns) * kLanes;
    across_.resize(block);
    acrossSpare_.resize(block);
    const int lead = from.left - region_.left;
    const int span = from.width();
    for (int top = from.top; top < from.bottom; top += kLanes) {
        const int count = std::min(kLanes, from.bottom - top);
        float* in = across_.data();
        float* out = acrossSpare_.data();
        // A short last block clears everything, as its unused lanes would otherwise keep values
        // from an earlier block. A full block overwrites the middle anyway, so clearing the
        // margins is enough.
        if (count < kLanes) {
            std::fill(in, in + block, 0.0f);
        } else {
            std::fill(in, in + lead * kLanes, 0.0f);
            std::fill(in + (lead + span) * kLanes, in + block, 0.0f);
        }
        for (int k = 0; k < count; ++k) {
            const float* row = source + static_cast<std::ptrdiff_t>(top + k) * width + from.left;
            float* lane = in + lead * kLanes + k;
            for (int x = 0; x < span; ++x) {
                lane[x * kLanes] = row[x];
            }
        }
        for (std::size_t i = 0; i < passes; ++i) {
            boxLanes(in, out, columns, radii[i]);
            // After the swap `in` holds the newest result, also when there was no pass at all.
            std::swap(in, out);
        }
        for (int k = 0; k < count; ++k) {
            float* row = entry();
            const float* lane = in + k;
            for (int x = 0; x < columns; ++x) {
                row[x] = lane[x * kLanes];
            }
            flowDown(0);
        }
    }
    zeroRows(region_.bottom - from.bottom);

    // From first to last, because the rows drained from one stage still enter the boxes of the
    // next; that one may be drained only when they have all arrived.
    for (std::size_t stage = 0; stage < stages_; ++stage) {
        while (down_[stage].draining()) {
            down_[stage].emitRow(destination(stage));
            flowDown(stage + 1);
        }
    }
    return region_;
}

}  // namespace murmel
