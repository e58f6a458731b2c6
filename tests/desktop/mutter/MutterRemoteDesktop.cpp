/*
 * Drives one remote desktop session in mutter over blocking D-Bus calls. `start()` creates the
 * session, optionally attaches a screen-cast stream to it, then starts it; the input methods work
 * on the object path kept from that. Every request goes through `call()`, which turns a failed
 * reply into false plus an error text. A failure in the middle of `start()` leaves later steps
 * undone.
 */
#include "MutterRemoteDesktop.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QVariant>
#include <QVariantMap>

namespace murmel::test {
namespace {

constexpr const char* kRemoteService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemotePath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kRemoteSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kCastService = "org.gnome.Mutter.ScreenCast";
constexpr const char* kCastPath = "/org/gnome/Mutter/ScreenCast";
constexpr const char* kCastSession = "org.gnome.Mutter.ScreenCast.Session";

}  // namespace

MutterRemoteDesktop::MutterRemoteDesktop(QDBusConnection bus) : bus_(std::move(bus)) {}

// Only a session whose Start succeeded is told to stop; the answer is ignored, as nothing is left
// to react to it.
MutterRemoteDesktop::~MutterRemoteDesktop() {
    if (started_) {
        session("Stop", {});
    }
}

// Waits up to 10 seconds for the reply. `answer` receives the first returned value, or an invalid
// QVariant when the reply carries none, and stays untouched on failure. `error_` is not cleared by
// a later success, so it only has meaning after a false return.
bool MutterRemoteDesktop::call(const QString& service, const QString& path,
                               const QString& interface, const QString& method,
                               const QList<QVariant>& arguments, QVariant* answer) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus_.call(message, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        error_ = method + ": " + reply.errorMessage();
        return false;
    }
    if (answer != nullptr) {
        *answer = reply.arguments().value(0);
    }
    return true;
}

bool MutterRemoteDesktop::session(const QString& method, const QList<QVariant>& arguments) {
    return call(kRemoteService, session_, kRemoteSession, method, arguments);
}

bool MutterRemoteDesktop::start(bool withPointer, FirstKey firstKey) {
    QVariant answer;
    if (!call(kRemoteService, kRemotePath, "org.gnome.Mutter.RemoteDesktop", "CreateSession", {},
              &answer)) {
        return false;
    }
    session_ = answer.value<QDBusObjectPath>().path();
    if (withPointer) {
        if (!call(kRemoteService, session_, "org.freedesktop.DBus.Properties", "Get",
                  {QString(kRemoteSession), QString("SessionId")}, &answer)) {
            return false;
        }
        // Properties.Get wraps its result in a D-Bus variant, so it is unwrapped before the string
        // can be read.
        const QString id = answer.value<QDBusVariant>().variant().toString();
        // The id ties the cast to the remote desktop session, which is why that session has to be
        // created first.
        if (!call(kCastService, kCastPath, "org.gnome.Mutter.ScreenCast", "CreateSession",
                  {QVariantMap{{"remote-desktop-session-id", id}}}, &answer)) {
            return false;
        }
        const QString cast = answer.value<QDBusObjectPath>().path();
        // The empty connector names the primary monitor.
        if (!call(kCastService, cast, kCastSession, "RecordMonitor", {QString(), QVariantMap()},
                  &answer)) {
            return false;
        }
        stream_ = answer.value<QDBusObjectPath>().path();
    }
    started_ = session("Start", {});
    if (!started_ || firstKey == FirstKey::asIs) {
        return started_;
    }
    // If this tap fails, `start()` returns false although `started_` is already true, so the
    // destructor still sends Stop.
    constexpr std::uint32_t kShiftL = 0xffe1;
    return keysym(kShiftL, true) && keysym(kShiftL, false);
}

// Needs a session started with `withPointer`: only then is `stream_` filled.
bool MutterRemoteDesktop::movePointerTo(double x, double y) {
    return session("NotifyPointerMotionAbsolute", {stream_, x, y});
}

// Moves first so that the button lands at (x, y); each step is sent only if mutter took the one
// before.
bool MutterRemoteDesktop::click(double x, double y, std::int32_t button) {
    return movePointerTo(x, y) && session("NotifyPointerButton", {button, true}) &&
           session("NotifyPointerButton", {button, false});
}

bool MutterRemoteDesktop::keysym(std::uint32_t keysym, bool pressed) {
    return session("NotifyKeyboardKeysym", {keysym, pressed});
}

bool MutterRemoteDesktop::keycode(std::uint32_t evdevCode, bool pressed) {
    return session("NotifyKeyboardKeycode", {evdevCode, pressed});
}

}  // namespace murmel::test
