#pragma once

#include "platform/qt/DesktopBackend.h"

namespace murmel {

// A backend for desktops we cannot reach: Murmel runs, but no shortcut is
// seen and no keystroke is posted (text stays on the clipboard). Runs
// wherever Qt has something to show its windows on.
DesktopBackendEntry dummyDesktopBackend();

}  // namespace murmel
