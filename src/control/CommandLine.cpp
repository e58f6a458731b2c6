/*
 * Turns the arguments into one action and then into an exit status with the text to print. parse()
 * only classifies, and answer() carries the action out, reaching the running instance solely
 * through the `send` function it is given. Neither prints or exits; the outcome goes back to the
 * caller, and an empty optional means that the program should start.
 */
#include "control/CommandLine.h"

#include <array>
#include <utility>

namespace murmel {
namespace {

// One accepted spelling and what it stands for. `command` counts only when the action is send; the
// version and help rows carry toggle merely to fill the field.
struct Option {
    const char* text;
    CommandLine::Action action;
    RemoteCommand command;
};

// parse() looks options up here, while usage() is written by hand, so a new option has to be added
// in both places.
constexpr std::array kOptions{
    Option{"--toggle", CommandLine::Action::send, RemoteCommand::toggle},
    Option{"--press", CommandLine::Action::send, RemoteCommand::press},
    Option{"--release", CommandLine::Action::send, RemoteCommand::release},
    Option{"--cancel", CommandLine::Action::send, RemoteCommand::cancel},
    Option{"--quit", CommandLine::Action::send, RemoteCommand::quit},
    Option{"--version", CommandLine::Action::version, RemoteCommand::toggle},
    Option{"--help", CommandLine::Action::help, RemoteCommand::toggle},
    Option{"-h", CommandLine::Action::help, RemoteCommand::toggle},
};

CommandLine invalid(std::string problem) {
    CommandLine line;
    line.action = CommandLine::Action::invalid;
    line.problem = std::move(problem);
    return line;
}

// Commands that only make sense with Murmel running: with none they fail.
// The others (release, cancel, quit) find their aim met: nothing listens.
bool needsMurmel(RemoteCommand command) {
    return command == RemoteCommand::toggle || command == RemoteCommand::press;
}

}  // namespace

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    // A default CommandLine has the action launch, so starting without arguments launches the
    // program.
    if (arguments.empty()) {
        return {};
    }
    // This comes before any lookup, so even two valid options such as "--help --version" are
    // refused.
    if (arguments.size() > 1) {
        return invalid("one option at a time");
    }
    const std::string& argument = arguments.front();
    for (const Option& option : kOptions) {
        // Only the exact text matches: "--tog" or "--toggle=1" falls through to the unknown option
        // message.
        if (argument == option.text) {
            CommandLine line;
            line.action = option.action;
            line.command = option.command;
            return line;
        }
    }
    // A leading dash only selects the wording: "-x" is an unknown option, while "x" or an empty
    // string is an unexpected argument. Both end as invalid.
    if (argument.starts_with('-')) {
        return invalid("unknown option '" + argument + "'");
    }
    return invalid("unexpected argument '" + argument + "'");
}

std::string CommandLine::usage() {
    return "Usage: murmel [OPTION]\n"
           "Offline dictation for the Linux desktop. Without an option, starts Murmel\n"
           "(one per session: a second start leaves the running one alone).\n"
           "\n"
           "Options for the running Murmel:\n"
           "  --toggle   start dictating, or insert what was said (a tap of the shortcut)\n"
           "  --press    the shortcut goes down (bind to key down for push-to-talk)\n"
           "  --release  the shortcut comes up (bind to key up)\n"
           "  --cancel   stop dictating without inserting anything (Escape)\n"
           "  --quit     end Murmel\n"
           "\n"
           "  --train-from DIR  adapt the speech model to your voice from DIR, which\n"
           "             holds NAME.wav (16 kHz mono) and NAME.txt (what was read) pairs;\n"
           "             exits 0 when the adapted model was kept, 3 when the standard\n"
           "             model was kept, 2 for bad input\n"
           "\n"
           "  --version  print the version\n"
           "  --help     print this help\n"
           "\n"
           "Exit status:\n"
           "  0  done; also when Murmel was already running, and for --release, --cancel\n"
           "     and --quit when no Murmel runs\n"
           "  1  Murmel is not running (--toggle, --press) or did not answer\n"
           "  2  unknown option or wrong use\n";
}

// Only the send action gets past the first switch, so help, version and mistakes are answered
// without contacting a running instance.
std::optional<CommandLineOutcome> answer(const CommandLine& commandLine, const std::string& version,
                                         const std::function<SendResult(RemoteCommand)>& send) {
    switch (commandLine.action) {
        case CommandLine::Action::launch:
            return std::nullopt;
        case CommandLine::Action::help:
            return CommandLineOutcome{kExitDone, CommandLine::usage(), ""};
        case CommandLine::Action::version:
            return CommandLineOutcome{kExitDone, "Murmel " + version + "\n", ""};
        case CommandLine::Action::invalid:
            // The problem and the usage text both go to standard error, leaving standard output
            // empty for a script that reads it.
            return CommandLineOutcome{
                kExitUsage, "", "murmel: " + commandLine.problem + "\n" + CommandLine::usage()};
        case CommandLine::Action::send:
            break;
    }
    SendResult result = send(commandLine.command);
    switch (result.kind) {
        case SendResult::Kind::delivered:
            return CommandLineOutcome{kExitDone, "", ""};
        case SendResult::Kind::notRunning:
            // The message is the same for every command, but the status differs: with nothing
            // running, --press gives 1 and --release gives 0.
            return CommandLineOutcome{
                needsMurmel(commandLine.command) ? kExitNotRunning : kExitDone, "",
                "Murmel is not running\n"};
        case SendResult::Kind::failed:
            break;
    }
    // A failed delivery shares status 1 with not running, even for commands such as --quit that
    // succeed when nothing runs. Only the message, which carries the detail from `send`, tells the
    // two apart.
    return CommandLineOutcome{kExitNotRunning, "",
                              "Murmel did not answer: " + result.detail + "\n"};
}

}  // namespace murmel
