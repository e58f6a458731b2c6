#pragma once

#include <QDBusMessage>
#include <QList>
#include <QProcessEnvironment>
#include <QVariant>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "desktop/support/DesktopHarness.h"

namespace murmel::desktop {

// The real desktop portal front end (xdg-desktop-portal) with our test back
// end (murmel-test-portal) behind it, on the test's session bus; both stop
// with the object.
class PortalStack {
public:
    static constexpr const char* kBackEnd = "org.freedesktop.impl.portal.desktop.murmeltest";
    static constexpr const char* kFrontEnd = "org.freedesktop.portal.Desktop";

    PortalStack();
    ~PortalStack();
    PortalStack(const PortalStack&) = delete;
    PortalStack& operator=(const PortalStack&) = delete;

    // A call to the back end's test control (org.murmel.TestPortal).
    QDBusMessage control(const char* method, const QList<QVariant>& arguments = {});
    // The shortcut "dictate" goes down (every session holding it gets
    // Activated) / comes up.
    void press();
    void release();
    // Holds the shortcut while `speech` plays into the microphone (and a
    // while after it, for the recogniser to catch up).
    void holdWhileSpeaking(MurmelUnderTest& murmel, const Recording& speech);
    // The text Murmel typed as keysyms (it logs how many keys it types, each
    // going down and up), once all of them came; empty when they did not
    // come within `timeout`.
    std::string waitForTypedText(MurmelUnderTest& murmel, std::chrono::milliseconds timeout);

    // What the back end was asked, one line per request, in order.
    std::vector<std::string> journal();
    std::vector<std::string> journalStartingWith(const std::string& prefix);
    bool waitForJournal(const std::string& line, std::chrono::milliseconds timeout);
    // The journal and the front end's output, for failure messages.
    std::string journalText();

private:
    TempDir folder_;
    std::unique_ptr<Child> backEnd_;
    std::unique_ptr<Child> frontEnd_;
};

// Murmel's environment that chooses a desktop backend by name.
QProcessEnvironment backendNamed(const char* name);

// The text that "keysym 0x61 down" journal lines type (ASCII, Return as a
// line feed).
std::string typedText(const std::vector<std::string>& keysymLines);

}  // namespace murmel::desktop
