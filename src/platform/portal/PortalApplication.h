#pragma once

#include <QDBusConnection>

namespace murmel {

// Tells the portals which application this is (org.murmel.Murmel, the name of
// its desktop entry), once per run, before the first portal request. Portals
// without such a registry derive it themselves; their refusal is ignored.
void registerWithPortals(const QDBusConnection& bus);

}  // namespace murmel
