/*
 * Starts the programs a desktop test needs, sends them keys and recorded speech, and reads back
 * what they wrote. Waits watch a child's output, its state or a file through waitUntil, and report
 * a timeout by returning false. MurmelUnderTest joins the parts: it lays out a temporary home,
 * brings up the receiving window, then Murmel, and afterwards reads the received text and the log
 * from files in that home. Its constructor throws std::runtime_error when either program does not
 * get ready.
 */
#include "desktop/support/DesktopHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

// Xlib's macros clash with Qt's names: after every Qt header.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace murmel::desktop {

namespace fs = std::filesystem;

void pump(std::chrono::milliseconds duration) {
    // The condition never holds, so the wait lasts the whole duration.
    waitUntil([] { return false; }, duration);
}

std::string readFile(const fs::path& path) {
    // A file that does not exist yet reads as an empty string, so callers can poll for a log or a
    // received text before its first write.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // a process started next opens the file.
    std::ofstream(path, std::ios::binary) << text;
}

namespace {

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    std::string word;
    for (char c : text) {
        // The cast matters for bytes above 127: isalnum is undefined for a negative char.
        // Apostrophes stay in the word and other marks split it, so "Don't re-do" gives don't, re,
        // do.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            result.push_back(word);
            word.clear();
        }
    }
    // A word at the very end has no separator after it that would store it.
    if (!word.empty()) {
        result.push_back(word);
    }
    return result;
}

}  // namespace

// Word-level edit distance kept in two rows: previous[j] is the cost of turning the first i - 1
// reference words into the first j words of the hypothesis. For "a b c" against "a x c d", one
// substitution and one insertion give 2 / 3; many extra words can take the rate above 1.
double wordErrorRate(const std::string& reference, const std::string& hypothesis) {
    auto ref = words(reference);
    auto hyp = words(hypothesis);
    std::vector<std::size_t> previous(hyp.size() + 1);
    std::vector<std::size_t> current(hyp.size() + 1);
    for (std::size_t j = 0; j <= hyp.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= ref.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= hyp.size(); ++j) {
            std::size_t substitution = previous[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
            current[j] = std::min({substitution, previous[j] + 1, current[j - 1] + 1});
        }
        // The finished row becomes previous, so the result is read from there after the loop, also
        // when the loop never ran.
        std::swap(previous, current);
    }
    return ref.empty() ? (hyp.empty() ? 0.0 : 1.0)
                       : static_cast<double>(previous[hyp.size()]) / ref.size();
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "murmel-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, hence the writable string.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, remove_all reports a failure instead of throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

Child::Child(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment)
    : process_(std::make_unique<QProcess>()) {
    process_->setProcessEnvironment(environment);
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(program, arguments);
    process_->waitForStarted(5000);
}

Child::~Child() {
    terminate();
}

bool Child::isRunning() const {
    return process_->state() != QProcess::NotRunning;
}

QString Child::output() {
    // readAll hands over only what is new, so the text is gathered in output_; a line once seen
    // stays visible to later calls.
    output_ += QString::fromUtf8(process_->readAll());
    return output_;
}

bool Child::waitForOutput(const QString& text, std::chrono::milliseconds timeout) {
    return waitUntil([&] { return output().contains(text); }, timeout);
}

void Child::terminate() {
    if (process_->state() == QProcess::NotRunning) {
        return;
    }
    // SIGTERM first, so that the program can end by itself; after three seconds it is killed, and
    // the second wait collects it before the QProcess goes.
    process_->terminate();
    if (!process_->waitForFinished(3000)) {
        process_->kill();
        process_->waitForFinished(3000);
    }
}

void Child::signal(int number) {
    // After the end of the process pid() is 0, and kill with 0 would signal the test's own process
    // group.
    if (isRunning()) {
        ::kill(static_cast<pid_t>(pid()), number);
    }
}

bool Child::waitForExit(std::chrono::milliseconds timeout) {
    return waitUntil([&] { return !isRunning(); }, timeout);
}

XTestKeys::XTestKeys() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open the X display");
    }
}

XTestKeys::~XTestKeys() {
    if (display_ != nullptr) {
        XCloseDisplay(static_cast<Display*>(display_));
    }
}

void XTestKeys::press(unsigned int code) {
    auto* display = static_cast<Display*>(display_);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    // Xlib buffers requests: without the flush the key could stay in this process until a later
    // call.
    XFlush(display);
}

void XTestKeys::release(unsigned int code) {
    auto* display = static_cast<Display*>(display_);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

void XTestKeys::tap(unsigned int code) {
    press(code);
    // Qt events are still handled while the key is down.
    pump(std::chrono::milliseconds(60));
    release(code);
}

namespace {

QProcessEnvironment inheritedEnvironment() {
    return QProcessEnvironment::systemEnvironment();
}

}  // namespace

void playIntoMicrophone(const fs::path& file) {
    QProcess player;
    player.start("paplay", {"--device=murmel_speaker", "--latency-msec=20",
                            QString::fromStdString(file.string())});
    player.waitForStarted(5000);
    // waitUntil keeps the test's event loop running during the playback, which waitForFinished
    // would block.
    waitUntil([&] { return player.state() == QProcess::NotRunning; }, std::chrono::seconds(120));
}

std::unique_ptr<Child> startPlayingIntoMicrophone(const fs::path& file) {
    return std::make_unique<Child>("paplay",
                                   QStringList{"--device=murmel_speaker", "--latency-msec=20",
                                               QString::fromStdString(file.string())},
                                   inheritedEnvironment());
}

double wavSeconds(const fs::path& file) {
    // 16-bit mono PCM with a 44-byte header is what the recordings are.
    std::error_code error;
    auto bytes = fs::file_size(file, error);
    // 16000 samples a second of 2 bytes each: a file of 96044 bytes lasts 3.0 seconds. A file
    // whose size cannot be read counts as 0.
    return error ? 0.0 : static_cast<double>(bytes - 44) / (16000.0 * 2.0);
}

// Finds the first transcript line whose bracketed id ends in `name`. For "0880", a line "<s> some
// words </s> (x-0880)" gives the file x-0880.wav and the text between the two marks, with its
// outer spaces.
Recording recording(const std::string& name) {
    const fs::path folder = "/usr/share/pocketsphinx/test/data/librivox";
    std::ifstream transcripts(folder / "transcription");
    std::string line;
    while (std::getline(transcripts, line)) {
        if (line.find(name + ")") == std::string::npos) {
            continue;
        }
        auto open = line.find("<s>");
        auto close = line.find("</s>");
        std::string text = line.substr(open + 3, close - open - 3);
        auto id = line.substr(line.rfind('(') + 1);
        // Drops the closing bracket, which has to be the last character of the line.
        id.pop_back();
        return {folder / (id + ".wav"), text};
    }
    throw std::runtime_error("no recording " + name);
}

WtypeHold::WtypeHold(const QStringList& down, const QStringList& up)
    : wtype_(std::make_unique<QProcess>()) {
    wtype_->start("wtype", down + QStringList{"-"} + up);
    if (!wtype_->waitForStarted(5000)) {
        throw std::runtime_error("wtype did not start");
    }
}

WtypeHold::~WtypeHold() {
    release();
}

void WtypeHold::release() {
    if (wtype_->state() == QProcess::NotRunning) {
        return;
    }
    // The end of its input is what lets wtype go on to the `up` keys and exit.
    wtype_->closeWriteChannel();
    waitUntil([&] { return wtype_->state() == QProcess::NotRunning; }, std::chrono::seconds(10));
}

MurmelUnderTest::MurmelUnderTest(const std::string& settingsJson,
                                 const QStringList& receiverOptions,
                                 const QProcessEnvironment& extraEnvironment) {
    const fs::path home = home_.path();
    receivedFile_ = home / "received.txt";
    if (!settingsJson.empty()) {
        writeFile(home / ".config" / "Murmel" / "settings.json", settingsJson);
    }
    auto environment = inheritedEnvironment();
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
    environment.insert("XDG_STATE_HOME", QString::fromStdString((home / ".local/state").string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((home / ".local/share").string()));

    // The receiving window comes first and must report itself before Murmel starts.
    receiver_ = std::make_unique<Child>(
        MURMEL_RECEIVER_BINARY,
        receiverOptions + QStringList{QString::fromStdString(receivedFile_.string())}, environment);
    if (!receiver_->waitForOutput("ready", std::chrono::seconds(10))) {
        throw std::runtime_error("the receiving window did not come up: " +
                                 receiver_->output().toStdString());
    }
    // Added after the receiver's start, so these variables reach Murmel alone, and replace those
    // of the same name set above.
    environment.insert(extraEnvironment);
    murmel_ = std::make_unique<Child>(MURMEL_BINARY, QStringList{}, environment);
    // Murmel says in its log when its launch is done and the shortcut armed
    // (speech that comes while the model still loads waits for it).
    if (!waitUntil(
            [&] {
                // An early exit ends the wait at once; the check of isRunning() after it turns
                // that into the failure.
                return !murmel_->isRunning() || logText().find(kReadyLine) != std::string::npos;
            },
            std::chrono::seconds(60)) ||
        !murmel_->isRunning()) {
        throw std::runtime_error("murmel did not get ready: " + murmel_->output().toStdString() +
                                 logText());
    }
}

MurmelUnderTest::~MurmelUnderTest() {
    // Murmel stops before the window it types into, and home_, being a member, is removed only
    // after this body, when no child started here still uses it.
    murmel_.reset();
    clipboardOwner_.reset();
    receiver_.reset();
}

std::string MurmelUnderTest::receivedText() const {
    return readFile(receivedFile_);
}

std::string MurmelUnderTest::logText() const {
    return readFile(home_.path() / ".local/state/Murmel/Murmel.log");
}

bool MurmelUnderTest::waitForReceivedText(std::chrono::milliseconds timeout) {
    return waitUntil([&] { return !receivedText().empty(); }, timeout);
}

bool MurmelUnderTest::waitForLog(const std::string& text, std::chrono::milliseconds timeout) {
    // Searches the whole log since the start, so a line left by an earlier dictation also
    // satisfies the wait.
    return waitUntil([&] { return logText().find(text) != std::string::npos; }, timeout);
}

void MurmelUnderTest::setClipboardText(const std::string& text) {
    const auto file = home_.path() / "clipboard-owner.txt";
    writeFile(file, text);
    // The owner process has to stay alive for the text to remain on offer, so it is kept as a
    // member; a later call replaces it and thereby stops the one before.
    clipboardOwner_ = std::make_unique<Child>(
        MURMEL_CLIPBOARD_TOOL_BINARY,
        QStringList{"own", "text/plain", QString::fromStdString(file.string())},
        inheritedEnvironment());
    clipboardOwner_->waitForOutput("ready", std::chrono::seconds(5));
}

std::string MurmelUnderTest::clipboardText() {
    QProcess dump;
    dump.start(MURMEL_CLIPBOARD_TOOL_BINARY, {"dump"});
    dump.waitForFinished(5000);
    for (const QByteArray& line : dump.readAllStandardOutput().split('\n')) {
        auto tab = line.indexOf('\t');
        // Each line holds a type, a tab and the content in base64: "text/plain" with "b2s=" gives
        // "ok". The type must match exactly, and without such a line the result is empty.
        if (tab > 0 && line.left(tab) == "text/plain") {
            return QByteArray::fromBase64(line.mid(tab + 1)).toStdString();
        }
    }
    return {};
}

}  // namespace murmel::desktop
