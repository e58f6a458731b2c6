#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BuildInfo.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/Notifications.h"
#include "platform/RunLoop.h"
#include "platform/TaskHandle.h"
#include "platform/UrlOpener.h"
#include "settings/Settings.h"
#include "updates/Release.h"

namespace murmel {

// The platform services the update checker works with. Non-owning: they
// outlive the checker.
struct UpdatePlatform {
    RunLoop& runLoop;
    Clock& clock;
    HttpClient& http;
    Notifications& notifications;
    Alerts& alerts;
    UrlOpener& urlOpener;
};

// Finds out whether a newer release has been published and tells the user:
// by a notification when the check ran by itself (once per version), by an
// alert when the user asked. Automatic checks run at most once a day after a
// successful check and are retried hourly after a failed one; a last check
// recorded in the future counts as none. Main thread.
class UpdateChecker {
public:
    static constexpr Seconds kScheduleInterval{3600};
    static constexpr Seconds kMinimumCheckSpacing{86400};
    static constexpr Seconds kTransferTimeout{15};

    // `feedBase` is the scheme and host of the update feed (empty: no feed,
    // so automatic checks do not run and a manual check fails); the feed is
    // `feedBase` + "/version.json". `currentVersion` is the running version
    // ("0" when empty). Starts nothing.
    UpdateChecker(Settings& settings, UpdatePlatform platform,
                  std::string feedBase = build::updateFeed,
                  std::string currentVersion = build::version);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Takes the clicks on update notifications, checks at once if a check is
    // due and then looks again every hour. Call once.
    void start();
    // A check the user asked for: runs at once, whatever the switch and the
    // last check say, and reports its outcome in an alert.
    void checkNow();
    // Opens the download address of the available release, if there is one.
    void openDownload();

    // The release found by the last successful check when it is newer than the
    // running version; none otherwise (and until a check of this run succeeds).
    const std::optional<Release>& available() const { return available_; }
    // Called after every successful check, once `available` is assigned (also
    // when it did not change). Skipped when empty.
    std::function<void()> onAvailableChange;

    // The feed's address; none when no feed is configured.
    const std::optional<std::string>& feedUrl() const { return feedUrl_; }
    const std::string& currentVersion() const { return currentVersion_; }

private:
    void checkIfDue();
    void check(bool userInitiated);
    void finishCheck(const std::optional<Release>& release, const std::optional<std::string>& error,
                     bool userInitiated);
    void postNotification(const Release& release);
    void showAlert(Alert alert, std::function<void(std::optional<std::size_t>)> onAnswer = {});
    void openIfWebUrl(const std::string& url);

    Settings& settings_;
    UpdatePlatform platform_;
    std::optional<std::string> feedUrl_;
    std::string currentVersion_;
    std::optional<Release> available_;
    TaskHandle timer_;
    // Late completions, alert answers and clicks check this token, so that
    // one arriving after the checker is gone does nothing.
    std::shared_ptr<UpdateChecker*> self_;
};

}  // namespace murmel
