#pragma once

#include <array>
#include <vector>

#include "settings/Color.h"

namespace murmel {

// A point in the orb view's own coordinates: points, origin at the bottom
// left, y growing upwards.
struct OrbPoint {
    double x = 0.0;
    double y = 0.0;

    bool operator==(const OrbPoint&) const = default;
};

// The size of the orb view in points.
struct OrbViewSize {
    double width = 0.0;
    double height = 0.0;

    bool operator==(const OrbViewSize&) const = default;
};

// How a frame's pixels reach the screen.
enum class OrbRenderMode {
    // Blended with what lies behind at every pixel's own opacity: soft,
    // translucent lines by depth and a glow.
    translucent,
    // Through a window shape (no compositing manager): a pixel is either
    // shown fully or not at all. The frame then holds crisp, opaque lines
    // of one colour, wide enough to stay continuous, on the near side of
    // the sphere only, and no glow.
    shapeMask,
};

// One line of the wireframe, from one projected vertex to another.
struct OrbSegment {
    OrbPoint from;
    OrbPoint to;
};

// The lines of one depth band, stroked together with round caps: where lines
// of a band overlap, the band covers a pixel once.
struct OrbBand {
    std::vector<OrbSegment> segments;
    Color color;             // the stroke colour; its alpha is the band's opacity
    double lineWidth = 0.0;  // points
};

// The glow behind the lines: their combined outline, blurred.
struct OrbGlow {
    Color color;
    float opacity = 0.0f;  // 0…1
    double radius = 0.0;   // blur radius in points
};

// Everything one drawn frame of the orb shows. Band 0 is nearest the viewer
// and drawn in front, band 4 farthest and drawn behind; the glow lies behind
// all bands.
struct OrbFrame {
    static constexpr int kBandCount = 5;

    OrbViewSize size;
    OrbRenderMode mode = OrbRenderMode::translucent;
    std::array<OrbBand, kBandCount> bands;
    OrbGlow glow;
    // Geometry of the frame, for diagnostics and tests.
    double radius = 0.0;  // the sphere's radius before wobble and perspective, points
    double tilt = 0.0;    // radians; the top of the sphere leans away from the viewer
};

}  // namespace murmel
