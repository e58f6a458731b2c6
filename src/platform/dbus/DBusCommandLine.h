#pragma once

#include <QDBusConnection>
#include <optional>
#include <string>

#include "control/CommandLine.h"

namespace murmel::DBusCommandLine {

// Hands `command` to the Murmel that owns org.murmel.Murmel on `bus` and
// waits for its answer (this runs in the short-lived command-line process).
SendResult send(const QDBusConnection& bus, RemoteCommand command);

// Carries out a command line that does not start Murmel: prints what it has
// to say and gives the exit status. None when Murmel is to start. Runs before
// any application object exists and needs no display.
std::optional<int> runIfAsked(int argc, char** argv, const std::string& version);

}  // namespace murmel::DBusCommandLine
