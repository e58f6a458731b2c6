#include "orb/OrbRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace murmel {

namespace {

std::ptrdiff_t offset(int x, int y, int stride) {
    return static_cast<std::ptrdiff_t>(y) * stride + x;
}

void zero(std::vector<float>& plane, int width, const PixelRect& rect) {
    for (int y = rect.top; y < rect.bottom; ++y) {
        float* row = plane.data() + offset(rect.left, y, width);
        std::fill(row, row + rect.width(), 0.0f);
    }
}

// How much of the glow pixel `i` of `count` keeps: none at the outermost
// pixels, rising smoothly over about two standard deviations of the blur
// (at most a sixth of the image), all of it further in.
float edgeFade(int i, int count, double sigma) {
    const double reach = std::max(1.0, std::min(2.0 * sigma, count / 6.0));
    const double distance = std::min(i, count - 1 - i);
    const double t = std::clamp(distance / reach, 0.0, 1.0);
    return static_cast<float>(t * t * (3.0 - 2.0 * t));
}

float unit(double value) {
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

std::uint32_t channel(float value) {
    return static_cast<std::uint32_t>(std::min(value, 1.0f) * 255.0f + 0.5f);
}

// Sets the part of `old` outside `keep` to zero.
void zeroOutside(std::vector<float>& plane, int width, const PixelRect& old,
                 const PixelRect& keep) {
    for (int y = old.top; y < old.bottom; ++y) {
        float* row = plane.data() + offset(0, y, width);
        if (y < keep.top || y >= keep.bottom) {
            std::fill(row + old.left, row + old.right, 0.0f);
            continue;
        }
        std::fill(row + old.left, row + std::clamp(keep.left, old.left, old.right), 0.0f);
        std::fill(row + std::clamp(keep.right, old.left, old.right), row + old.right, 0.0f);
    }
}

// Image pixel centres lie at (i + 0.5) / scale − 0.5 in glow pixels; in
// between glow pixels the glow is blended linearly, and past the plane's
// edge its last pixels repeat. Returns the share of `second`.
float glowPosition(int i, int scale, int count, int& first, int& second) {
    const float at = (static_cast<float>(i) + 0.5f) * (1.0f / static_cast<float>(scale)) - 0.5f;
    const int below = static_cast<int>(std::floor(at));
    first = std::clamp(below, 0, count - 1);
    second = std::clamp(below + 1, 0, count - 1);
    return at - static_cast<float>(below);
}

// Adds one image row, `width` pixels, to glow columns `from` … `to` − 1,
// each the sum of its `scale` pixels (left to right) times `share`. Pixels
// outside the lines are 0, so whole glow columns can be summed.
template <int scale>
void addReducedRow(const float* line, int width, float* glow, int from, int to, float share) {
    const int whole = std::min(to, width / scale);
    for (int c = from; c < whole; ++c) {
        float sum = glow[c];
        for (int j = 0; j < scale; ++j) {
            sum += line[c * scale + j] * share;
        }
        glow[c] = sum;
    }
    for (int c = std::max(from, whole); c < to; ++c) {
        float sum = glow[c];
        for (int x = c * scale; x < std::min(c * scale + scale, width); ++x) {
            sum += line[x] * share;
        }
        glow[c] = sum;
    }
}

}  // namespace

int OrbRenderer::glowScale(double sigma) {
    // Keeps at least 1.5 glow pixels per standard deviation.
    return std::clamp(static_cast<int>(sigma / 1.5), 1, 4);
}

void OrbRenderer::resize(int width, int height) {
    if (width == width_ && height == height_) {
        return;
    }
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    const auto count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    mask_.resize(width_, height_);
    lines_.assign(count, 0.0f);
    lineBounds_ = {};
    painted_ = {0, 0, width_, height_};
    fadeSigma_ = -1.0;
    glowColumnsScale_ = 0;
    glowWidth_ = 0;
    glowHeight_ = 0;
    glow_.clear();
    glowBounds_ = {};
}

void OrbRenderer::rasterizeLines(const OrbFrame& frame, double pixelRatio, int width, int height) {
    pixelRatio_ = pixelRatio;
    resize(width, height);
    zero(lines_, width_, lineBounds_);
    lineBounds_ = {};

    // View y grows upward from the bottom edge; pixel rows grow downward
    // from the top edge.
    const auto ratio = static_cast<float>(pixelRatio);
    const auto top = static_cast<float>(frame.size.height);
    // Farthest band first: each nearer one is laid over what lies behind it.
    for (int k = OrbFrame::kBandCount - 1; k >= 0; --k) {
        const OrbBand& band = frame.bands[k];
        const float alpha = unit(band.color.alpha);
        if (band.segments.empty() || alpha <= 0.0f) {
            continue;
        }
        const auto lineWidth = static_cast<float>(band.lineWidth) * ratio;
        for (const OrbSegment& s : band.segments) {
            mask_.addSegment(static_cast<float>(s.from.x) * ratio,
                             (top - static_cast<float>(s.from.y)) * ratio,
                             static_cast<float>(s.to.x) * ratio,
                             (top - static_cast<float>(s.to.y)) * ratio, lineWidth);
        }

        // Computed rather than looked up, so that the loop runs on whole
        // vectors of pixels.
        const PixelRect& covered = mask_.bounds();
        for (int y = covered.top; y < covered.bottom; ++y) {
            const std::uint8_t* cover = mask_.row(y);
            float* line = lines_.data() + offset(0, y, width_);
            for (int x = covered.left; x < covered.right; ++x) {
                const float a = alpha * static_cast<float>(cover[x]) / 255.0f;
                line[x] += a * (1.0f - line[x]);
            }
        }
        lineBounds_ = lineBounds_.united(covered);
        mask_.clear();
    }
}

void OrbRenderer::blurGlow(const OrbFrame& frame, double pixelRatio) {
    const double sigma = std::max(0.0, frame.glow.radius * pixelRatio);
    const int scale = glowScale(sigma);
    const int glowWidth = (width_ + scale - 1) / scale;
    const int glowHeight = (height_ + scale - 1) / scale;
    PixelRect previous = glowBounds_;
    if (scale != glowScale_ || glowWidth != glowWidth_ || glowHeight != glowHeight_) {
        glowScale_ = scale;
        glowWidth_ = glowWidth;
        glowHeight_ = glowHeight;
        glow_.assign(static_cast<std::size_t>(glowWidth) * static_cast<std::size_t>(glowHeight),
                     0.0f);
        previous = {};
    }
    glowBounds_ = {};
    if (lineBounds_.isEmpty() || !(frame.glow.opacity > 0.0f)) {
        zero(glow_, glowWidth_, previous);
        return;
    }

    // The reduction already spreads each value over one glow pixel; the blur
    // adds the rest of the spread.
    const double boxVariance = (scale * scale - 1) / 12.0;
    const double reducedSigma = std::sqrt(std::max(sigma * sigma - boxVariance, 0.0)) / scale;
    if (scale == 1) {
        // At full resolution the blur reads the lines' opacity as it is.
        glowBounds_ = blur_.apply(lines_.data(), glow_.data(), glowWidth_, glowHeight_, lineBounds_,
                                  reducedSigma);
        zeroOutside(glow_, glowWidth_, previous, glowBounds_);
        return;
    }

    // Each glow pixel takes the mean of the scale × scale image pixels it
    // stands for.
    zero(glow_, glowWidth_, previous);
    const PixelRect reduced{lineBounds_.left / scale, lineBounds_.top / scale,
                            (lineBounds_.right + scale - 1) / scale,
                            (lineBounds_.bottom + scale - 1) / scale};
    const float share = 1.0f / static_cast<float>(scale * scale);
    for (int y = lineBounds_.top; y < lineBounds_.bottom; ++y) {
        const float* line = lines_.data() + offset(0, y, width_);
        float* glow = glow_.data() + offset(0, y / scale, glowWidth_);
        switch (scale) {
            case 2:
                addReducedRow<2>(line, width_, glow, reduced.left, reduced.right, share);
                break;
            case 3:
                addReducedRow<3>(line, width_, glow, reduced.left, reduced.right, share);
                break;
            default:
                addReducedRow<4>(line, width_, glow, reduced.left, reduced.right, share);
                break;
        }
    }
    glowBounds_ = blur_.apply(glow_.data(), glowWidth_, glowHeight_, reduced, reducedSigma);
}

void OrbRenderer::updateFades(double sigma) {
    if (sigma == fadeSigma_) {
        return;
    }
    fadeSigma_ = sigma;
    columnFade_.resize(static_cast<std::size_t>(width_));
    for (int x = 0; x < width_; ++x) {
        columnFade_[static_cast<std::size_t>(x)] = edgeFade(x, width_, sigma);
    }
    rowFade_.resize(static_cast<std::size_t>(height_));
    for (int y = 0; y < height_; ++y) {
        rowFade_[static_cast<std::size_t>(y)] = edgeFade(y, height_, sigma);
    }
}

void OrbRenderer::updateGlowColumns() {
    if (glowColumnsScale_ == glowScale_) {
        return;
    }
    glowColumnsScale_ = glowScale_;
    const auto columns = static_cast<std::size_t>(width_);
    glowLeftColumn_.resize(columns);
    glowRightColumn_.resize(columns);
    glowRightShare_.resize(columns);
    for (int x = 0; x < width_; ++x) {
        const auto i = static_cast<std::size_t>(x);
        glowRightShare_[i] =
            glowPosition(x, glowScale_, glowWidth_, glowLeftColumn_[i], glowRightColumn_[i]);
    }
}

void OrbRenderer::updateOpacityColours(float red, float green, float blue) {
    if (byOpacityColour_ == std::array<float, 3>{red, green, blue}) {
        return;
    }
    byOpacityColour_ = {red, green, blue};
    for (std::uint32_t a = 0; a < 256; ++a) {
        const float opacity = static_cast<float>(a) / 255.0f;
        byOpacity_[a] = a << 24 | std::min(a, channel(red * opacity)) << 16 |
                        std::min(a, channel(green * opacity)) << 8 |
                        std::min(a, channel(blue * opacity));
    }
}

const OrbRenderer::SpreadRow& OrbRenderer::spreadRow(int row, int keep, const PixelRect& painted) {
    for (const SpreadRow& spread : spread_) {
        if (spread.row == row) {
            return spread;
        }
    }
    SpreadRow& spread = spread_[0].row == keep ? spread_[1] : spread_[0];
    spread.row = row;
    const auto columns = static_cast<std::size_t>(painted.width());
    spread.left.resize(columns);
    spread.right.resize(columns);
    const float* glow = glow_.data() + offset(0, row, glowWidth_);
    for (int x = painted.left, i = 0; x < painted.right; ++x, ++i) {
        spread.left[static_cast<std::size_t>(i)] =
            glow[glowLeftColumn_[static_cast<std::size_t>(x)]];
        spread.right[static_cast<std::size_t>(i)] =
            glow[glowRightColumn_[static_cast<std::size_t>(x)]];
    }
    return spread;
}

PixelRect OrbRenderer::compose(const OrbFrame& frame, std::uint32_t* pixels, int stride) {
    // Enlarging blends each glow pixel into its neighbours' image pixels.
    const int scale = glowScale_;
    const PixelRect glowPixels =
        glowBounds_.expanded(1).intersected({0, 0, glowWidth_, glowHeight_});
    const PixelRect glowArea = glowPixels.isEmpty()
                                   ? PixelRect{}
                                   : PixelRect{glowPixels.left * scale, glowPixels.top * scale,
                                               glowPixels.right * scale, glowPixels.bottom * scale}
                                         .intersected({0, 0, width_, height_});
    const PixelRect painted = lineBounds_.united(glowArea);
    // Whatever the previous frame painted outside this one is cleared.
    const PixelRect changed = painted_.united(painted);
    painted_ = painted;

    if (!glowArea.isEmpty()) {
        // The glow fades out toward the image's edges, so that a wide glow
        // ends softly inside the window instead of at its square edge.
        updateFades(std::max(1.0, frame.glow.radius * pixelRatio_));
        if (scale > 1) {
            updateGlowColumns();
            for (SpreadRow& spread : spread_) {
                spread.row = -1;
            }
        }
    }

    const Color& line = frame.bands[0].color;
    const float lineRed = unit(line.red);
    const float lineGreen = unit(line.green);
    const float lineBlue = unit(line.blue);
    const Color& glow = frame.glow.color;
    const float glowRed = unit(glow.red);
    const float glowGreen = unit(glow.green);
    const float glowBlue = unit(glow.blue);
    const float glowOpacity = std::clamp(frame.glow.opacity, 0.0f, 1.0f);
    const bool oneColour = lineRed == glowRed && lineGreen == glowGreen && lineBlue == glowBlue;
    // Through a window shape a pixel is the lines' colour, fully opaque,
    // where the lines cover at least half of it, and clear elsewhere.
    const bool shaped = frame.mode == OrbRenderMode::shapeMask;
    // With one colour for lines and glow, a pixel is that colour at its
    // opacity: one table entry per opacity step.
    const bool byOpacity = oneColour && !shaped;
    if (byOpacity) {
        updateOpacityColours(lineRed, lineGreen, lineBlue);
    }
    const std::uint32_t solid =
        0xFF000000u | channel(lineRed) << 16 | channel(lineGreen) << 8 | channel(lineBlue);
    // A pixel with line opacity `l` and glow opacity `g` (glow behind lines).
    const auto pixel = [&](float l, float g) {
        if (shaped) {
            return l >= 0.5f ? solid : 0u;
        }
        const std::uint32_t alpha = channel(l + g);
        // Premultiplied: no colour channel may exceed the alpha.
        const std::uint32_t red = std::min(alpha, channel(lineRed * l + glowRed * g));
        const std::uint32_t green = std::min(alpha, channel(lineGreen * l + glowGreen * g));
        const std::uint32_t blue = std::min(alpha, channel(lineBlue * l + glowBlue * g));
        return alpha << 24 | red << 16 | green << 8 | blue;
    };

    const auto columns = static_cast<std::size_t>(painted.width());
    glowLine_.resize(columns);
    opacityLine_.resize(columns);
    // Writes one row of the painted area from the lines and, unless null,
    // the glow over each pixel.
    const auto paint = [&](std::uint32_t* out, const float* lines, const float* glowOver) {
        if (byOpacity) {
            // First the opacity steps, all in one sweep, then the pixels.
            int* steps = opacityLine_.data();
            const auto step = [](float l, float g) {
                return std::min(static_cast<int>((l + g) * 255.0f + 0.5f), 255);
            };
            if (glowOver != nullptr) {
                for (int x = painted.left, i = 0; x < painted.right; ++x, ++i) {
                    steps[i] = step(lines[x], glowOver[i]);
                }
            } else {
                for (int x = painted.left, i = 0; x < painted.right; ++x, ++i) {
                    steps[i] = step(lines[x], 0.0f);
                }
            }
            for (int x = painted.left, i = 0; x < painted.right; ++x, ++i) {
                out[x] = byOpacity_[static_cast<std::size_t>(steps[i])];
            }
            return;
        }
        for (int x = painted.left, i = 0; x < painted.right; ++x, ++i) {
            out[x] = pixel(lines[x], glowOver != nullptr ? glowOver[i] : 0.0f);
        }
    };

    for (int y = changed.top; y < changed.bottom; ++y) {
        std::uint32_t* out = pixels + offset(0, y, stride);
        if (y < painted.top || y >= painted.bottom) {
            std::fill(out + changed.left, out + changed.right, 0u);
            continue;
        }
        std::fill(out + changed.left, out + painted.left, 0u);
        std::fill(out + painted.right, out + changed.right, 0u);
        const float* lines = lines_.data() + offset(0, y, width_);
        if (y < glowArea.top || y >= glowArea.bottom) {
            paint(out, lines, nullptr);
            continue;
        }

        const float rowOpacity = glowOpacity * rowFade_[static_cast<std::size_t>(y)];
        const float* fade = columnFade_.data();
        float* glowOver = glowLine_.data();
        if (scale == 1) {
            // Glow and image pixels are the same: no blending between them.
            // Past the glow's pixels there is none.
            const float* glowRow = glow_.data() + offset(0, y, glowWidth_);
            const int from = std::clamp(glowPixels.left, painted.left, painted.right);
            const int to = std::clamp(glowPixels.right, from, painted.right);
            std::fill(glowOver, glowOver + (from - painted.left), 0.0f);
            for (int x = from; x < to; ++x) {
                const float g = glowRow[x] * fade[x];
                glowOver[x - painted.left] = rowOpacity * g * (1.0f - lines[x]);
            }
            std::fill(glowOver + (to - painted.left), glowOver + columns, 0.0f);
        } else {
            int upperRow = 0;
            int lowerRow = 0;
            const float down = glowPosition(y, scale, glowHeight_, upperRow, lowerRow);
            const SpreadRow& upper = spreadRow(upperRow, lowerRow, painted);
            const SpreadRow& lower = spreadRow(lowerRow, upperRow, painted);
            const float* share = glowRightShare_.data();
            for (int x = painted.left, i = 0; x < painted.right; ++x, ++i) {
                // Down between the glow rows, then across between the columns.
                const float a = upper.left[i] + (lower.left[i] - upper.left[i]) * down;
                const float b = upper.right[i] + (lower.right[i] - upper.right[i]) * down;
                const float g = (a + (b - a) * share[x]) * fade[x];
                glowOver[i] = rowOpacity * g * (1.0f - lines[x]);
            }
        }
        paint(out, lines, glowOver);
    }
    return changed;
}

PixelRect OrbRenderer::render(const OrbFrame& frame, double pixelRatio, std::uint32_t* pixels,
                              int width, int height, int stride) {
    pixelRatio_ = pixelRatio;
    rasterizeLines(frame, pixelRatio, width, height);
    blurGlow(frame, pixelRatio);
    return compose(frame, pixels, stride);
}

float OrbRenderer::lineOpacity(int x, int y) const {
    return lines_[offset(x, y, width_)];
}

}  // namespace murmel
