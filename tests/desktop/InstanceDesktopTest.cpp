// One Murmel per session and its control from outside, on a real desktop:
// Murmel runs as its own process with a private home on the private session
// bus, the command line is the real program run again, speech goes into the
// null sink that serves as the microphone, and the words land in a separate
// receiving window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <string>
#include <vector>

#include "desktop/support/DesktopHarness.h"

// Records every State announced on the bus, in order.
class StateWatcher : public QObject {
    Q_OBJECT

public:
    // Matches the standard PropertiesChanged signal of Murmel's object by service, path and
    // interface. Only later changes arrive this way, so a watcher made while Murmel is idle starts
    // with an empty list.
    StateWatcher() {
        QDBusConnection::sessionBus().connect(
            "org.murmel.Murmel", "/org/murmel/Murmel", "org.freedesktop.DBus.Properties",
            "PropertiesChanged", this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }
    std::vector<std::string> states;

    // Looks at the newest state alone, so a state that has already been followed by another is not
    // found; the tests compare the whole list for the order. The empty check guards back() before
    // the first announcement.
    bool waitFor(const std::string& state, std::chrono::milliseconds timeout) {
        return murmel::desktop::waitUntil([&] { return !states.empty() && states.back() == state; },
                                          timeout);
    }

private slots:
    // The parameter types must match the signal's signature and the SLOT string above, or Qt never
    // delivers it. Changes of other interfaces on the same object are skipped.
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList&) {
        if (interface == "org.murmel.Murmel1" && changed.contains("State")) {
            states.push_back(changed.value("State").toString().toStdString());
        }
    }
};

namespace murmel::desktop {
namespace {

using namespace std::chrono_literals;

const QString kService = "org.murmel.Murmel";
const QString kPath = "/org/murmel/Murmel";
const QString kInterface = "org.murmel.Murmel1";

// Checked with "at most", so a rate of exactly 0.5 still passes: the test is about words reaching
// the window, not about how well they are recognised.
constexpr double kMaxWordErrorRate = 0.5;
// Silence left between the end of the speech and the command that ends the dictation, so the last
// word is not cut off.
constexpr auto kPauseAfterSpeech = 800ms;

// One run of the command line, to its end.
struct Outcome {
    // Stays -1 for a run that crashed or had not ended in time, which no expected status equals.
    int status = -1;
    std::string standardOutput;
    std::string standardError;
};

// By default the command inherits the test's own environment, with another home than Murmel's.
// That is enough for the options, because they find the running Murmel through the session bus.
Outcome runMurmel(const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                  const QString& program = MURMEL_BINARY) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // The process state changes only while Qt events are processed, so this wait also lets bus
    // signals reach a StateWatcher while the command runs.
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30s);
    Outcome run;
    // Both checks are needed: exitStatus() also reads NormalExit for a process that is still
    // running, and exitCode() means something only after a normal end.
    if (process.exitStatus() == QProcess::NormalExit && process.state() == QProcess::NotRunning) {
        run.status = process.exitCode();
    }
    run.standardOutput = process.readAllStandardOutput().toStdString();
    run.standardError = process.readAllStandardError().toStdString();
    return run;
}

// The interface object belongs to the connection and is null without a bus, which is why SetUp
// insists on a connection first.
QDBusConnectionInterface& bus() {
    return *QDBusConnection::sessionBus().interface();
}

bool waitForName(std::chrono::milliseconds timeout) {
    return waitUntil([] { return bus().isServiceRegistered(kService).value(); }, timeout);
}

// Asks for the property with a blocking call. A failure comes back as text beginning with "error:
// ", so a comparison with a state name fails and shows the D-Bus error.
QString stateOnTheBus() {
    auto get =
        QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    get << kInterface << QString("State");
    QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return "error: " + reply.errorName();
    }
    // Get returns its value wrapped in a D-Bus variant, so it has to be unwrapped twice before it
    // is a string.
    return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant().toString();
}

// The trigger is stored as JSON in base64 inside the settings JSON. A trigger of {} encodes to
// e30=, which gives {"trigger":{"data":"e30="}}.
std::string settingsWithTrigger(const std::string& triggerJson) {
    QByteArray data = QByteArray::fromStdString(triggerJson).toBase64();
    return R"({"trigger":{"data":")" + data.toStdString() + R"("}})";
}

// The modifiers are two flags added together: 262144 (0x40000) + 524288 (0x80000) = 786432.
const std::string kCtrlAltSpace =
    R"({"keyCode":49,"modifiers":786432,"modifierOnly":false,"name":"Ctrl+Alt+Space"})";

// Murmel's private home, as the harness sets it up.
QProcessEnvironment environmentOf(const MurmelUnderTest& murmel) {
    // Starts from the test's environment, so the display and the bus address stay the same, and
    // replaces only the home and the XDG directories. A second Murmel run with it writes to the
    // same log as the first.
    auto environment = QProcessEnvironment::systemEnvironment();
    const auto home = murmel.home().path();
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
    environment.insert("XDG_STATE_HOME", QString::fromStdString((home / ".local/state").string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((home / ".local/share").string()));
    return environment;
}

}  // namespace

namespace {

class InstanceDesktopTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so bus() is never used without a
    // connection.
    void SetUp() override { ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()); }

    // Murmel started and owning its name on the bus.
    std::unique_ptr<MurmelUnderTest> startMurmel(const std::string& settingsJson = {}) {
        // The check is EXPECT and not ASSERT because ASSERT cannot be used in a function that
        // returns a value. A test therefore goes on after a failed start, with Murmel's output in
        // the report.
        auto murmel = std::make_unique<MurmelUnderTest>(settingsJson);
        EXPECT_TRUE(waitForName(10s)) << murmel->murmel().output().toStdString();
        return murmel;
    }

    // The ASSERT leaves only this helper, not the calling test; it keeps the word error rate from
    // being computed on text that never came.
    static void expectHeard(MurmelUnderTest& murmel, const Recording& speech,
                            std::chrono::milliseconds timeout) {
        ASSERT_TRUE(murmel.waitForReceivedText(timeout)) << murmel.logText();
        EXPECT_LE(wordErrorRate(speech.transcript, murmel.receivedText()), kMaxWordErrorRate)
            << "heard: " << murmel.receivedText();
    }

    // A command that was carried out is silent on both streams and exits with 0.
    static void expectDone(const Outcome& run) {
        EXPECT_EQ(run.status, 0) << run.standardError;
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(run.standardError, "");
    }
};

TEST_F(InstanceDesktopTest, SecondStartHandsOverAndLeavesOneMurmel) {
    // A combo shortcut: a second Murmel that got as far as grabbing it would
    // find it taken and say so in the shared log.
    auto murmel = startMurmel(settingsWithTrigger(kCtrlAltSpace));
    // The process id behind the bus name, kept to show at the end that no other process has taken
    // the name over.
    const uint owner = bus().servicePid(kService).value();
    EXPECT_EQ(owner, static_cast<uint>(murmel->murmel().pid()));

    // Run with Murmel's own home, so whatever this second process logged would appear in the log
    // searched below.
    Outcome second = runMurmel({}, environmentOf(*murmel));
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.standardOutput, "Murmel is already running\n");

    Outcome toggle = runMurmel({"--toggle"}, environmentOf(*murmel));
    expectDone(toggle);
    // The command may return before the state has changed, so the state is polled instead of read
    // once.
    EXPECT_TRUE(waitUntil([] { return stateOnTheBus() == "listening"; }, 3s));
    expectDone(runMurmel({"--cancel"}));

    EXPECT_TRUE(murmel->murmel().isRunning());
    EXPECT_EQ(bus().servicePid(kService).value(), owner);
    EXPECT_EQ(murmel->logText().find("could not register shortcut"), std::string::npos)
        << murmel->logText();
}

TEST_F(InstanceDesktopTest, PressSpeechReleaseInsertsTheWordsAndTheBusSeesEachState) {
    auto murmel = startMurmel();
    // Connected before the first command, so that the announcement of listening cannot be missed.
    StateWatcher watcher;
    EXPECT_EQ(stateOnTheBus(), "idle");
    auto speech = recording("0880");

    expectDone(runMurmel({"--press"}));
    // Speech played before the recording has started would be lost, so playback waits for the log
    // line.
    ASSERT_TRUE(murmel->waitForLog(kStartedLine, 5s)) << murmel->logText();
    playIntoMicrophone(speech.file);
    pump(kPauseAfterSpeech);
    expectDone(runMurmel({"--release"}));

    expectHeard(*murmel, speech, 5s);
    // The first recorded state is listening, so this cannot succeed on the idle state from before
    // the press.
    ASSERT_TRUE(watcher.waitFor("idle", 5s));
    // Compares the full list, so a state announced twice or out of order fails too.
    EXPECT_EQ(watcher.states, (std::vector<std::string>{"listening", "finishing", "idle"}));
    EXPECT_EQ(stateOnTheBus(), "idle");
}

TEST_F(InstanceDesktopTest, ToggleTwiceInsertsTheWords) {
    auto murmel = startMurmel();
    auto speech = recording("0890");

    expectDone(runMurmel({"--toggle"}));
    ASSERT_TRUE(murmel->waitForLog(kStartedLine, 5s)) << murmel->logText();
    playIntoMicrophone(speech.file);
    pump(kPauseAfterSpeech);
    expectDone(runMurmel({"--toggle"}));

    expectHeard(*murmel, speech, 3s);
}

TEST_F(InstanceDesktopTest, CancelInsertsNothing) {
    auto murmel = startMurmel();
    StateWatcher watcher;

    expectDone(runMurmel({"--toggle"}));
    ASSERT_TRUE(watcher.waitFor("listening", 5s));
    // Cancelled while the speaker is still talking.
    auto speaker = startPlayingIntoMicrophone(recording("0880").file);
    // Lets one second of speech in, so there is something to throw away when the cancel comes.
    pump(1s);
    expectDone(runMurmel({"--cancel"}));

    ASSERT_TRUE(watcher.waitFor("idle", 5s));
    // Straight from listening to idle: no text was on its way.
    EXPECT_EQ(watcher.states, (std::vector<std::string>{"listening", "idle"}));
    // The text is checked only after the log confirms the cancellation; an empty window earlier
    // would prove nothing.
    ASSERT_TRUE(murmel->waitForLog(kCancelledLine, 5s)) << murmel->logText();
    EXPECT_EQ(murmel->receivedText(), "");
}

TEST_F(InstanceDesktopTest, QuitEndsItAndCommandsThenFindNoMurmel) {
    auto murmel = startMurmel();
    expectDone(runMurmel({"--quit"}));
    // The end of the process and the release of the bus name are separate events and are awaited
    // separately. The commands below need the name gone.
    EXPECT_TRUE(waitUntil([&] { return !murmel->murmel().isRunning(); }, 10s));
    EXPECT_TRUE(waitUntil([] { return !bus().isServiceRegistered(kService).value(); }, 5s));

    // Starting a dictation needs a running Murmel, so toggle and press fail with 1. Release,
    // cancel and quit ask for what is already so: they print the same line but exit with 0.
    Outcome toggle = runMurmel({"--toggle"});
    EXPECT_EQ(toggle.status, 1);
    EXPECT_EQ(toggle.standardError, "Murmel is not running\n");
    Outcome press = runMurmel({"--press"});
    EXPECT_EQ(press.status, 1);
    EXPECT_EQ(press.standardError, "Murmel is not running\n");
    for (const char* option : {"--release", "--cancel", "--quit"}) {
        Outcome run = runMurmel({option});
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_EQ(run.standardError, "Murmel is not running\n") << option;
    }
}

TEST_F(InstanceDesktopTest, BadInputHasItsAnswerAndNeverLeavesMurmelListening) {
    auto murmel = startMurmel();

    Outcome unknown = runMurmel({"--listen"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.standardOutput, "");
    // rfind with position 0 matches only at the very start, so this is a prefix test; the rest of
    // the usage text is left open.
    EXPECT_EQ(unknown.standardError.rfind("murmel: unknown option '--listen'\nUsage: murmel", 0),
              0u)
        << unknown.standardError;
    Outcome two = runMurmel({"--press", "--release"});
    EXPECT_EQ(two.status, 2);

    // A release with no press before it: answered, and nothing happens.
    expectDone(runMurmel({"--release"}));
    EXPECT_EQ(stateOnTheBus(), "idle");

    // A method the interface does not have, and a write to the read-only State.
    QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "Listen"));
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    auto set =
        QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Set");
    // Set takes its value as a D-Bus variant. A plain string would have the wrong signature and be
    // refused for that reason, not because State is read-only.
    set << kInterface << QString("State") << QVariant::fromValue(QDBusVariant("listening"));
    EXPECT_EQ(QDBusConnection::sessionBus().call(set).type(), QDBusMessage::ErrorMessage);

    EXPECT_EQ(stateOnTheBus(), "idle");
    EXPECT_TRUE(murmel->murmel().isRunning());
}

TEST_F(InstanceDesktopTest, WithoutASessionBusMurmelRunsAloneAndSaysWhy) {
    TempDir home;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.path().string()));
    environment.insert("XDG_STATE_HOME",
                       QString::fromStdString((home.path() / ".local/state").string()));
    environment.insert("XDG_CONFIG_HOME",
                       QString::fromStdString((home.path() / ".config").string()));
    // Names a socket that does not exist in the fresh home, so the connection must fail. Only the
    // child gets this address; the test's own connection stays up.
    environment.insert("DBUS_SESSION_BUS_ADDRESS",
                       QString::fromStdString("unix:path=" + (home.path() / "no-bus").string()));
    Child murmel(MURMEL_BINARY, {}, environment);
    const auto log = home.path() / ".local/state/Murmel/Murmel.log";
    EXPECT_TRUE(waitUntil(
        [&] {
            return readFile(log).find("single-instance control unavailable: no session bus") !=
                   std::string::npos;
        },
        10s))
        << readFile(log) << murmel.output().toStdString();
    // Checked after the log line, so Murmel has met the missing bus and carried on.
    EXPECT_TRUE(murmel.isRunning()) << murmel.output().toStdString();
}

}  // namespace
}  // namespace murmel::desktop

// Bus signals, child processes and timed waits need Qt's event loop, so the application object
// exists before any test and outlives them all.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "InstanceDesktopTest.moc"
