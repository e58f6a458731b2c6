#pragma once

#include <QDBusConnection>
#include <QObject>

#include "platform/SystemEvents.h"

namespace murmel {

// Display sleep and wake from D-Bus: the screen saver's ActiveChanged signal
// (org.freedesktop.ScreenSaver, and org.gnome.ScreenSaver as GNOME sends it,
// on the session bus) and logind's PrepareForSleep (system bus). The displays
// count as asleep while the screen saver is active or the machine is
// suspending; each change of that is reported once. A bus that is not there
// simply sends nothing. Main thread; needs a QCoreApplication.
class DBusSystemEvents final : public QObject, public SystemEvents {
    Q_OBJECT

public:
    DBusSystemEvents();
    // Listens on the given buses instead (tests use one private bus for both).
    DBusSystemEvents(QDBusConnection sessionBus, QDBusConnection systemBus);

    // True when at least one signal source could be subscribed to.
    bool isListening() const { return listening_; }

private slots:
    void screenSaverActiveChanged(bool active);
    void prepareForSleep(bool start);

private:
    void update();

    bool listening_ = false;
    bool screenSaverActive_ = false;
    bool suspending_ = false;
    bool asleep_ = false;
};

}  // namespace murmel
