/*
 * Speaks to the GlobalShortcuts portal: it creates a session, lists and binds shortcuts in it, and
 * passes the portal's signals on to callbacks. Requests go through `PortalRequest`, while the
 * shortcut signals are subscribed to once in the constructor and filtered by session path.
 * `session_` ties the two together: it is filled when a session is created and emptied when the
 * portal closes it, and signals count only while their path matches it.
 */
#include "platform/portal/QtGlobalShortcutsPortal.h"

#include <QDBusMessage>
#include <QDBusPendingCall>

#include "platform/portal/PortalApplication.h"
#include "platform/portal/PortalRequest.h"
#include "platform/portal/PortalSession.h"
#include "platform/portal/PortalShortcutList.h"

namespace murmel {
namespace {

constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

QDBusMessage call(const char* method) {
    return PortalRequest::methodCall(kInterface, method);
}

std::vector<GlobalShortcutsPortal::Bound> boundIn(const PortalShortcutList& list) {
    std::vector<GlobalShortcutsPortal::Bound> bound;
    for (const auto& entry : list) {
        // An entry without a trigger description still counts as bound, with an empty text.
        bound.push_back({entry.id.toStdString(),
                         entry.properties.value("trigger_description").toString().toStdString()});
    }
    return bound;
}

}  // namespace

QtGlobalShortcutsPortal::QtGlobalShortcutsPortal(QDBusConnection bus) : bus_(std::move(bus)) {
    // Qt D-Bus must know the list type before `bindShortcuts` can put such a list into a message.
    registerPortalShortcutList();
    registerWithPortals(bus_);
    bus_.connect(PortalRequest::kService, PortalRequest::kPath, kInterface, "Activated", this,
                 SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus_.connect(PortalRequest::kService, PortalRequest::kPath, kInterface, "Deactivated", this,
                 SLOT(deactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus_.connect(PortalRequest::kService, PortalRequest::kPath, kInterface, "ShortcutsChanged",
                 this, SLOT(shortcutsChanged(QDBusMessage)));
}

QtGlobalShortcutsPortal::~QtGlobalShortcutsPortal() {
    // Empty when no session was created or the portal has already closed it; then there is nothing
    // to end.
    if (!session_.isEmpty()) {
        closePortalSession(bus_, session_);
    }
}

void QtGlobalShortcutsPortal::createSession(SessionDone done) {
    // `session_` goes by reference and is written when the answer arrives; `this` as the owner
    // keeps that from happening after destruction.
    PortalRequest::createSession(bus_, kInterface, this, SLOT(closed(QVariantMap)), session_,
                                 std::move(done));
}

void QtGlobalShortcutsPortal::listShortcuts(const std::string& session, ShortcutsDone done) {
    QDBusMessage message = call("ListShortcuts");
    message << QVariant::fromValue(QDBusObjectPath(QString::fromStdString(session)))
            << QVariantMap();
    PortalRequest::send(
        bus_, message, 1,
        [done = std::move(done)](std::uint32_t code, const QVariantMap& results) {
            // The list is passed on whatever the code says, and is empty when the results hold
            // none. Only the response tells a failure from a session without shortcuts.
            done(portalResponseOf(code), boundIn(portalShortcutsIn(results)));
        },
        this);
}

void QtGlobalShortcutsPortal::bindShortcuts(const std::string& session,
                                            const std::vector<Shortcut>& shortcuts,
                                            ShortcutsDone done) {
    PortalShortcutList list;
    for (const auto& shortcut : shortcuts) {
        list.push_back(
            {QString::fromStdString(shortcut.id),
             {{"description", QString::fromStdString(shortcut.description)},
              {"preferred_trigger", QString::fromStdString(shortcut.preferredTrigger)}}});
    }
    QDBusMessage message = call("BindShortcuts");
    message << QVariant::fromValue(QDBusObjectPath(QString::fromStdString(session)))
            << QVariant::fromValue(list) << QString() << QVariantMap();
    // The options map is the fourth argument, hence index 3; `send` adds the handle token there.
    PortalRequest::send(
        bus_, message, 3,
        [done = std::move(done)](std::uint32_t code, const QVariantMap& results) {
            done(portalResponseOf(code), boundIn(portalShortcutsIn(results)));
        },
        this);
}

void QtGlobalShortcutsPortal::activated(const QDBusObjectPath& session, const QString& id,
                                        qulonglong, const QVariantMap&) {
    // Signals of other sessions are dropped. After `closed` has emptied `session_`, no valid
    // object path matches it, so late signals are dropped too.
    if (session.path() == session_ && onActivated) {
        onActivated(id.toStdString());
    }
}

void QtGlobalShortcutsPortal::deactivated(const QDBusObjectPath& session, const QString& id,
                                          qulonglong, const QVariantMap&) {
    if (session.path() == session_ && onDeactivated) {
        onDeactivated(id.toStdString());
    }
}

void QtGlobalShortcutsPortal::shortcutsChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // A missing or mistyped first argument reads as an empty path, which would equal an empty
    // `session_`; the `isEmpty` test keeps that from passing as a match.
    if (arguments.value(0).value<QDBusObjectPath>().path() != session_ || session_.isEmpty() ||
        !onShortcutsChanged) {
        return;
    }
    onShortcutsChanged(boundIn(portalShortcutsOf(arguments.value(1))));
}

void QtGlobalShortcutsPortal::closed(const QVariantMap&) {
    // Cleared first, so when the callback runs the old session's signals no longer match and the
    // destructor has nothing left to close.
    session_.clear();
    if (onSessionClosed) {
        onSessionClosed();
    }
}

}  // namespace murmel
