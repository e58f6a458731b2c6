/*
 * Checks the command line in its two stages: CommandLine::parse turns the arguments into an
 * action, a command and a problem text, and answer() turns that into an exit status and the texts
 * for both output streams. Sending is handed to answer() as a function, so the tests decide how
 * the send ends, count the calls or forbid them. No arguments parse as a launch, for which
 * answer() returns no outcome.
 */
#include "control/CommandLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Action = CommandLine::Action;

TEST(CommandLineTest, ParsesEachOptionAndRefusesTheRest) {
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        RemoteCommand command = RemoteCommand::toggle;
        std::string problem = {};
    };
    // An argument that starts with a dash is an unknown option, even a lone dash, and any other is
    // an unexpected argument, even an empty one. Names match exactly, without abbreviation or
    // change of case. Two options are refused although both are valid by themselves.
    const Case cases[] = {
        {{}, Action::launch},
        {{"--toggle"}, Action::send, RemoteCommand::toggle},
        {{"--press"}, Action::send, RemoteCommand::press},
        {{"--release"}, Action::send, RemoteCommand::release},
        {{"--cancel"}, Action::send, RemoteCommand::cancel},
        {{"--quit"}, Action::send, RemoteCommand::quit},
        {{"--version"}, Action::version},
        {{"--help"}, Action::help},
        {{"-h"}, Action::help},
        {{"--tog"}, Action::invalid, {}, "unknown option '--tog'"},
        {{"--Toggle"}, Action::invalid, {}, "unknown option '--Toggle'"},
        {{"--toggle=1"}, Action::invalid, {}, "unknown option '--toggle=1'"},
        {{"-"}, Action::invalid, {}, "unknown option '-'"},
        {{""}, Action::invalid, {}, "unexpected argument ''"},
        {{"toggle"}, Action::invalid, {}, "unexpected argument 'toggle'"},
        {{"--press", "--release"}, Action::invalid, {}, "one option at a time"},
        {{"--help", "--version"}, Action::invalid, {}, "one option at a time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        CommandLine line = CommandLine::parse(c.arguments);
        EXPECT_EQ(line.action, c.action);
        // The command counts for the send action alone; in the other rows it is a filler from the
        // default or from empty braces.
        if (c.action == Action::send) {
            EXPECT_EQ(line.command, c.command);
        }
        EXPECT_EQ(line.problem, c.problem);
    }
}

TEST(CommandLineTest, AnswersWithTextsAndExitStatuses) {
    using Kind = SendResult::Kind;
    struct Case {
        std::vector<std::string> arguments;
        Kind sendResult;
        int status;
        std::string standardOutput;
        std::string standardError;
    };
    const SendResult failed{Kind::failed, "org.freedesktop.DBus.Error.NoReply: timeout"};
    // Without a running instance --toggle and --press exit with 1, since their work was not done,
    // while the message is the same for the commands that exit with 0. A failed send is different:
    // --cancel then exits with 1, as it is unknown whether it took effect.
    const Case cases[] = {
        {{"--toggle"}, Kind::delivered, 0, "", ""},
        {{"--quit"}, Kind::delivered, 0, "", ""},
        {{"--toggle"}, Kind::notRunning, 1, "", "Murmel is not running\n"},
        {{"--press"}, Kind::notRunning, 1, "", "Murmel is not running\n"},
        // Nothing runs, so nothing listens: these find their aim met.
        {{"--release"}, Kind::notRunning, 0, "", "Murmel is not running\n"},
        {{"--cancel"}, Kind::notRunning, 0, "", "Murmel is not running\n"},
        {{"--quit"}, Kind::notRunning, 0, "", "Murmel is not running\n"},
        {{"--cancel"},
         Kind::failed,
         1,
         "",
         "Murmel did not answer: org.freedesktop.DBus.Error.NoReply: timeout\n"},
        {{"--version"}, Kind::delivered, 0, "Murmel 1.2.3\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        int sent = 0;
        auto outcome = answer(CommandLine::parse(c.arguments), "1.2.3", [&](RemoteCommand) {
            ++sent;
            // The failed case carries the D-Bus error text, which has to turn up in the message on
            // standard error.
            return c.sendResult == Kind::failed ? failed : SendResult{c.sendResult, ""};
        });
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->status, c.status);
        EXPECT_EQ(outcome->standardOutput, c.standardOutput);
        EXPECT_EQ(outcome->standardError, c.standardError);
        // --version is answered without sending, and the other rows send exactly once, so a
        // failure is not retried. front() needs a row with at least one argument.
        EXPECT_EQ(sent, c.arguments.front() == "--version" ? 0 : 1);
    }
}

TEST(CommandLineTest, HelpAndMistakesNeverReachMurmel) {
    // The return type is written out because it cannot be deduced from the empty braces. A call
    // marks the test as failed but lets it run on.
    auto never = [](RemoteCommand) -> SendResult {
        ADD_FAILURE() << "sent";
        return {};
    };
    EXPECT_FALSE(answer(CommandLine::parse({}), "1.2.3", never).has_value());

    auto help = answer(CommandLine::parse({"--help"}), "1.2.3", never);
    ASSERT_TRUE(help.has_value());
    EXPECT_EQ(help->status, 0);
    EXPECT_THAT(help->standardOutput, StartsWith("Usage: murmel"));
    for (const char* option : {"--toggle", "--press", "--release", "--cancel", "--quit",
                               "--version", "--help", "Exit status"}) {
        EXPECT_THAT(help->standardOutput, HasSubstr(option));
    }

    // After a mistake the usage text goes to standard error, and standard output stays empty, so a
    // script that captures the output gets nothing from it. With --help the usage goes to standard
    // output with status 0.
    auto wrong = answer(CommandLine::parse({"--frobnicate"}), "1.2.3", never);
    ASSERT_TRUE(wrong.has_value());
    EXPECT_EQ(wrong->status, kExitUsage);
    EXPECT_EQ(wrong->standardOutput, "");
    EXPECT_EQ(wrong->standardError,
              "murmel: unknown option '--frobnicate'\n" + CommandLine::usage());
}

}  // namespace
}  // namespace murmel
