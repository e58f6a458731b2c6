#pragma once

#include <QIcon>
#include <QImage>

#include "settings/Color.h"

namespace murmel {

// Murmel's status icon, drawn here: seven hexagons (one in the middle, six
// around it) inside a circle. Outlined while idle, filled while listening.
// Light strokes on a dark halo, so it reads on light and dark panels alike.
namespace TrayIcon {

// The icon at every size a tray may ask for.
QIcon icon(bool listening);
// One rendering, `size` × `size` pixels, transparent around the drawing.
QImage render(int size, bool listening);

// A small round colour sample for a menu entry: 12 × 12 (and 24 × 24 for dense
// screens), a disc inset by one point, edged in black at 20 % opacity.
QIcon swatch(const Color& color);

}  // namespace TrayIcon
}  // namespace murmel
