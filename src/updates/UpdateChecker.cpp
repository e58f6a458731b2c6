/*
 * Fetches the feed document, compares its version with the running one and tells the user about a
 * newer release. Timed checks enter through checkIfDue and requested ones through checkNow; both
 * meet in check, whose completion hands the decoded release to finishCheck. The userInitiated flag
 * travels along and decides between alert and notification. The settings hold the last check time
 * and the last announced version, while available_ belongs to this object alone. Callbacks hold a
 * weak reference to self_ and do nothing once it has expired.
 */
#include "updates/UpdateChecker.h"

#include <chrono>
#include <utility>

#include "log/Log.h"
#include "updates/VersionComparison.h"
#include "updates/WebUrl.h"

namespace murmel {
namespace {

// Strips all trailing slashes so that exactly one joins the path: "host//" gives
// "host/version.json". A base of slashes alone counts as no feed.
std::optional<std::string> feedAddress(std::string base) {
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    if (base.empty()) {
        return std::nullopt;
    }
    return base + "/version.json";
}

}  // namespace

UpdateChecker::UpdateChecker(Settings& settings, UpdatePlatform platform, std::string feedBase,
                             std::string currentVersion)
    : settings_(settings),
      platform_(platform),
      feedUrl_(feedAddress(std::move(feedBase))),
      currentVersion_(currentVersion.empty() ? "0" : std::move(currentVersion)),
      self_(std::make_shared<UpdateChecker*>(this)) {}

UpdateChecker::~UpdateChecker() = default;

void UpdateChecker::start() {
    // A click on one of our notifications opens the address stored in it, so
    // it works whatever this run has found, also after a restart.
    platform_.notifications.onActivate =
        [weak = std::weak_ptr<UpdateChecker*>(self_)](const std::string& url) {
            // Locking keeps the token alive, not the checker it points to, so this must run on the
            // thread that destroys the checker.
            if (auto self = weak.lock()) {
                (*self)->openIfWebUrl(url);
            }
        };
    checkIfDue();
    // A tick only asks whether a check is due. After a failure no time was recorded, so the next
    // tick tries again.
    timer_ =
        platform_.runLoop.every(kScheduleInterval, [weak = std::weak_ptr<UpdateChecker*>(self_)] {
            if (auto self = weak.lock()) {
                (*self)->checkIfDue();
            }
        });
}

void UpdateChecker::checkNow() {
    check(true);
}

void UpdateChecker::openDownload() {
    if (available_) {
        openIfWebUrl(available_->url);
    }
}

void UpdateChecker::checkIfDue() {
    if (!feedUrl_ || !settings_.checksForUpdates()) {
        return;
    }
    if (auto last = settings_.lastUpdateCheck()) {
        // A time in the future (a clock that was wrong or was set back) counts
        // as no check at all: a far one would otherwise stop checks for good.
        // Compared without a difference, which could leave the clock's range.
        const WallTime now = platform_.clock.now();
        const auto spacing = std::chrono::duration_cast<WallTime::duration>(kMinimumCheckSpacing);
        // With a last check at noon, the next day's noon is due and a second before it is not.
        if (*last <= now && *last > now - spacing) {
            return;
        }
    }
    check(false);
}

void UpdateChecker::check(bool userInitiated) {
    if (!feedUrl_) {
        Log::error("update check failed: no update feed configured");
        if (userInitiated) {
            // Trying again would not help.
            showAlert({"Updates are not checked in this build",
                       "This build of Murmel has no update feed. Updates come with the package "
                       "or the source it was built from.",
                       {}});
        }
        return;
    }
    platform_.http.get(
        *feedUrl_, kTransferTimeout,
        [weak = std::weak_ptr<UpdateChecker*>(self_), userInitiated](HttpResponse response) {
            // Decoding needs nothing from the checker, so it can precede the lock. A body that
            // does not decode leaves the release empty, just like a failed transfer.
            std::optional<Release> release;
            if (response.body) {
                release = Release::decode(*response.body);
            }
            if (auto self = weak.lock()) {
                (*self)->finishCheck(release, response.error, userInitiated);
            }
        });
}

void UpdateChecker::finishCheck(const std::optional<Release>& release,
                                const std::optional<std::string>& error, bool userInitiated) {
    // Returning here leaves the recorded check time and a release found earlier untouched.
    if (!release) {
        Log::error("update check failed: " + error.value_or("unreadable version.json"));
        if (userInitiated) {
            showAlert({"Couldn't check for updates", "Please try again later.", {}});
        }
        return;
    }

    // A requested check counts too: it puts off the next automatic one by a day.
    settings_.setLastUpdateCheck(platform_.clock.now());
    const bool newer = compareVersions(release->version, currentVersion_) > 0;
    // An earlier find is dropped when the feed no longer offers anything newer.
    available_ = newer ? release : std::nullopt;
    if (onAvailableChange) {
        onAvailableChange();
    }

    if (!newer) {
        if (userInitiated) {
            showAlert(
                {"You're up to date", "Murmel " + currentVersion_ + " is the latest version.", {}});
        }
        return;
    }
    if (!userInitiated) {
        // The texts must match exactly, and only one version is remembered. Requested checks
        // record nothing here, so a release first seen in an alert can still be announced once.
        if (settings_.lastNotifiedVersion() == release->version) {
            return;  // announced before
        }
        // Recorded before the notification's fate is known: one that fails
        // is not repeated for this version.
        settings_.setLastNotifiedVersion(release->version);
        postNotification(*release);
        return;
    }

    std::string informative = "You have version " + currentVersion_ + ".";
    if (release->notes) {
        informative = *release->notes + "\n\n" + informative;
    }
    // The address is copied into the handler because the answer may come after `release` is gone.
    // Button 0 is "Download"; an answer without a button compares unequal to 0 and opens nothing.
    showAlert({"Murmel " + release->version + " is available", informative, {"Download", "Later"}},
              [weak = std::weak_ptr<UpdateChecker*>(self_),
               url = release->url](std::optional<std::size_t> button) {
                  auto self = weak.lock();
                  if (self && button == 0) {
                      (*self)->openIfWebUrl(url);
                  }
              });
}

void UpdateChecker::postNotification(const Release& release) {
    platform_.notifications.post(
        "update-" + release.version, "Murmel " + release.version + " is available",
        release.notes.value_or("Click to download the new version."), release.url);
}

void UpdateChecker::showAlert(Alert alert,
                              std::function<void(std::optional<std::size_t>)> onAnswer) {
    platform_.alerts.show(std::move(alert), std::move(onAnswer));
}

// Clicks can bring an address stored by an earlier run, which this run's decode never saw, so the
// check is repeated for each opening.
void UpdateChecker::openIfWebUrl(const std::string& url) {
    if (isWebUrl(url)) {
        platform_.urlOpener.open(url);
    }
}

}  // namespace murmel
