#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <functional>

#include "dictation/DictationState.h"
#include "shortcut/ShortcutCommand.h"

namespace murmel {

// The one Murmel of a session and its control on the session bus: owns the
// name org.murmel.Murmel and serves the object /org/murmel/Murmel with the
// interface org.murmel.Murmel1: methods Toggle, Press, Release, Cancel and
// Quit, and the read-only property State ("idle", "listening", "finishing"),
// announced through PropertiesChanged on every change. Main thread; needs a
// QCoreApplication.
class DBusControl final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.murmel.Murmel1")
    Q_PROPERTY(QString State READ state)

public:
    static constexpr const char* kService = "org.murmel.Murmel";
    static constexpr const char* kObjectPath = "/org/murmel/Murmel";
    static constexpr const char* kInterface = "org.murmel.Murmel1";

    explicit DBusControl(QDBusConnection bus);
    ~DBusControl() override;
    DBusControl(const DBusControl&) = delete;
    DBusControl& operator=(const DBusControl&) = delete;

    // Toggle, Press, Release and Cancel, as the shortcut takes them.
    std::function<void(ShortcutCommand command)> onShortcutCommand;

    // Asks for the name, once, when the program starts and before anything is
    // on screen: its answer decides whether this process goes on at all.
    // True when it is ours, and also without a usable session bus (the reason
    // is logged; Murmel then runs alone, without this control). False when
    // another Murmel holds it: one line, "Murmel is already running", has then
    // gone to standard output.
    bool claim();

    // Announces the state when it differs from the one last announced.
    void publishState(DictationState state);
    QString state() const { return state_; }

public slots:
    Q_SCRIPTABLE void Toggle();
    Q_SCRIPTABLE void Press();
    Q_SCRIPTABLE void Release();
    Q_SCRIPTABLE void Cancel();
    Q_SCRIPTABLE void Quit();

private:
    void perform(ShortcutCommand command);
    bool acceptsCaller();

    QDBusConnection bus_;
    QString state_;
    bool registered_ = false;
};

}  // namespace murmel
