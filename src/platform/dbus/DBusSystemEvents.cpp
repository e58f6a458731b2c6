/*
 * Folds two kinds of D-Bus signal into one asleep or awake state. The constructor subscribes the
 * slots; each slot stores its own flag and calls update(), which joins the flags and runs
 * onScreensSleep or onScreensWake when the result differs from the last one.
 */
#include "platform/dbus/DBusSystemEvents.h"

#include <QString>

namespace murmel {

DBusSystemEvents::DBusSystemEvents()
    : DBusSystemEvents(QDBusConnection::sessionBus(), QDBusConnection::systemBus()) {}

DBusSystemEvents::DBusSystemEvents(QDBusConnection sessionBus, QDBusConnection systemBus) {
    // Any sender and any path: screen savers publish on different paths.
    if (sessionBus.isConnected()) {
        for (const char* interface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
            // The |= keeps an earlier success when a later subscription fails.
            listening_ |= sessionBus.connect(QString(), QString(), QString::fromLatin1(interface),
                                             QStringLiteral("ActiveChanged"), this,
                                             SLOT(screenSaverActiveChanged(bool)));
        }
    }
    if (systemBus.isConnected()) {
        listening_ |= systemBus.connect(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
            this, SLOT(prepareForSleep(bool)));
    }
}

void DBusSystemEvents::screenSaverActiveChanged(bool active) {
    screenSaverActive_ = active;
    update();
}

void DBusSystemEvents::prepareForSleep(bool start) {
    suspending_ = start;
    update();
}

void DBusSystemEvents::update() {
    const bool asleep = screenSaverActive_ || suspending_;
    // If the screen saver starts and then the machine suspends, the second signal ends here;
    // waking is reported once both flags are false.
    if (asleep == asleep_) {
        return;
    }
    asleep_ = asleep;
    const auto& callback = asleep ? onScreensSleep : onScreensWake;
    if (callback) {
        callback();
    }
}

}  // namespace murmel
