/*
 * Learns the active window's application from a script that KWin runs and that calls back over the
 * session bus. start exports this object, writes the script to a file and then chains asynchronous
 * calls: unload an old script, load ours, run it, each sent once the one before has been answered.
 * loaded keeps the bus name that answered, and Activated takes reports from that name alone. When
 * KWin's service changes hands, forget clears this state and the chain starts anew.
 */
#include "platform/kwin/KWinActiveWindow.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QStandardPaths>
#include <utility>

#include "log/Log.h"

namespace murmel {
namespace {

constexpr const char* kKWinService = "org.kde.KWin";
constexpr const char* kScriptingPath = "/Scripting";
constexpr const char* kScriptingInterface = "org.kde.kwin.Scripting";
constexpr const char* kScriptInterface = "org.kde.kwin.Script";

// Reports the active window now and at every activation. KWin 5 names the
// window a client (clientActivated, activeClient), KWin 6 a window.
QString scriptText(const QString& service) {
    // The placeholders become this connection's bus name and object path, so the calls reach this
    // object. Both are put between quotes without escaping, which is why writeScript checks the
    // name first.
    return QString(R"JS(
(function () {
    function report(window) {
        callDBus("%1", "%2", "org.murmel.KWinActiveWindow", "Activated",
                 window ? String(window.resourceClass) : "");
    }
    if (workspace.windowActivated !== undefined) {
        workspace.windowActivated.connect(report);
        report(workspace.activeWindow);
    } else {
        workspace.clientActivated.connect(report);
        report(workspace.activeClient);
    }
})();
)JS")
        .arg(service, KWinActiveWindow::kObjectPath);
}

// A unique bus name (":1.42") as the bus daemon hands it out: nothing in it
// can leave the script's string.
bool isUniqueName(const QString& name) {
    // ":1.42" passes; ":" is too short, and "org.kde.KWin" lacks the colon.
    if (!name.startsWith(':') || name.size() < 2) {
        return false;
    }
    for (const QChar c : name.mid(1)) {
        if (!c.isDigit() && c != '.') {
            return false;
        }
    }
    return true;
}

QDBusMessage scriptingCall(const char* method) {
    return QDBusMessage::createMethodCall(kKWinService, kScriptingPath, kScriptingInterface,
                                          method);
}

}  // namespace

KWinActiveWindow::KWinActiveWindow(QDBusConnection bus) : bus_(std::move(bus)) {
    // KWin back after a restart (or started after us) runs no script of ours.
    kwinWatcher_ =
        new QDBusServiceWatcher(kKWinService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(kwinWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // What the old owner told us is void, whether KWin left or another instance took
                // over. An empty new owner means KWin is gone, and the next owner change starts
                // the script.
                forget();
                if (!newOwner.isEmpty()) {
                    start();
                }
            });
}

KWinActiveWindow::~KWinActiveWindow() {
    // Set only once a load was answered, so without it there is no known script to unload. send
    // does not wait for an answer.
    if (!kwin_.isEmpty()) {
        QDBusMessage unload = scriptingCall("unloadScript");
        unload << QString(kScriptName);
        bus_.send(unload);
    }
    if (registered_) {
        bus_.unregisterObject(kObjectPath);
    }
}

void KWinActiveWindow::start() {
    if (!bus_.isConnected()) {
        sayUnknown("no session bus");
        return;
    }
    // The object stays registered when KWin restarts, so a later start skips this step.
    if (!registered_) {
        registered_ =
            bus_.registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots);
        if (!registered_) {
            sayUnknown(QString("object path taken: ") + kObjectPath);
            return;
        }
    }
    if (!writeScript()) {
        return;
    }
    // An earlier Murmel's script (one that ended without unloading it) goes
    // first: KWin takes no second script of the same name, and lets go of the
    // first only after its answer.
    QDBusMessage unload = scriptingCall("unloadScript");
    unload << QString(kScriptName);
    auto* unloading = new QDBusPendingCallWatcher(bus_.asyncCall(unload), this);
    connect(unloading, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* unloaded) {
                // The answer itself is not looked at: loading goes on even if there was no earlier
                // script to unload. The watcher is still emitting its signal here, so it may only
                // be deleted later.
                unloaded->deleteLater();
                QDBusMessage load = scriptingCall("loadScript");
                load << script_->fileName() << QString(kScriptName);
                auto* loading = new QDBusPendingCallWatcher(bus_.asyncCall(load), this);
                connect(loading, &QDBusPendingCallWatcher::finished, this,
                        [this](QDBusPendingCallWatcher* call) {
                            call->deleteLater();
                            loaded(call->reply());
                        });
            });
}

bool KWinActiveWindow::writeScript() {
    // Written once and used again for each later load, since the connection's name and the object
    // path stay the same.
    if (script_) {
        return true;
    }
    const QString service = bus_.baseService();
    if (!isUniqueName(service)) {
        sayUnknown("unexpected bus name " + service);
        return false;
    }
    // In the user's own runtime folder: KWin reads it when the script runs.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    auto file = std::make_unique<QTemporaryFile>(folder + "/murmel-kwin-XXXXXX.js");
    // open fills in the X's of the name. The flush matters because the file stays open here while
    // KWin reads it by its name.
    if (!file->open() || file->write(scriptText(service).toUtf8()) < 0 || !file->flush()) {
        sayUnknown("cannot write the script in " + folder);
        return false;
    }
    // QTemporaryFile removes its file when destroyed, so the member keeps it there for KWin to
    // read.
    script_ = std::move(file);
    return true;
}

void KWinActiveWindow::loaded(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        sayUnknown(reply.errorMessage().isEmpty() ? "no answer from KWin's scripting"
                                                  : reply.errorMessage());
        return;
    }
    const int id = reply.arguments().constFirst().toInt();
    if (id < 0) {
        sayUnknown("KWin did not load the script");
        return;
    }
    // The sender's unique name, not the well-known one, so Activated can compare it with the
    // sender of a report. It must be set before run: the script reports as soon as it starts, and
    // a report is dropped while this is empty.
    kwin_ = reply.service();
    run(id, "/" + QString::number(id));
}

void KWinActiveWindow::run(int id, const QString& path) {
    // Sent to the instance that loaded the script, as the id means nothing to another one.
    QDBusMessage run = QDBusMessage::createMethodCall(kwin_, path, kScriptInterface, "run");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(run), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, id, path](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (!call->isError()) {
                    return;
                }
                // KWin 5 serves the script at /<id>, KWin 6 at /Scripting/Script<id>.
                const QString kwin6Path = "/Scripting/Script" + QString::number(id);
                // For id 3, "/3" is tried first, and an unknown object there leads to
                // "/Scripting/Script3". The path check makes a failure at the second path final
                // instead of trying it again forever.
                if (path != kwin6Path && call->error().type() == QDBusError::UnknownObject) {
                    this->run(id, kwin6Path);
                    return;
                }
                sayUnknown("KWin did not run the script: " + call->error().message());
            });
}

void KWinActiveWindow::Activated(const QString& resourceClass) {
    // Only KWin knows; anyone else on the bus could call this.
    if (kwin_.isEmpty() || message().service() != kwin_) {
        return;
    }
    application_ = resourceClass.toStdString();
    // An empty class also counts as a report: KWin has answered, and no window is active.
    reported_ = true;
}

void KWinActiveWindow::forget() {
    kwin_.clear();
    application_.clear();
    reported_ = false;
}

void KWinActiveWindow::sayUnknown(const QString& why) {
    // forget leaves this flag alone, so failures over several KWin restarts still give a single
    // warning.
    if (!saidUnknown_) {
        saidUnknown_ = true;
        Log::warning("KWin: the active window's application is unknown (" + why.toStdString() +
                     "); terminals get Ctrl+V");
    }
}

}  // namespace murmel
