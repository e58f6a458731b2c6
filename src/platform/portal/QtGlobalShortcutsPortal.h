/*
 * Declares the D-Bus side of the global shortcuts interface, with methods that send requests to
 * the portal and private slots that receive its signals.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

#include "portal/GlobalShortcutsPortal.h"

namespace murmel {

// org.freedesktop.portal.GlobalShortcuts on the session bus. Main thread.
class QtGlobalShortcutsPortal final : public QObject, public GlobalShortcutsPortal {
    Q_OBJECT

public:
    explicit QtGlobalShortcutsPortal(QDBusConnection bus);
    ~QtGlobalShortcutsPortal() override;

    void createSession(SessionDone done) override;
    void listShortcuts(const std::string& session, ShortcutsDone done) override;
    void bindShortcuts(const std::string& session, const std::vector<Shortcut>& shortcuts,
                       ShortcutsDone done) override;

private slots:
    // The slots are connected by SLOT strings, so a change to their parameters must be repeated
    // there; a mismatch shows only at run time.
    void activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                   const QVariantMap& options);
    void deactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
    // ShortcutsChanged (o session, a(sa{sv}) shortcuts).
    void shortcutsChanged(const QDBusMessage& message);
    void closed(const QVariantMap& details);

private:
    QDBusConnection bus_;
    // Handle of the live session, empty when there is none.
    QString session_;
};

}  // namespace murmel
