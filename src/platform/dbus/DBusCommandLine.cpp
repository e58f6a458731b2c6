#include "platform/dbus/DBusCommandLine.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <optional>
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
    int applicationArgc = 1;
    std::optional<QCoreApplication> application;
    auto outcome = answer(CommandLine::parse(arguments), version, [&](RemoteCommand command) {
        application.emplace(applicationArgc, argv);
        return send(QDBusConnection::sessionBus(), command);
    });
    if (!outcome) {
        return std::nullopt;
    }
    std::fputs(outcome->standardOutput.c_str(), stdout);
    std::fputs(outcome->standardError.c_str(), stderr);
    if (application) {
        // Qt's D-Bus thread may still be taking in the bus's greeting while
        // the application object goes, and would then complain on standard
        // error. A process that only sent one command has nothing to tear
        // down: it ends here.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(outcome->status);
    }
    return outcome->status;
}

}  // namespace murmel::DBusCommandLine
