/*
 * Puts questions to a running KWin over the session bus and returns its answers as Qt values. A
 * script takes a round trip: runScript exports a receiving object, writes the JavaScript to a
 * temporary file, and has KWin load and run it. The script then calls back over the bus with its
 * value as JSON. The window list is one such script, while screenshots use a plain method call
 * that returns a file name. Replies to calls are awaited in place, but the script's callback needs
 * this thread to handle events.
 */
#include "KWinScript.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QRect>
#include <QTemporaryFile>
#include <QVariantMap>

#include "support/WaitUntil.h"

namespace murmel::kwin {
namespace {

// Must equal the Q_CLASSINFO text below, which moc needs as a literal; the script calls Answer
// under this name.
constexpr const char* kInterface = "org.murmel.TestKWinScript";

// Takes the script's answer.
class Answers final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.murmel.TestKWinScript")

public:
    std::optional<QJsonValue> answer;

public slots:
    Q_SCRIPTABLE void Answer(const QString& json) {
        // The brackets let a bare value parse as a document: 5 becomes [5], whose first element is
        // 5. Text that does not parse gives an empty array and so a JSON null, which still counts
        // as an answer and ends the wait.
        const QJsonDocument document = QJsonDocument::fromJson("[" + json.toUtf8() + "]");
        answer = document.array().isEmpty() ? QJsonValue() : document.array().first();
    }
};

QDBusMessage scripting(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.kde.KWin", "/Scripting",
                                                       "org.kde.kwin.Scripting", method);
    call.setArguments(arguments);
    return call;
}

}  // namespace

std::optional<QJsonValue> runScript(const QString& body, std::chrono::milliseconds timeout) {
    static int runs = 0;
    // Process id and run count keep names apart, between test processes and between runs: process
    // 4711 loads murmel-test-4711-1, then murmel-test-4711-2.
    const QString name =
        QString("murmel-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++runs);
    const QString path = "/org/murmel/Test/KWinScript/" + QString::number(runs);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Answers answers;
    if (!bus.registerObject(path, &answers, QDBusConnection::ExportScriptableSlots)) {
        return std::nullopt;
    }
    QTemporaryFile file(QDir::tempPath() + "/murmel-kwin-test-XXXXXX.js");
    // The body is appended after arg() has filled in the placeholders, so a %1 in the body stays
    // as written.
    const QString text = QString(
                             "function answer(value) {\n"
                             "    callDBus(\"%1\", \"%2\", \"%3\", \"Answer\", "
                             "JSON.stringify(value));\n"
                             "}\n")
                             .arg(bus.baseService(), path, kInterface) +
                         body;
    std::optional<QJsonValue> result;
    // The file has its name once open; KWin reads it.
    if (file.open() &&
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther) &&
        file.write(text.toUtf8()) > 0 && file.flush()) {
        QDBusReply<int> id = bus.call(scripting("loadScript", {file.fileName(), name}));
        // A negative id counts as a refusal to load. Otherwise the id names the script's object: 3
        // is run at "/3".
        if (id.isValid() && id.value() >= 0) {
            const QDBusMessage run = bus.call(QDBusMessage::createMethodCall(
                "org.kde.KWin", "/" + QString::number(id.value()), "org.kde.kwin.Script", "run"));
            if (run.type() == QDBusMessage::ReplyMessage &&
                test::waitUntil([&] { return answers.answer.has_value(); }, timeout)) {
                result = answers.answer;
            }
            // Unloads also after a failed run or a timeout, so that no script stays behind in
            // KWin.
            bus.call(scripting("unloadScript", {name}));
        }
    }
    // The object lives on this function's stack, so its path goes before it does.
    bus.unregisterObject(path);
    return result;
}

std::optional<QJsonValue> windows() {
    return runScript(R"JS(
var list = [];
var clients = workspace.clientList();
for (var i = 0; i < clients.length; ++i) {
    var c = clients[i];
    list.push({resourceClass: String(c.resourceClass), caption: String(c.caption), pid: c.pid,
               x: c.frameGeometry.x, y: c.frameGeometry.y, width: c.frameGeometry.width,
               height: c.frameGeometry.height, active: c.active, layer: c.layer,
               keepAbove: c.keepAbove, dock: c.dock, specialWindow: c.specialWindow,
               wantsInput: c.wantsInput});
}
answer({windows: list, activePid: workspace.activeClient ? workspace.activeClient.pid : 0});
)JS");
}

QImage screenshot(const QRect& area) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.kde.KWin", "/Screenshot",
                                                       "org.kde.kwin.Screenshot", "screenshotArea");
    call << area.x() << area.y() << area.width() << area.height();
    const QDBusReply<QString> file = QDBusConnection::sessionBus().call(call);
    if (!file.isValid() || file.value().isEmpty()) {
        qWarning("no screenshot from KWin: %s", qPrintable(file.error().message()));
        return {};
    }
    QImage image(file.value());
    QFile::remove(file.value());
    // One pixel format for all screenshots, so that two of them can be compared pixel by pixel.
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace murmel::kwin

#include "KWinScript.moc"
