#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QTemporaryFile>
#include <memory>
#include <string>

class QDBusServiceWatcher;

namespace murmel {

// The application of KWin's active window, as KWin itself tells it: a small
// KWin script, loaded through KWin's scripting interface on the session bus
// (org.kde.KWin, /Scripting), reports the window active when it starts and
// every activation after that to an object of ours. The last report is kept,
// so asking costs nothing and never waits. Reports from anyone but the
// connection that loaded the script for KWin are ignored. When KWin comes
// back after a restart, the script is loaded again. Main thread; needs a
// QCoreApplication.
class KWinActiveWindow final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.murmel.KWinActiveWindow")

public:
    static constexpr const char* kObjectPath = "/org/murmel/Murmel/KWinActiveWindow";
    // The script's name in KWin; one at a time, ours replaces an earlier one.
    static constexpr const char* kScriptName = "org.murmel.Murmel.activeWindow";

    explicit KWinActiveWindow(QDBusConnection bus);
    ~KWinActiveWindow() override;
    KWinActiveWindow(const KWinActiveWindow&) = delete;
    KWinActiveWindow& operator=(const KWinActiveWindow&) = delete;

    // Asks KWin to run the script. Without KWin (or without its scripting)
    // the application stays unknown, which is said once in the log.
    void start();

    // The active window's application as KWin names it (its resource class:
    // the Wayland app id, or the X11 class name); empty when unknown or when
    // no window is active.
    const std::string& activeApplication() const { return application_; }
    // True once KWin has reported since the script was last loaded.
    bool hasReported() const { return reported_; }

public slots:
    // Called by the script.
    Q_SCRIPTABLE void Activated(const QString& resourceClass);

private:
    bool writeScript();
    void loaded(const QDBusMessage& reply);
    void run(int id, const QString& path);
    void forget();
    void sayUnknown(const QString& why);

    QDBusConnection bus_;
    bool registered_ = false;
    std::unique_ptr<QTemporaryFile> script_;
    QDBusServiceWatcher* kwinWatcher_ = nullptr;  // child
    // The unique bus name that answered for KWin when the script was loaded.
    QString kwin_;
    std::string application_;
    bool reported_ = false;
    bool saidUnknown_ = false;
};

}  // namespace murmel
