#pragma once

#include <deque>
#include <string>
#include <vector>

#include "portal/GlobalShortcutsPortal.h"

namespace murmel {

// A GlobalShortcuts portal for unit tests: records the requests and keeps
// their answers waiting until the test gives them.
class FakeGlobalShortcutsPortal final : public GlobalShortcutsPortal {
public:
    void createSession(SessionDone done) override {
        requests.push_back("CreateSession");
        sessionDone_.push_back(std::move(done));
    }
    void listShortcuts(const std::string& session, ShortcutsDone done) override {
        requests.push_back("ListShortcuts " + session);
        shortcutsDone_.push_back(std::move(done));
    }
    void bindShortcuts(const std::string& session, const std::vector<Shortcut>& shortcuts,
                       ShortcutsDone done) override {
        std::string line = "BindShortcuts " + session;
        for (const auto& shortcut : shortcuts) {
            line += " " + shortcut.id + "=" + shortcut.preferredTrigger;
        }
        requests.push_back(line);
        shortcutsDone_.push_back(std::move(done));
    }

    // Test control: answers the oldest waiting request of its kind.
    void answerSession(PortalResponse response, const std::string& session = "/session/1") {
        auto done = std::move(sessionDone_.front());
        sessionDone_.pop_front();
        done(response, session);
    }
    void answerShortcuts(PortalResponse response, std::vector<Bound> bound = {}) {
        auto done = std::move(shortcutsDone_.front());
        shortcutsDone_.pop_front();
        done(response, bound);
    }
    // Test control: the user changed the shortcuts in the desktop's settings.
    void changeShortcuts(const std::vector<Bound>& bound) {
        if (onShortcutsChanged) {
            onShortcutsChanged(bound);
        }
    }
    std::size_t waiting() const { return sessionDone_.size() + shortcutsDone_.size(); }

    std::vector<std::string> requests;

private:
    std::deque<SessionDone> sessionDone_;
    std::deque<ShortcutsDone> shortcutsDone_;
};

}  // namespace murmel
