#include "orb/GlowBlur.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace murmel {

namespace {

// One box pass along a line: out[i] = mean of in[i − r … i + r], with the
// values beyond the line's ends taken as 0.
void boxLine(const float* in, float* out, int count, int radius) {
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    float sum = 0.0f;
    for (int i = 0; i < std::min(radius, count); ++i) {
        sum += in[i];
    }
    for (int i = 0; i < count; ++i) {
        if (i + radius < count) {
            sum += in[i + radius];
        }
        out[i] = sum * scale;
        if (i - radius >= 0) {
            sum -= in[i - radius];
        }
    }
}

// One box pass down the columns of a block, from `in` (rows `inStride`
// apart) to `out` (rows `outStride` apart), with `sums` as one row of
// running totals. `in` and `out` must not overlap.
void boxColumns(const float* in, std::ptrdiff_t inStride, float* out, std::ptrdiff_t outStride,
                int columns, int rows, int radius, std::vector<float>& sums) {
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    sums.assign(static_cast<std::size_t>(columns), 0.0f);
    float* total = sums.data();
    const auto add = [total, columns](const float* source) {
        for (int x = 0; x < columns; ++x) {
            total[x] += source[x];
        }
    };
    for (int y = 0; y < std::min(radius, rows); ++y) {
        add(in + y * inStride);
    }
    for (int y = 0; y < rows; ++y) {
        if (y + radius < rows) {
            add(in + (y + radius) * inStride);
        }
        float* target = out + y * outStride;
        for (int x = 0; x < columns; ++x) {
            target[x] = total[x] * scale;
        }
        if (y - radius >= 0) {
            const float* leaving = in + (y - radius) * inStride;
            for (int x = 0; x < columns; ++x) {
                total[x] -= leaving[x];
            }
        }
    }
}

}  // namespace

std::array<int, 3> GlowBlur::boxWidths(double sigma) {
    constexpr int n = 3;
    if (!(sigma > 0.0)) {
        return {1, 1, 1};
    }
    const double variance = sigma * sigma;
    const double ideal = std::sqrt(12.0 * variance / n + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    // How many of the three boxes take the lower width.
    const double share =
        (12.0 * variance - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const int lowerCount = std::clamp(static_cast<int>(std::lround(share)), 0, n);
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i) {
        widths[i] = i < lowerCount ? lower : upper;
    }
    return widths;
}

int GlowBlur::reach(double sigma) {
    int total = 0;
    for (int width : boxWidths(sigma)) {
        total += width / 2;
    }
    return total;
}

PixelRect GlowBlur::apply(float* plane, int width, int height, const PixelRect& content,
                          double sigma) {
    const PixelRect whole{0, 0, width, height};
    const PixelRect source = content.intersected(whole);
    if (source.isEmpty()) {
        return {};
    }
    const std::array<int, 3> widths = boxWidths(sigma);
    const PixelRect region = source.expanded(reach(sigma)).intersected(whole);
    const int columns = region.width();
    const int rows = region.height();
    const auto at = [plane, width](int x, int y) {
        return plane + static_cast<std::ptrdiff_t>(y) * width + x;
    };

    // Across: only the rows with content carry anything; each is spread over
    // the region's columns.
    lineA_.resize(static_cast<std::size_t>(columns));
    lineB_.resize(static_cast<std::size_t>(columns));
    for (int y = source.top; y < source.bottom; ++y) {
        float* row = at(region.left, y);
        std::copy(row, row + columns, lineA_.data());
        float* in = lineA_.data();
        float* out = lineB_.data();
        for (int boxWidth : widths) {
            if (boxWidth > 1) {
                boxLine(in, out, columns, boxWidth / 2);
                std::swap(in, out);
            }
        }
        std::copy(in, in + columns, row);
    }

    // Down: the passes alternate between the plane and a scratch block.
    scratch_.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    float* block = at(region.left, region.top);
    bool inScratch = false;
    for (int boxWidth : widths) {
        if (boxWidth <= 1) {
            continue;
        }
        if (inScratch) {
            boxColumns(scratch_.data(), columns, block, width, columns, rows, boxWidth / 2, sums_);
        } else {
            boxColumns(block, width, scratch_.data(), columns, columns, rows, boxWidth / 2, sums_);
        }
        inScratch = !inScratch;
    }
    if (inScratch) {
        for (int y = 0; y < rows; ++y) {
            std::memcpy(block + static_cast<std::ptrdiff_t>(y) * width,
                        scratch_.data() + static_cast<std::ptrdiff_t>(y) * columns,
                        sizeof(float) * static_cast<std::size_t>(columns));
        }
    }
    return region;
}

}  // namespace murmel
