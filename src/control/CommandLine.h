#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmel {

// What the command line can ask of a Murmel that runs already.
enum class RemoteCommand { toggle, press, release, cancel, quit };

// The command line, read: start Murmel, print help or the version, send one
// command to the running Murmel, or a mistake.
struct CommandLine {
    enum class Action { launch, help, version, send, invalid };

    Action action = Action::launch;
    RemoteCommand command = RemoteCommand::toggle;  // for send
    std::string problem;                            // for invalid: what is wrong

    // `arguments` without the program name. At most one option is taken.
    static CommandLine parse(const std::vector<std::string>& arguments);
    // The help text, with the exit statuses.
    static std::string usage();
};

// Exit statuses of the command line.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNotRunning = 1;  // also: the running Murmel did not answer
inline constexpr int kExitUsage = 2;

// How sending a command to the running Murmel went.
struct SendResult {
    enum class Kind { delivered, notRunning, failed };
    Kind kind = Kind::delivered;
    std::string detail;  // for failed: the reason
};

// What one run of the command line prints and exits with.
struct CommandLineOutcome {
    int status = kExitDone;
    std::string standardOutput;
    std::string standardError;
};

// Carries out everything but a launch: none for `launch` (Murmel starts).
// `send` hands a command to the running Murmel and is called at most once.
std::optional<CommandLineOutcome> answer(const CommandLine& commandLine, const std::string& version,
                                         const std::function<SendResult(RemoteCommand)>& send);

}  // namespace murmel
