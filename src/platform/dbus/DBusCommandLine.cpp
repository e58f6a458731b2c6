#include "platform/dbus/DBusCommandLine.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QString>
#include <cstdio>
#include <vector>

#include "platform/dbus/DBusControl.h"

namespace murmel::DBusCommandLine {
namespace {

// Long enough for a busy machine, short enough for a key binding.
constexpr int kAnswerTimeoutMs = 5000;

QString methodName(RemoteCommand command) {
    switch (command) {
        case RemoteCommand::toggle:
            return "Toggle";
        case RemoteCommand::press:
            return "Press";
        case RemoteCommand::release:
            return "Release";
        case RemoteCommand::cancel:
            return "Cancel";
        case RemoteCommand::quit:
            break;
    }
    return "Quit";
}

}  // namespace

SendResult send(const QDBusConnection& bus, RemoteCommand command) {
    if (!bus.isConnected()) {
        return {SendResult::Kind::notRunning, "no session bus"};
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(DBusControl::kService, DBusControl::kObjectPath,
                                       DBusControl::kInterface, methodName(command));
    call.setAutoStartService(false);
    QDBusMessage reply = QDBusConnection(bus).call(call, QDBus::Block, kAnswerTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return {};
    }
    const QString error = reply.errorName();
    if (error == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        error == "org.freedesktop.DBus.Error.NameHasNoOwner") {
        return {SendResult::Kind::notRunning, ""};
    }
    // A Murmel told to quit may be gone before its answer is.
    if (command == RemoteCommand::quit && error == "org.freedesktop.DBus.Error.NoReply") {
        return {};
    }
    return {SendResult::Kind::failed, (error + ": " + reply.errorMessage()).toStdString()};
}

std::optional<int> runIfAsked(int argc, char** argv, const std::string& version) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto outcome = answer(CommandLine::parse(arguments), version, [&](RemoteCommand command) {
        int applicationArgc = 1;
        QCoreApplication application(applicationArgc, argv);
        return send(QDBusConnection::sessionBus(), command);
    });
    if (!outcome) {
        return std::nullopt;
    }
    std::fputs(outcome->standardOutput.c_str(), stdout);
    std::fputs(outcome->standardError.c_str(), stderr);
    return outcome->status;
}

}  // namespace murmel::DBusCommandLine
