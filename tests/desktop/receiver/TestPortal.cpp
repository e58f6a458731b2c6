// murmel-test-portal
//
// A desktop portal back end for the desktop tests: it serves
// org.freedesktop.impl.portal.GlobalShortcuts and
// org.freedesktop.impl.portal.RemoteDesktop (with the Session and Request
// objects they come with) under the bus name
// org.freedesktop.impl.portal.desktop.murmeltest, for the real portal front end
// to forward to, and answers as a user would who is never asked anything the
// test did not set up. Nothing is shown.
//
// Every request is printed as one line on standard output ("journal" lines,
// also kept for the Journal call), and "ready" once the bus name is owned.
// Keys it is sent reach a real window as a desktop's own back end types them:
// under mutter (org.gnome.Mutter.RemoteDesktop on the bus) through a remote
// desktop session of mutter's, as GNOME's back end does (key codes and
// keysyms); otherwise key codes on the X display through XTest when DISPLAY is
// set (evdev code + 8), and keysyms only recorded.
//
// The test drives it through org.murmel.TestPortal at /org/murmel/TestPortal:
//   Press(s id) / Release(s id)  Activated / Deactivated of every session
//                                 holding the shortcut
//   SetConsent(s answer)         "grant" (default) or "refuse" the keyboard
//   SetBindAnswer(s answer)      "accept" (default) or "refuse" shortcuts
//   ChangeShortcut(s id, s trigger)  the user gives shortcut `id` the trigger
//                                 in the desktop's settings: ShortcutsChanged
//                                 to every shortcuts session
//   Journal() -> as              every line so far
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "desktop/mutter/MutterRemoteDesktop.h"

// Xlib last: its macros break Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr const char* kBusName = "org.freedesktop.impl.portal.desktop.murmeltest";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kControlPath = "/org/murmel/TestPortal";
constexpr const char* kShortcuts = "org.freedesktop.impl.portal.GlobalShortcuts";
constexpr const char* kRemote = "org.freedesktop.impl.portal.RemoteDesktop";
constexpr const char* kSession = "org.freedesktop.impl.portal.Session";
constexpr const char* kRequest = "org.freedesktop.impl.portal.Request";
constexpr const char* kControl = "org.murmel.TestPortal";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";

// Device types form a bit mask, so offering this single bit tells the front end that there is a
// keyboard and nothing else.
constexpr uint kKeyboard = 1;
constexpr const char* kMutterRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";

struct Shortcut {
    QString id;
    QVariantMap properties;
};
using ShortcutList = QList<Shortcut>;

// A screen-cast stream of a remote desktop session: this one has none, but
// the front end reads the (empty) list.
struct Stream {
    uint node = 0;
    QVariantMap properties;
};
using StreamList = QList<Stream>;

// The writing order sets the D-Bus signature, here (ua{sv}), so the reading operator must take the
// fields in the same order. The Shortcut pair below follows the same rule for (sa{sv}).
QDBusArgument& operator<<(QDBusArgument& argument, const Stream& stream) {
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Stream& stream) {
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace

// The macro specialises a Qt template and so has to stand at global scope, which is why the
// unnamed namespace closes before it and opens again after it.
Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(Stream)

namespace {

// Values inside an a{sv} can arrive wrapped in a QDBusVariant, which has no text of its own; the
// recursion peels off each layer first. A wrapped uint 2 comes out as "2".
QString describe(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusVariant>()) {
        return describe(value.value<QDBusVariant>().variant());
    }
    return value.toString();
}

// An a{sv} argument of a message as it came (Qt hands it over unparsed).
QVariantMap mapOf(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    }
    return value.toMap();
}

// The a{sv} options as "key=value" pairs in key order.
QString describe(const QVariantMap& options) {
    // A QVariantMap is sorted by key, so equal options give equal lines for a test to compare:
    // types 1 and persist_mode 2 become "persist_mode=2 types=1".
    QStringList pairs;
    for (auto it = options.begin(); it != options.end(); ++it) {
        if (it.key() == "handle_token" || it.key() == "session_handle_token") {
            continue;  // differ at every run
        }
        pairs << it.key() + "=" + describe(it.value());
    }
    return pairs.join(' ');
}

// Calls arrive in handleMessage, which picks a handler by interface. Sessions are keyed by object
// path and hold what later calls need, while the bound shortcuts and issued tokens lie outside
// them and outlive Session.Close. The control interface changes this same state, so what a test
// sets there decides the next Start or BindShortcuts.
class TestPortal final : public QDBusVirtualObject {
public:
    // The route for keys is chosen once, here, so mutter must already be on the bus when this
    // object is made. If the display cannot be opened, key codes are only journalled.
    explicit TestPortal(QDBusConnection bus) : bus_(std::move(bus)) {
        if (bus_.interface()->isServiceRegistered(kMutterRemoteDesktop)) {
            mutter_ = std::make_unique<murmel::test::MutterRemoteDesktop>(bus_);
        } else if (qEnvironmentVariableIsSet("DISPLAY")) {
            display_ = XOpenDisplay(nullptr);
        }
    }
    ~TestPortal() override {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    QString introspect(const QString&) const override { return {}; }

    // Looks at the interface and not at the object path, since main() registers this object for
    // the whole tree and session paths become known only with CreateSession. False hands the
    // message back to QtDBus as unhandled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        const QString interface = message.interface();
        const QString member = message.member();
        const QList<QVariant> a = message.arguments();
        if (interface == kProperties) {
            return properties(message);
        }
        if (interface == kIntrospectable) {
            return reply(message, {QString("<node/>")});
        }
        if (interface == kShortcuts) {
            return shortcuts(message, member, a);
        }
        if (interface == kRemote) {
            return remote(message, member, a);
        }
        if (interface == kSession && member == "Close") {
            note("Session.Close");
            // The session's path is its key. Closing drops its shortcut ids and started flag, so
            // signals and keys for it stop, but bound_ keeps the application's shortcuts for a
            // later session to list.
            sessions_.remove(message.path());
            return reply(message, {});
        }
        if (interface == kRequest && member == "Close") {
            note("Request.Close");
            return reply(message, {});
        }
        if (interface == kControl) {
            return control(message, member, a);
        }
        return false;
    }

private:
    // Filled by position in both CreateSession handlers, so a new or moved field means changing
    // them as well.
    struct SessionState {
        QString kind;  // "shortcuts" or "remote"
        QString appId;
        // Ids this session has bound, listed or had changed; Press and Release signal only
        // sessions that have the id here.
        QSet<QString> shortcutIds;
        bool persist = false;
        QString restoreToken;
        bool started = false;
    };

    bool reply(const QDBusMessage& message, const QList<QVariant>& arguments) {
        bus_.send(message.createReply(arguments));
        return true;
    }

    // Response codes of the portal interfaces: 0 for success, 1 when the user declines, 2 for
    // another failure, such as an unknown session or token. The caller sees a refusal only in this
    // code, as the D-Bus call itself succeeds.
    bool answer(const QDBusMessage& message, uint response, const QVariantMap& results) {
        return reply(message, {QVariant::fromValue(response), results});
    }

    void note(const QString& line) {
        journal_ << line;
        std::printf("journal %s\n", qPrintable(line));
        std::fflush(stdout);
    }

    bool properties(const QDBusMessage& message) {
        const QString interface = message.arguments().value(0).toString();
        // The explicit uint matters: a plain 1 would travel as type i where the property has type
        // u.
        QVariantMap values{{"version", QVariant::fromValue(uint(1))}};
        if (interface == kRemote) {
            values.insert("AvailableDeviceTypes", QVariant::fromValue(kKeyboard));
        }
        if (message.member() == "GetAll") {
            return reply(message, {values});
        }
        if (message.member() == "Get") {
            const QString name = message.arguments().value(1).toString();
            // Get returns a v, so the value is wrapped; GetAll needs no wrapping because the
            // values of an a{sv} are variants already.
            return reply(message, {QVariant::fromValue(QDBusVariant(values.value(name)))});
        }
        return false;
    }

    ShortcutList boundFor(const QString& appId) const { return bound_.value(appId); }

    bool shortcuts(const QDBusMessage& message, const QString& member, const QList<QVariant>& a) {
        const QString session = a.value(1).value<QDBusObjectPath>().path();
        if (member == "CreateSession") {
            const QString appId = a.value(2).toString();
            sessions_[session] = {"shortcuts", appId, {}, false, {}, false};
            note("GlobalShortcuts.CreateSession app=" + appId);
            return answer(message, 0, {{"session_handle", session}});
        }
        if (!sessions_.contains(session)) {
            note("GlobalShortcuts." + member + " unknown session");
            return answer(message, 2, {});
        }
        SessionState& state = sessions_[session];
        if (member == "BindShortcuts") {
            ShortcutList wanted;
            a.value(2).value<QDBusArgument>() >> wanted;
            QStringList described;
            for (const auto& shortcut : wanted) {
                described << shortcut.id + " " +
                                 describe(shortcut.properties.value("preferred_trigger"));
            }
            note("GlobalShortcuts.BindShortcuts " + described.join(", "));
            // Any answer but "accept" refuses, and it returns before bound_ and shortcutIds
            // change, so earlier bindings stay in force.
            if (bindAnswer_ != "accept") {
                return answer(message, 1, {});
            }
            ShortcutList granted;
            // Taken by value because its properties are replaced. The new map is built from the
            // old one before the assignment, and the preferred trigger becomes the granted one
            // word for word: "CTRL+a" is reported back as "CTRL+a".
            for (auto shortcut : wanted) {
                shortcut.properties = {
                    {"description", shortcut.properties.value("description")},
                    {"trigger_description", shortcut.properties.value("preferred_trigger")}};
                granted << shortcut;
                state.shortcutIds.insert(shortcut.id);
            }
            bound_[state.appId] = granted;
            return answer(message, 0, {{"shortcuts", QVariant::fromValue(granted)}});
        }
        if (member == "ListShortcuts") {
            note("GlobalShortcuts.ListShortcuts");
            const ShortcutList list = boundFor(state.appId);
            // Listing also attaches the session to these shortcuts; without this, a session that
            // lists instead of binding would get no Activated signal.
            for (const auto& shortcut : list) {
                state.shortcutIds.insert(shortcut.id);
            }
            return answer(message, 0, {{"shortcuts", QVariant::fromValue(list)}});
        }
        return false;
    }

    bool remote(const QDBusMessage& message, const QString& member, const QList<QVariant>& a) {
        // The Notify calls carry no request handle, so the session is argument 0 here and argument
        // 1 in the calls below. They get an empty reply instead of a response code.
        if (member == "NotifyKeyboardKeycode" || member == "NotifyKeyboardKeysym") {
            const QString session = a.value(0).value<QDBusObjectPath>().path();
            const int key = a.value(2).toInt();
            const uint state = a.value(3).toUInt();
            // value() yields a default SessionState for an unknown path, so unknown and unstarted
            // sessions take the same way out and nothing is inserted.
            if (!sessions_.value(session).started) {
                note("RemoteDesktop." + member + " on a session not started");
                return reply(message, {});
            }
            if (member == "NotifyKeyboardKeycode") {
                note(QString("keycode %1 %2").arg(key).arg(state != 0 ? "down" : "up"));
                if (mutter_ != nullptr) {
                    forward([&] { return mutter_->keycode(uint(key), state != 0); });
                } else if (display_ != nullptr) {
                    // Key code 30 goes out as 38. The last parameter is a delay, for which
                    // CurrentTime is 0, and the flush is needed because no Xlib event loop here
                    // would push the request out.
                    XTestFakeKeyEvent(display_, key + 8, state != 0 ? True : False, CurrentTime);
                    XFlush(display_);
                }
            } else {
                note(QString("keysym 0x%1 %2").arg(key, 0, 16).arg(state != 0 ? "down" : "up"));
                if (mutter_ != nullptr) {
                    forward([&] { return mutter_->keysym(uint(key), state != 0); });
                }
            }
            return reply(message, {});
        }
        const QString session = a.value(1).value<QDBusObjectPath>().path();
        if (member == "CreateSession") {
            const QString appId = a.value(2).toString();
            sessions_[session] = {"remote", appId, {}, false, {}, false};
            note("RemoteDesktop.CreateSession app=" + appId);
            return answer(message, 0, {{"session_handle", session}});
        }
        if (!sessions_.contains(session)) {
            note("RemoteDesktop." + member + " unknown session");
            return answer(message, 2, {});
        }
        SessionState& state = sessions_[session];
        if (member == "SelectDevices") {
            const QVariantMap options = mapOf(a.value(3));
            note("RemoteDesktop.SelectDevices " + describe(options));
            // Both are only stored here and take effect in Start; persist modes 1 and 2 count
            // alike. A session that skips this call starts with neither, so consent_ decides and
            // no token is issued.
            state.persist = options.value("persist_mode").toUInt() != 0;
            state.restoreToken = options.value("restore_token").toString();
            return answer(message, 0, {});
        }
        if (member == "Start") {
            note("RemoteDesktop.Start");
            // A restore token takes the place of consent_: a known one starts the session even
            // after SetConsent("refuse"), and an unknown one fails with 2 without falling back to
            // consent.
            if (!state.restoreToken.isEmpty()) {
                if (!tokens_.contains(state.restoreToken)) {
                    note("restore token rejected");
                    return answer(message, 2, {});
                }
                note("restored without asking");
            } else if (consent_ != "grant") {
                note("consent refused");
                return answer(message, 1, {});
            } else {
                note("consent granted");
            }
            state.started = true;
            // GNOME's back end starts its session of mutter's with the
            // portal's and hands the application's keys on as they come.
            if (mutter_ != nullptr && !mutter_->isStarted() &&
                !mutter_->start(/*withPointer=*/false,
                                murmel::test::MutterRemoteDesktop::FirstKey::asIs)) {
                note("mutter refused a session: " + mutter_->error());
            }
            QVariantMap results{{"devices", QVariant::fromValue(kKeyboard)},
                                {"streams", QVariant::fromValue(StreamList())}};
            if (state.persist) {
                // Tokens are numbered through the run: the first one issued is
                // murmel-test-token-1, and a persisting session restored with it gets
                // murmel-test-token-2 while the first is struck from the set.
                const QString token = QString("murmel-test-token-%1").arg(++tokenCount_);
                tokens_.insert(token);
                tokens_.remove(state.restoreToken);  // a token serves once
                results.insert("restore_token", token);
                results.insert("persist_mode", QVariant::fromValue(uint(2)));
            }
            return answer(message, 0, results);
        }
        return false;
    }

    bool control(const QDBusMessage& message, const QString& member, const QList<QVariant>& a) {
        if (member == "Press" || member == "Release") {
            const QString id = a.value(0).toString();
            const QString signal = member == "Press" ? "Activated" : "Deactivated";
            int sent = 0;
            for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
                if (it->kind != "shortcuts" || !it->shortcutIds.contains(id)) {
                    continue;
                }
                QDBusMessage out = QDBusMessage::createSignal(kPortalPath, kShortcuts, signal);
                // The arguments are session, id, time in milliseconds and options, typed o, s, t
                // and a{sv}. The signal leaves from the portal's own path, so only the session
                // argument tells whom it is for.
                out << QVariant::fromValue(QDBusObjectPath(it.key())) << id
                    << QVariant::fromValue(qulonglong(QDateTime::currentMSecsSinceEpoch()))
                    << QVariantMap();
                bus_.send(out);
                ++sent;
            }
            return reply(message, {sent});
        }
        if (member == "ChangeShortcut") {
            const QString id = a.value(0).toString();
            const QString trigger = a.value(1).toString();
            int sent = 0;
            for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
                if (it->kind != "shortcuts") {
                    continue;
                }
                // Rebuilds the list without the id and appends it with the new trigger: [a, b]
                // with a changed becomes [b, a]. A second session of the same application repeats
                // this with the same result, and an id never bound is added.
                ShortcutList list;
                for (const auto& shortcut : bound_.value(it->appId)) {
                    if (shortcut.id != id) {
                        list << shortcut;
                    }
                }
                list << Shortcut{id, {{"description", id}, {"trigger_description", trigger}}};
                bound_[it->appId] = list;
                it->shortcutIds.insert(id);
                QDBusMessage out =
                    QDBusMessage::createSignal(kPortalPath, kShortcuts, "ShortcutsChanged");
                out << QVariant::fromValue(QDBusObjectPath(it.key())) << QVariant::fromValue(list);
                bus_.send(out);
                ++sent;
            }
            note("ShortcutsChanged " + id + " " + trigger);
            return reply(message, {sent});
        }
        if (member == "SetConsent") {
            // Any text but "grant" refuses. It is read at the next Start that has no restore
            // token, and is not journalled.
            consent_ = a.value(0).toString();
            return reply(message, {});
        }
        if (member == "SetBindAnswer") {
            bindAnswer_ = a.value(0).toString();
            return reply(message, {});
        }
        if (member == "Journal") {
            return reply(message, {journal_});
        }
        return false;
    }

    // Hands a key to mutter's session; notes what mutter refused.
    template <typename Send>
    void forward(Send send) {
        // Needs mutter_ to be set, which the callers check. send runs before this returns, so the
        // lambdas may capture the handler's locals by reference.
        if (!send()) {
            note("mutter refused a key: " + mutter_->error());
        }
    }

    QDBusConnection bus_;
    std::unique_ptr<murmel::test::MutterRemoteDesktop> mutter_;
    Display* display_ = nullptr;
    QMap<QString, SessionState> sessions_;
    QMap<QString, ShortcutList> bound_;  // by application, as a desktop keeps them
    QSet<QString> tokens_;
    int tokenCount_ = 0;
    QString consent_ = "grant";
    QString bindAnswer_ = "accept";
    QStringList journal_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Registration has to come before the first message with these types, since QtDBus can neither
    // write nor read them without it. The lists need their own entries.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<ShortcutList>();
    qDBusRegisterMetaType<Stream>();
    qDBusRegisterMetaType<StreamList>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    TestPortal portal(bus);
    // SubPath routes the paths below the root to this one object, session handles included. It is
    // registered before the name is claimed, so a caller that waits for the name finds it
    // answering.
    if (!bus.registerVirtualObject("/", &portal, QDBusConnection::SubPath)) {
        std::fprintf(stderr, "murmel-test-portal: cannot register its objects\n");
        return 1;
    }
    if (!bus.registerService(kBusName)) {
        std::fprintf(stderr, "murmel-test-portal: cannot own %s\n", kBusName);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
