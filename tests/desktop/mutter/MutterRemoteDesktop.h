#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QVariant>
#include <cstdint>

namespace murmel::test {

// Input into a running mutter through its own remote desktop service
// (org.gnome.Mutter.RemoteDesktop on the session bus), as GNOME's portal back
// end and remote desktop servers post it: the events go through the
// compositor's seat to whatever window is under the pointer or has the
// keyboard focus. Absolute pointer motion is relative to a screen-cast stream
// of the primary monitor (org.gnome.Mutter.ScreenCast), which the session
// records for that alone. The session belongs to this D-Bus connection and
// ends with the object. Blocking calls: test programs only.
class MutterRemoteDesktop {
public:
    // Left button of the kernel's input codes (BTN_LEFT).
    static constexpr std::int32_t kLeftButton = 0x110;

    explicit MutterRemoteDesktop(QDBusConnection bus = QDBusConnection::sessionBus());
    ~MutterRemoteDesktop();
    MutterRemoteDesktop(const MutterRemoteDesktop&) = delete;
    MutterRemoteDesktop& operator=(const MutterRemoteDesktop&) = delete;

    // What start() does about the session's keyboard: mutter adds it to the
    // seat only with the session's first key, and on this seat (headless, no
    // other keyboard) windows take the keyboard only once the seat announces
    // it, so that first key reaches no window. `tapShift` sends a lone Shift
    // tap first, as test input wants; `asIs` leaves the first key to the
    // caller, as GNOME's portal back end does with an application's keys.
    enum class FirstKey { tapShift, asIs };

    // Creates and starts the session (with the stream when `withPointer`);
    // false with `error()` set when mutter refused.
    bool start(bool withPointer, FirstKey firstKey = FirstKey::tapShift);
    bool isStarted() const { return started_; }
    const QString& error() const { return error_; }

    // Each returns whether mutter took the event.
    bool movePointerTo(double x, double y);
    bool click(double x, double y, std::int32_t button = kLeftButton);
    bool keysym(std::uint32_t keysym, bool pressed);
    bool keycode(std::uint32_t evdevCode, bool pressed);

private:
    bool call(const QString& service, const QString& path, const QString& interface,
              const QString& method, const QList<QVariant>& arguments, QVariant* answer = nullptr);
    bool session(const QString& method, const QList<QVariant>& arguments);

    QDBusConnection bus_;
    QString session_;
    QString stream_;
    bool started_ = false;
    QString error_;
};

}  // namespace murmel::test
