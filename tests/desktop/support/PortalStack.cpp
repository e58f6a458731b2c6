/*
 * Puts a desktop portal on the test's session bus, works its shortcut, and reads back the keys
 * Murmel sent through it. The back end starts first, then the front end that is pointed at it by a
 * description file and two environment variables. Commands go to the back end as D-Bus calls,
 * while its answers about Murmel's requests come from the "journal " lines it prints. A typical
 * run holds the shortcut during speech, then compares the key count in Murmel's log with the
 * journal.
 */
#include "desktop/support/PortalStack.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <stdexcept>

namespace murmel::desktop {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFrontEndBinary = "/usr/libexec/xdg-desktop-portal";
// How long the speaker holds the key after the last word. Generous: the
// recogniser, loading its model at the first dictation on a busy machine,
// may be seconds behind the audio, and the release ends the dictation.
constexpr auto kPauseAfterSpeech = 2500ms;
constexpr const char* kTypingLine = "info: typing ";

bool onBus(const char* name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
}

}  // namespace

PortalStack::PortalStack() {
    // DBusName leads the front end to our back end for the listed interfaces. UseIn has to equal
    // the XDG_CURRENT_DESKTOP set below, or this back end would not be chosen.
    writeFile(folder_.path() / "murmeltest.portal",
              std::string("[portal]\nDBusName=") + kBackEnd +
                  "\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;"
                  "org.freedesktop.impl.portal.RemoteDesktop;\nUseIn=murmeltest\n");
    auto environment = QProcessEnvironment::systemEnvironment();
    backEnd_ = std::make_unique<Child>(MURMEL_TEST_PORTAL_BINARY, QStringList{}, environment);
    if (!backEnd_->waitForOutput("ready", 10s)) {
        throw std::runtime_error("test portal did not start: " + backEnd_->output().toStdString());
    }
    environment.insert("XDG_DESKTOP_PORTAL_DIR", QString::fromStdString(folder_.path().string()));
    environment.insert("XDG_CURRENT_DESKTOP", "murmeltest");
    // --replace takes the bus name over from a front end that already runs.
    frontEnd_ = std::make_unique<Child>(kFrontEndBinary, QStringList{"--replace"}, environment);
    if (!waitUntil([] { return onBus(kFrontEnd); }, 20s)) {
        throw std::runtime_error("portal front end did not start: " +
                                 frontEnd_->output().toStdString());
    }
}

PortalStack::~PortalStack() {
    // The front end goes first, while the back end it relies on is still there.
    frontEnd_.reset();
    backEnd_.reset();
    // The next test's front end must find the name free.
    waitUntil([] { return !onBus(kFrontEnd) && !onBus(kBackEnd); }, 10s);
}

QDBusMessage PortalStack::control(const char* method, const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kBackEnd, "/org/murmel/TestPortal",
                                                       "org.murmel.TestPortal", method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

void PortalStack::press() {
    // The reply carries a number that must be 1; an error reply or one without arguments converts
    // to 0 and fails the expectation.
    EXPECT_EQ(control("Press", {"dictate"}).arguments().value(0).toInt(), 1);
}

void PortalStack::release() {
    control("Release", {"dictate"});
}

void PortalStack::holdWhileSpeaking(MurmelUnderTest& murmel, const Recording& speech) {
    press();
    // Playing starts only once the log shows the dictation running, so that the first words are
    // not spoken too early.
    ASSERT_TRUE(murmel.waitForLog(kStartedLine, 5s)) << murmel.logText();
    playIntoMicrophone(speech.file);
    pump(kPauseAfterSpeech);
    release();
}

std::string PortalStack::waitForTypedText(MurmelUnderTest& murmel,
                                          std::chrono::milliseconds timeout) {
    std::size_t keys = 0;
    const bool typed = waitUntil(
        [&] {
            const std::string log = murmel.logText();
            // This finds the first such line, and the journal is counted from its start as well,
            // so the method suits the first text typed in a run.
            const auto at = log.find(kTypingLine);
            if (at == std::string::npos) {
                return false;
            }
            keys = std::stoul(log.substr(at + std::string(kTypingLine).size()));
            // Each key goes down and up: "info: typing 5" needs 10 keysym lines.
            return journalStartingWith("keysym").size() == 2 * keys;
        },
        timeout);
    return typed ? typedText(journalStartingWith("keysym")) : std::string();
}

std::vector<std::string> PortalStack::journal() {
    std::vector<std::string> lines;
    // output() returns everything since the start, so each call rebuilds the full journal.
    for (const QString& line : backEnd_->output().split('\n')) {
        if (line.startsWith("journal ")) {
            lines.push_back(line.mid(8).toStdString());
        }
    }
    return lines;
}

std::vector<std::string> PortalStack::journalStartingWith(const std::string& prefix) {
    std::vector<std::string> lines;
    for (auto& line : journal()) {
        // rfind from position 0 can match only at the start of the line.
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

bool PortalStack::waitForJournal(const std::string& line, std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            for (const auto& entry : journal()) {
                // Matches anywhere in an entry, so part of a line is enough.
                if (entry.find(line) != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

std::string PortalStack::journalText() {
    std::string text;
    for (const auto& line : journal()) {
        text += line + "\n";
    }
    return text + frontEnd_->output().toStdString();
}

QProcessEnvironment backendNamed(const char* name) {
    QProcessEnvironment environment;
    environment.insert("MURMEL_BACKEND", name);
    return environment;
}

std::string typedText(const std::vector<std::string>& keysymLines) {
    std::string text;
    for (const auto& line : keysymLines) {
        // "keysym 0x61 down"
        if (line.find(" down") == std::string::npos) {
            continue;
        }
        // Skips "keysym " and reads hexadecimal up to the next space: "keysym 0x61 down" gives 97,
        // the letter a.
        const unsigned long keysym = std::stoul(line.substr(7), nullptr, 16);
        // Keysyms of printable ASCII characters equal their character codes; Return does not and
        // is mapped by hand.
        text += keysym == 0xff0d ? '\n' : static_cast<char>(keysym);
    }
    return text;
}

}  // namespace murmel::desktop
