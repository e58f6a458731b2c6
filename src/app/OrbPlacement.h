#pragma once

#include "platform/Geometry.h"
#include "settings/Corner.h"
#include "settings/OrbSize.h"

namespace murmel {

// Gap in points between the orb window and the two edges of its corner.
inline constexpr double kOrbMargin = 12;

// The orb window's frame: a square of the size's side in the given corner of
// the visible area, kOrbMargin away from both edges of that corner. Desktop
// coordinates (origin bottom left, y up).
Rect orbFrame(Corner corner, OrbSize size, const Rect& visibleFrame);

}  // namespace murmel
