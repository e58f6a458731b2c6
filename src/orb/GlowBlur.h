#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "orb/PixelRect.h"

namespace murmel {

// A soft blur close to a Gaussian: three box blurs across, then three down,
// each a running sum, so its cost does not grow with the radius.
//
// It works through the rows once, top down: a few rows at a time are blurred
// across together, and each result row then flows through the passes down,
// which keep only the rows their boxes still span. Nothing the size of the
// blurred area is held besides the source and the target.
class GlowBlur {
public:
    // Widths (odd) of the three boxes whose succession has the variance of a
    // Gaussian with standard deviation `sigma` pixels, as near as odd widths
    // allow. A width of 1 leaves the values as they are.
    static std::array<int, 3> boxWidths(double sigma);
    // How many pixels the blur spreads a value in each direction.
    static int reach(double sigma);

    // Blurs `plane`, `width` × `height` values in rows `width` apart, taking
    // every value outside `content` to be 0. Writes the result into the
    // returned rectangle, `content` grown by the reach and cut to the plane;
    // what would spread past the plane's edges is lost.
    PixelRect apply(float* plane, int width, int height, const PixelRect& content, double sigma) {
        return apply(plane, plane, width, height, content, sigma);
    }
    // The same from `source` into `target`, two planes of that size (or the
    // same one). Only `content` is read from `source`; only the returned
    // rectangle of `target` is written.
    PixelRect apply(const float* source, float* target, int width, int height,
                    const PixelRect& content, double sigma);

private:
    // One box pass down the columns of a block whose rows arrive one at a
    // time: it keeps the last rows its box spans and hands on each result
    // row as soon as the rows below it are in.
    class ColumnBox {
    public:
        void start(int columns, int rows, int radius);
        // Where the next row goes before `take`.
        float* nextRow() { return slot(received_); }
        // Which result row comes next.
        int nextResult() const { return emitted_; }
        // Takes in the row written at nextRow(); writes a result row to `out`
        // and returns true when one is due.
        bool take(float* out);
        // After the last row came in, whether result rows remain; `emitRow`
        // writes the next one to `out`.
        bool draining() const { return emitted_ < rows_; }
        void emitRow(float* out);

    private:
        float* slot(int row) { return ring_.data() + (row % span_) * columns_; }

        int columns_ = 0;
        int rows_ = 0;
        int radius_ = 0;
        int span_ = 1;
        float scale_ = 1.0f;
        int received_ = 0;
        int emitted_ = 0;
        std::vector<float> sums_;
        std::vector<float> ring_;  // the last `span_` rows that came in
    };

    // Row `row` of the region in the target.
    float* targetRow(int row);
    // Where the next row blurred across goes: into the first pass down, or
    // straight into the target when there is none.
    float* entry();
    // Where the result rows of pass `stage` go: into the next pass, or the
    // target.
    float* destination(std::size_t stage);
    // Passes the row just written at entry() (stage 0) or at destination(
    // stage − 1) on through the passes from `stage` down.
    void flowDown(std::size_t stage);

    std::array<ColumnBox, 3> down_;
    std::size_t stages_ = 0;  // boxes down in use
    float* target_ = nullptr;
    int targetWidth_ = 0;
    PixelRect region_;
    int rowsIn_ = 0;             // rows written at entry() without a pass down
    std::vector<float> across_;  // rows blurred across together, interleaved
    std::vector<float> acrossSpare_;
};

}  // namespace murmel
