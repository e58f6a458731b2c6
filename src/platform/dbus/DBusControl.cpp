#include "platform/dbus/DBusControl.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <cstdio>
#include <string>
#include <utility>

#include "log/Log.h"

namespace murmel {
namespace {

// RequestName: fail rather than wait in the queue; the answers that matter.
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;

// The bus answers at once; a bus that does not is as good as none.
constexpr int kClaimTimeoutMs = 5000;

bool runAlone(const QString& reason) {
    Log::error("single-instance control unavailable: " + reason.toStdString());
    return true;
}

}  // namespace

DBusControl::DBusControl(QDBusConnection bus)
    : bus_(std::move(bus)), state_(QString::fromUtf8(stateName(DictationState::idle))) {}

DBusControl::~DBusControl() {
    if (registered_) {
        bus_.unregisterObject(kObjectPath);
    }
}

bool DBusControl::claim() {
    if (!bus_.isConnected()) {
        QString reason = "no session bus";
        if (bus_.lastError().isValid()) {
            reason += " (" + bus_.lastError().message() + ")";
        }
        return runAlone(reason);
    }
    // The object is in place before the name is ours, so that the first call
    // to the name finds it.
    registered_ = bus_.registerObject(
        kObjectPath, this,
        QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableProperties);
    if (!registered_) {
        return runAlone(QString("object path taken: ") + kObjectPath);
    }
    QDBusMessage request = QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName");
    request << QString(kService) << kDoNotQueue;
    QDBusReply<uint> reply = bus_.call(request, QDBus::Block, kClaimTimeoutMs);
    if (!reply.isValid()) {
        return runAlone("the bus refused the name (" + reply.error().message() + ")");
    }
    if (reply.value() == kPrimaryOwner || reply.value() == kAlreadyOwner) {
        return true;
    }
    bus_.unregisterObject(kObjectPath);
    registered_ = false;
    std::fputs("Murmel is already running\n", stdout);
    std::fflush(stdout);
    return false;
}

void DBusControl::publishState(DictationState state) {
    QString name = QString::fromUtf8(stateName(state));
    if (name == state_) {
        return;
    }
    state_ = name;
    if (!registered_) {
        return;
    }
    QDBusMessage changed = QDBusMessage::createSignal(
        kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    changed << QString(kInterface) << QVariantMap{{"State", state_}} << QStringList{};
    bus_.send(changed);
}

bool DBusControl::acceptsCaller() {
    // The object is served on the session bus alone, and that bus lets no one
    // but the user who owns it connect (its default policy): every caller is
    // one of this user's own programs. A call that reached us any other way
    // is refused.
    if (calledFromDBus() && connection().name() != bus_.name()) {
        sendErrorReply(QDBusError::AccessDenied, "Murmel takes calls from its session bus only");
        return false;
    }
    return true;
}

void DBusControl::perform(ShortcutCommand command) {
    if (acceptsCaller() && onShortcutCommand) {
        onShortcutCommand(command);
    }
}

void DBusControl::Toggle() {
    perform(ShortcutCommand::toggle);
}

void DBusControl::Press() {
    perform(ShortcutCommand::press);
}

void DBusControl::Release() {
    perform(ShortcutCommand::release);
}

void DBusControl::Cancel() {
    perform(ShortcutCommand::cancel);
}

void DBusControl::Quit() {
    if (!acceptsCaller()) {
        return;
    }
    // After the reply has gone out, as the tray menu's Quit.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

}  // namespace murmel
