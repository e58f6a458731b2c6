#pragma once

#include <QIcon>
#include <QImage>

#include "settings/Color.h"

namespace murmel {

// Murmel's status icon, drawn here: the orb's silhouette, a wireframe sphere
// (its outline, an equator and a meridian). A single light colour edged by a
// thin dark halo, in the manner of symbolic icons, so it reads on light and
// dark panels alike; everything around the drawing is transparent (no tile
// on trays that embed the icon's window).
namespace TrayIcon {

enum class State {
    idle,       // the wireframe
    listening,  // a solid orb with the wireframe cut into it
    warning,    // the wireframe with a warning triangle over its lower right
};

// The icon at every size a tray may ask for.
QIcon icon(State state);
// One rendering, `size` × `size` pixels, transparent around the drawing.
QImage render(int size, State state);

// A small round colour sample for a menu entry: 12 × 12 (and 24 × 24 for dense
// screens), a disc inset by one point, edged in black at 20 % opacity. A
// menu draws an entry's icon where its check mark would be, so the sample of
// the current choice (`marked`) carries the tick itself, in black or white,
// whichever stands out on the colour.
QIcon swatch(const Color& color, bool marked = false);

}  // namespace TrayIcon
}  // namespace murmel
