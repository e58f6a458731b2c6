/*
 * Logs portal calls as text and queues their callbacks, one queue per kind of request. A test
 * drives the session by answering: each answer takes the oldest callback of its kind and runs it
 * on the calling thread. Key events and closing a session are only logged, as they carry no
 * callback.
 */
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "portal/RemoteDesktopPortal.h"

namespace murmel {

// A RemoteDesktop portal for unit tests: records requests and key events, and
// keeps the answers waiting until the test gives them.
class FakeRemoteDesktopPortal final : public RemoteDesktopPortal {
public:
    void createSession(SessionDone done) override {
        requests.push_back("CreateSession");
        sessionDone_.push_back(std::move(done));
    }
    void selectKeyboard(const std::string& session, const std::string& restoreToken,
                        Done done) override {
        requests.push_back("SelectKeyboard " + session + " token=" + restoreToken);
        selectDone_.push_back(std::move(done));
    }
    void start(const std::string& session, StartDone done) override {
        requests.push_back("Start " + session);
        startDone_.push_back(std::move(done));
    }
    void keycode(const std::string& session, int evdevCode, bool pressed) override {
        // For example, session "s1" with code 30 pressed is logged as "s1 code 30 down".
        keys.push_back(session + " code " + std::to_string(evdevCode) +
                       (pressed ? " down" : " up"));
    }
    void keysym(const std::string& session, std::uint32_t keysym, bool pressed) override {
        keys.push_back(session + " sym " + std::to_string(keysym) + (pressed ? " down" : " up"));
    }
    void closeSession(const std::string& session) override {
        // Callbacks still queued for the session stay queued and count as waiting.
        requests.push_back("Close " + session);
    }

    // Test control: answers the oldest waiting request of its kind.
    void answerSession(PortalResponse response, const std::string& session) {
        auto done = std::move(sessionDone_.front());
        // Popped before the call, so the callback can queue a new request and waiting no longer
        // counts this one.
        sessionDone_.pop_front();
        done(response, session);
    }
    void answerSelect(PortalResponse response) {
        auto done = std::move(selectDone_.front());
        selectDone_.pop_front();
        done(response);
    }
    void answerStart(PortalResponse response, Started started = {}) {
        auto done = std::move(startDone_.front());
        startDone_.pop_front();
        done(response, started);
    }
    // Grants the whole chain for `session`, handing out `token`.
    void grant(const std::string& session, const std::string& token) {
        answerSession(PortalResponse::success, session);
        answerSelect(PortalResponse::success);
        answerStart(PortalResponse::success, {true, token});
    }
    std::size_t waiting() const {
        return sessionDone_.size() + selectDone_.size() + startDone_.size();
    }

    std::vector<std::string> requests;
    std::vector<std::string> keys;

private:
    std::deque<SessionDone> sessionDone_;
    std::deque<Done> selectDone_;
    std::deque<StartDone> startDone_;
};

}  // namespace murmel
