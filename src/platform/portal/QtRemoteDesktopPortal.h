#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>
#include <deque>

#include "portal/RemoteDesktopPortal.h"

namespace murmel {

// org.freedesktop.portal.RemoteDesktop on the session bus. Main thread.
class QtRemoteDesktopPortal final : public QObject, public RemoteDesktopPortal {
    Q_OBJECT

public:
    // Device type bit of the keyboard; persist mode "until revoked".
    static constexpr std::uint32_t kKeyboard = 1;
    static constexpr std::uint32_t kPersistUntilRevoked = 2;

    explicit QtRemoteDesktopPortal(QDBusConnection bus);
    ~QtRemoteDesktopPortal() override;

    void createSession(SessionDone done) override;
    void selectKeyboard(const std::string& session, const std::string& restoreToken,
                        Done done) override;
    void start(const std::string& session, StartDone done) override;
    void keycode(const std::string& session, int evdevCode, bool pressed) override;
    void keysym(const std::string& session, std::uint32_t keysym, bool pressed) override;
    void closeSession(const std::string& session) override;

private slots:
    void closed(const QVariantMap& details);

private:
    void notify(const char* method, const std::string& session, int key, bool pressed);
    // Sends the next key event once the one before it was answered.
    void sendNextKey();

    QDBusConnection bus_;
    QString session_;
    // The portal may handle calls concurrently: key events go one at a time,
    // or a key-up could overtake its key-down.
    std::deque<QDBusMessage> keys_;
    bool keyInFlight_ = false;
};

}  // namespace murmel
