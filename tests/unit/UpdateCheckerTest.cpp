/*
 * Covers the update check from comparing versions and decoding the feed up to the checker that
 * ties them together. The checker runs over fakes: a test starts it or asks for a check, answers
 * the recorded request by hand, then looks at settings, notifications, alerts and opened
 * addresses. Time is virtual, so hourly looks and day-long waits happen inside advance().
 * Automatic checks report through notifications and stay quiet on failure, while manual ones
 * answer in an alert. The time of the last success and the last announced version live in the
 * settings, which outlast a checker.
 */
#include "updates/UpdateChecker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeHttpClient.h"
#include "platform/fake/FakeNotifications.h"
#include "platform/fake/FakeUrlOpener.h"
#include "platform/fake/MemoryPreferencesStore.h"
#include "platform/fake/VirtualRunLoop.h"
#include "support/LogCapture.h"
#include "updates/Release.h"
#include "updates/VersionComparison.h"
#include "updates/WebUrl.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Posted = FakeNotifications::Posted;

constexpr auto kHour = 3600s;
constexpr auto kDay = 86400s;
const std::string kDownload = "https://example.org/murmel-1.3.tar.gz";

// Builds a feed document by joining text, without JSON escaping, so the arguments must not contain
// quotes, backslashes or control characters. Empty notes leave the member out instead of writing
// an empty one. The address is the same for each version, so feed("1.10") also points to
// kDownload.
std::string feed(const std::string& version, const std::string& notes = "") {
    std::string body = R"({"version":")" + version + R"(","url":")" + kDownload + '"';
    if (!notes.empty()) {
        body += R"(,"notes":")" + notes + '"';
    }
    return body + "}";
}

// ---------------------------------------------------------------------------
// Version order

struct VersionCase {
    const char* a;
    const char* b;
    // The order of a relative to b.
    std::strong_ordering expected;
};

// Runs of digits count as numbers: in "1.10" and "1.9" the dots match and 10 is greater than 9.
// The two 30-digit numbers do not fit into 64 bits, so the comparison cannot rely on converting a
// run to a built-in integer. When one text is the beginning of the other, the shorter comes first,
// which also puts the empty text before "0".
TEST(VersionComparisonTest, DigitRunsCompareByValueEverythingElseAsCharacters) {
    const VersionCase cases[] = {
        {"1.10", "1.9", std::strong_ordering::greater},
        {"1.2.0", "1.2", std::strong_ordering::greater},  // the shorter one first
        {"2.0", "2.0", std::strong_ordering::equal},
        {"1.0", "2.0", std::strong_ordering::less},
        {"1.9.9", "1.10", std::strong_ordering::less},
        {"10", "9", std::strong_ordering::greater},
        {"1.01", "1.1", std::strong_ordering::equal},  // leading zeros do not count
        {"1.010", "1.9", std::strong_ordering::greater},
        {"0001", "1", std::strong_ordering::equal},
        {"1.0b2", "1.0b10", std::strong_ordering::less},
        {"1.0a", "1.0b", std::strong_ordering::less},
        {"1.0", "1.0a", std::strong_ordering::less},
        {"1.0-beta", "1.0", std::strong_ordering::greater},  // no pre-release rules
        {"1.a", "1.2", std::strong_ordering::greater},       // 'a' after '2'
        {"v1.0", "2.0", std::strong_ordering::greater},      // no "v" is stripped
        {" 2.0", "1.0", std::strong_ordering::less},         // nor spaces
        {"123456789012345678901234567890", "123456789012345678901234567889",
         std::strong_ordering::greater},
        {"", "0", std::strong_ordering::less},
        {"", "", std::strong_ordering::equal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        // Swapping the arguments must turn the result around. The inner comparison with 0 gives
        // c.expected back, and 0 on the left side reverses it, so greater becomes less and equal
        // stays equal.
        EXPECT_EQ(compareVersions(c.b, c.a), 0 <=> (c.expected <=> 0))
            << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

// ---------------------------------------------------------------------------
// Addresses and the feed document

TEST(WebUrlTest, OnlyAbsoluteHttpAndHttpsAddressesWithAHost) {
    // The scheme may be in capitals, and a port, a bracketed IPv6 host, user information, a query
    // and a fragment are accepted. A path is not needed.
    for (const char* good : {"https://example.org/murmel.tar.gz", "http://example.org",
                             "HTTPS://Example.org:8443/a/b?c=d&e#f", "https://[::1]:8080/x",
                             "https://user:pw@example.org/p%20q", "https://example.org/"}) {
        EXPECT_TRUE(isWebUrl(good)) << good;
    }
    // Refused are, in turn, other or missing schemes, a missing "//" or host, whitespace, broken
    // percent escapes, a port that is not a number, an open bracket, a second "#", angle brackets
    // and a host outside ASCII.
    for (const char* bad : {"",
                            "ftp://example.org/murmel.tar.gz",
                            "javascript:alert(1)",
                            "file:///etc/passwd",
                            "data:text/html,hi",
                            "example.org/murmel",
                            "//example.org/murmel",
                            "https:example.org",
                            "https:/example.org",
                            "https://",
                            "https:///path",
                            "https://:443/",
                            "https://exa mple.org",
                            "https://example.org/a b",
                            "https://example.org/a\nb",
                            "https://example.org/%zz",
                            "https://example.org/%2",
                            "https://example.org:44x/",
                            "https://[::1/",
                            "https://example.org/a#b#c",
                            "https://example.org/<script>",
                            "https://exämple.org/"}) {
        EXPECT_FALSE(isWebUrl(bad)) << bad;
    }
}

TEST(ReleaseTest, DecodesTheFeedWithOptionalNotes) {
    EXPECT_EQ(Release::decode(feed("1.3")), (Release{"1.3", kDownload, std::nullopt}));
    EXPECT_EQ(Release::decode(feed("1.3", "Faster.")), (Release{"1.3", kDownload, "Faster."}));
    // Null notes mean the same as absent ones, and the unknown member "size" is ignored.
    EXPECT_EQ(Release::decode(R"({"notes":null,"url":"http://e.org/d","version":"2","size":12})"),
              (Release{"2", "http://e.org/d", std::nullopt}));
    // Empty notes stay an empty text, distinct from absent notes. An empty version decodes too; it
    // compares below "0", so it is not offered as an update.
    EXPECT_EQ(Release::decode(R"( {"version":"","url":"https://e.org","notes":""} )"),
              (Release{"", "https://e.org", ""}));
}

// ---------------------------------------------------------------------------
// The checker over fakes

class UpdateCheckerTest : public ::testing::Test {
protected:
    UpdateCheckerTest() { make(); }

    // Replaces the checker but keeps the fakes and settings, much like a restart of the program.
    // Requests, alerts and availableChanges go on counting across calls, so tests that call this
    // in a loop compare with a count taken before.
    void make(std::string feedBase = "https://updates.example.org", std::string version = "1.2") {
        checker = std::make_unique<UpdateChecker>(
            settings, UpdatePlatform{loop, loop, http, notifications, alerts, opener},
            std::move(feedBase), std::move(version));
        checker->onAvailableChange = [this] { ++availableChanges; };
    }

    std::size_t requestCount() const { return http.requests().size(); }

    // Passed twice in UpdatePlatform, so timers and clock move together when a test advances it.
    VirtualRunLoop loop;
    MemoryPreferencesStore store;
    // Uses the store, so it has to be declared after it: members are initialized in the order of
    // declaration.
    Settings settings{store, LocaleEnvironment{"", "", "", "en_US.UTF-8"}};
    FakeHttpClient http;
    FakeNotifications notifications;
    FakeAlerts alerts;
    FakeUrlOpener opener;
    // Declared after the fakes and the settings, so it is destroyed before them.
    std::unique_ptr<UpdateChecker> checker;
    int availableChanges = 0;
};

TEST_F(UpdateCheckerTest, FetchesTheFeedFromTheNetworkWithAFifteenSecondTimeout) {
    EXPECT_EQ(checker->feedUrl(), "https://updates.example.org/version.json");
    checker->checkNow();
    ASSERT_EQ(requestCount(), 1u);
    EXPECT_EQ(http.requests()[0].url, "https://updates.example.org/version.json");
    EXPECT_EQ(http.requests()[0].timeout, 15s);

    // A base with a slash at its end must not lead to two slashes before version.json.
    make("http://127.0.0.1:8080/", "");
    EXPECT_EQ(checker->feedUrl(), "http://127.0.0.1:8080/version.json");
    EXPECT_EQ(checker->currentVersion(), "0");  // no version compiled in
}

TEST_F(UpdateCheckerTest, ChecksAtStartWhenNoCheckWasRecordedThenADayAfterEachSuccess) {
    checker->start();
    ASSERT_EQ(requestCount(), 1u);
    // Virtual time stands still between calls to advance(), so the recorded time can be compared
    // exactly.
    const WallTime finished = loop.now();
    http.respondWithBody(feed("1.2"));
    EXPECT_EQ(settings.lastUpdateCheck(), finished);

    // The hourly looks go on, but up to here the last success is at most 23 hours old. A check is
    // due once its age reaches a full day.
    loop.advance(23 * kHour);
    EXPECT_EQ(requestCount(), 1u);
    loop.advance(kHour);  // the 24th hourly look
    EXPECT_EQ(requestCount(), 2u);
}

// A failure records no time, so the next hourly look finds no success and tries again. A body that
// arrives but cannot be decoded counts as a failure as well. After the readable feed in the second
// hour, the look in the third sends nothing.
TEST_F(UpdateCheckerTest, RetriesHourlyAfterFailures) {
    checker->start();
    http.fail("Could not connect to server");
    EXPECT_FALSE(settings.lastUpdateCheck());

    loop.advance(kHour);
    ASSERT_EQ(requestCount(), 2u);
    http.respondWithBody("<html>Not Found</html>");
    loop.advance(kHour);
    ASSERT_EQ(requestCount(), 3u);
    http.respondWithBody(feed("1.2"));
    loop.advance(kHour);
    EXPECT_EQ(requestCount(), 3u);
}

TEST_F(UpdateCheckerTest, ARecentSuccessFromAnEarlierRunDefersTheFirstCheck) {
    // The record is 2 hours old at the start and 23 hours old after 21 more, which is not yet due.
    // One more hour makes it a full day.
    settings.setLastUpdateCheck(loop.now() - 2 * kHour);
    checker->start();
    loop.advance(21 * kHour);
    EXPECT_EQ(requestCount(), 0u);
    loop.advance(kHour);
    EXPECT_EQ(requestCount(), 1u);
}

TEST_F(UpdateCheckerTest, ALastCheckInTheFutureCountsAsNone) {
    // A far future date (a wrong clock, a damaged file) used to stop automatic
    // checks for good; one far in the past overflowed the difference.
    struct Case {
        const char* name;
        // Takes the current time because recording a success in one case must not shift the
        // starting point of the next.
        std::function<WallTime(WallTime now)> lastCheck;
        bool checksAtStart;
    };
    // The check is skipped only for an age from zero up to, but not including, a day. A day minus
    // one second waits, exactly a day checks, and one second ahead of the clock already counts as
    // no record.
    const Case cases[] = {
        {"the oldest time the clock holds", [](WallTime) { return WallTime::min(); }, true},
        {"a day and a second ago", [](WallTime now) { return now - kDay - 1s; }, true},
        {"a day ago", [](WallTime now) { return now - kDay; }, true},
        {"a second less than a day ago", [](WallTime now) { return now - kDay + 1s; }, false},
        {"just now", [](WallTime now) { return now; }, false},
        {"a second ahead", [](WallTime now) { return now + 1s; }, true},
        {"ten hours ahead", [](WallTime now) { return now + 10 * kHour; }, true},
        {"the latest time the clock holds", [](WallTime) { return WallTime::max(); }, true},
    };
    for (const auto& c : cases) {
        // The record has to be in place before start(), which decides at once whether to check.
        settings.setLastUpdateCheck(c.lastCheck(loop.now()));
        make();
        const std::size_t before = requestCount();
        checker->start();
        EXPECT_EQ(requestCount() - before, c.checksAtStart ? 1u : 0u) << c.name;
        // Answers the request so that none is left open for the next case, where the answer would
        // otherwise go to the wrong one.
        if (http.unansweredCount() > 0) {
            http.respondWithBody(feed("1.2"));
            EXPECT_EQ(settings.lastUpdateCheck(), loop.now()) << c.name;
        }
    }

    // The clock goes back while running, behind the check just made: the next
    // hourly look checks.
    loop.setWallClock(loop.now() - 3 * kDay);
    const std::size_t before = requestCount();
    // The clock now stands three days before the recorded success, so the record lies in the
    // future and counts as none. The answer below replaces it with a time the clock agrees with.
    loop.advance(kHour);
    EXPECT_EQ(requestCount() - before, 1u);
    http.respondWithBody(feed("1.2"));
    loop.advance(23 * kHour);
    EXPECT_EQ(requestCount() - before, 1u) << "then a day after that check";
    loop.advance(kHour);
    EXPECT_EQ(requestCount() - before, 2u);
}

TEST_F(UpdateCheckerTest, SwitchedOffNoAutomaticChecksButTheUserCanStillCheck) {
    // The setting holds back the automatic checks but not the timer, and checkNow() does not
    // depend on it.
    settings.setChecksForUpdates(false);
    checker->start();
    loop.advance(2 * kDay);
    EXPECT_EQ(requestCount(), 0u);

    checker->checkNow();
    ASSERT_EQ(requestCount(), 1u);
    http.respondWithBody(feed("1.2"));
    EXPECT_EQ(alerts.shown().size(), 1u);

    // Switched on again: the timer is still running and looks at the next hour.
    settings.setChecksForUpdates(true);
    loop.advance(kDay);
    EXPECT_EQ(requestCount(), 2u);
}

TEST_F(UpdateCheckerTest, WithoutAFeedNothingRunsByItselfAndAManualCheckSaysSo) {
    make("");
    EXPECT_FALSE(checker->feedUrl());
    checker->start();
    loop.advance(2 * kDay);
    EXPECT_EQ(requestCount(), 0u);

    // Created after the two idle days, so it holds only what the manual check logs.
    LogCapture log;
    checker->checkNow();
    EXPECT_EQ(requestCount(), 0u);
    EXPECT_THAT(log.messages(), ElementsAre("update check failed: no update feed configured"));
    ASSERT_EQ(alerts.shown().size(), 1u);
    // Trying again later would not help: the build has no feed at all.
    EXPECT_EQ(alerts.last().message, "Updates are not checked in this build");
    EXPECT_THAT(alerts.last().informativeText,
                ::testing::StartsWith("This build of Murmel has no update feed."));
}

TEST_F(UpdateCheckerTest, EveryUnreadableFeedFailsAsAWhole) {
    // One bad member spoils the whole document: a good version and address do not help if the
    // notes are a number. The entry with the script address uses the raw string delimiter j
    // because its text contains a parenthesis followed by a quote, which would end a plain raw
    // string early.
    const char* bodies[] = {
        "",
        "<html><body>502 Bad Gateway</body></html>",
        R"({"version":"1.3","url":")",  // cut short
        R"({"version":"1.3","url":"https://e.org/d"} trailing)",
        "[]",
        R"(["1.3","https://e.org/d"])",
        R"("1.3")",
        "null",
        R"({"url":"https://e.org/d"})",
        R"({"version":null,"url":"https://e.org/d"})",
        R"({"version":1.3,"url":"https://e.org/d"})",
        R"({"version":2,"url":"https://e.org/d"})",
        R"({"version":["1.3"],"url":"https://e.org/d"})",
        R"({"version":"1.3"})",
        R"({"version":"1.3","url":null})",
        R"({"version":"1.3","url":42})",
        R"({"version":"1.3","url":{"href":"https://e.org/d"}})",
        R"({"version":"1.3","url":""})",
        R"({"version":"1.3","url":"not a url"})",
        R"({"version":"1.3","url":"/murmel-1.3.tar.gz"})",
        R"({"version":"1.3","url":"ftp://e.org/d"})",
        R"j({"version":"1.3","url":"javascript:alert(1)"})j",
        R"({"version":"1.3","url":"file:///home/user/.bashrc"})",
        R"({"version":"1.3","url":"https://e.org/d","notes":3})",
        R"({"version":"1.3","url":"https://e.org/d","notes":["a"]})",
        R"({"version":"1.3","url":"https://e.org/d","notes":false})",
        "{\"version\":\"1.3\xff\",\"url\":\"https://e.org/d\"}",  // not UTF-8
    };
    // Set beforehand so that a failed check that overwrote or cleared the value would show.
    settings.setLastNotifiedVersion("1.1");
    checker->start();
    // Each round answers the request left open by the one before: start() makes the first, and the
    // advance at the end of the round triggers the next. This works only because a failure leaves
    // no record. ASSERT_TRUE stops the test if no request was waiting.
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(Release::decode(body));

        // A new capture for each body, so exactly one message is expected each time.
        LogCapture log;
        ASSERT_TRUE(http.respondWithBody(body));
        EXPECT_THAT(log.messages(), ElementsAre("update check failed: unreadable version.json"));
        EXPECT_FALSE(checker->available());
        EXPECT_FALSE(settings.lastUpdateCheck());
        EXPECT_EQ(settings.lastNotifiedVersion(), "1.1");
        EXPECT_THAT(notifications.posted(), IsEmpty());
        EXPECT_THAT(alerts.shown(), IsEmpty());  // automatic: nothing shown
        EXPECT_EQ(availableChanges, 0);
        loop.advance(kHour);  // the retry
    }
}

TEST_F(UpdateCheckerTest, ATransferErrorIsLoggedWithItsDescriptionAndChangesNothing) {
    checker->start();
    http.respondWithBody(feed("1.3"));
    ASSERT_TRUE(checker->available());
    const auto lastCheck = settings.lastUpdateCheck();

    LogCapture log;
    // The failed check is a manual one, so it shows an alert, here without buttons. The offer from
    // the earlier success stays, and no change is reported for it.
    checker->checkNow();
    http.fail("Connection refused");
    EXPECT_THAT(log.messages(), ElementsAre("update check failed: Connection refused"));
    EXPECT_EQ(checker->available(), Release::decode(feed("1.3")));
    EXPECT_EQ(settings.lastUpdateCheck(), lastCheck);
    EXPECT_EQ(availableChanges, 1);
    EXPECT_EQ(alerts.last(), (Alert{"Couldn't check for updates", "Please try again later.", {}}));
}

TEST_F(UpdateCheckerTest, AReadableBodyCountsEvenWithATransferError) {
    checker->start();
    LogCapture log;
    // Body and error arrive together. The body is tried first, and since it decodes, the error is
    // not even logged.
    http.respond({feed("1.3"), "The network connection was lost."});
    EXPECT_THAT(log.messages(), IsEmpty());
    EXPECT_TRUE(checker->available());
    EXPECT_EQ(settings.lastUpdateCheck(), loop.now());
    EXPECT_EQ(notifications.posted().size(), 1u);
}

TEST_F(UpdateCheckerTest, ANewerVersionIsAnnouncedByOneNotificationPerVersion) {
    checker->start();
    http.respondWithBody(feed("1.3"));
    EXPECT_EQ(checker->available(), (Release{"1.3", kDownload, std::nullopt}));
    EXPECT_EQ(availableChanges, 1);
    EXPECT_EQ(settings.lastNotifiedVersion(), "1.3");
    // The identifier contains the version, and the general sentence stands in for the missing
    // notes.
    EXPECT_THAT(notifications.posted(),
                ElementsAre(Posted{"update-1.3", "Murmel 1.3 is available",
                                   "Click to download the new version.", kDownload}));
    EXPECT_THAT(alerts.shown(), IsEmpty());

    // A day later the same version again: offered, not announced again.
    loop.advance(kDay);
    // The same version with new notes replaces the offer and reports a change, but the recorded
    // version holds back a second notification.
    http.respondWithBody(feed("1.3", "Now with notes."));
    EXPECT_EQ(checker->available()->notes, "Now with notes.");
    EXPECT_EQ(availableChanges, 2);
    EXPECT_EQ(notifications.posted().size(), 1u);

    // The next version is announced, with its notes as the body.
    loop.advance(kDay);
    // 1.10 is newer than 1.3 only because 10 and 3 are compared as numbers; character by character
    // it would come first.
    http.respondWithBody(feed("1.10", "Faster start."));
    EXPECT_EQ(notifications.posted().size(), 2u);
    EXPECT_EQ(notifications.posted().back(),
              (Posted{"update-1.10", "Murmel 1.10 is available", "Faster start.", kDownload}));
    EXPECT_EQ(settings.lastNotifiedVersion(), "1.10");
}

TEST_F(UpdateCheckerTest, AVersionAnnouncedInAnEarlierRunIsOfferedButNotAnnounced) {
    settings.setLastNotifiedVersion("1.3");
    checker->start();
    http.respondWithBody(feed("1.3"));
    EXPECT_TRUE(checker->available());
    EXPECT_THAT(notifications.posted(), IsEmpty());
}

TEST_F(UpdateCheckerTest, AReleaseThatIsNotNewerClearsAnEarlierOffer) {
    checker->start();
    http.respondWithBody(feed("1.3"));
    ASSERT_TRUE(checker->available());

    loop.advance(kDay);
    // A successful check replaces the earlier result even when there is nothing to offer, and the
    // menu has to learn of that through the second change report.
    http.respondWithBody(feed("1.2"));  // the release was withdrawn
    EXPECT_FALSE(checker->available());
    EXPECT_EQ(availableChanges, 2);
    EXPECT_EQ(notifications.posted().size(), 1u);
    EXPECT_THAT(alerts.shown(), IsEmpty());
}

struct ManualCase {
    const char* name;
    // The version given to the checker; when empty, it counts as "0".
    std::string running;
    std::string body;
    Alert expected;
};

// The version from the feed has to be greater to be offered: "1.2.1" beats "1.2" because the
// shorter text comes first, and "1.9" loses to "1.10". Notes go before the line with the running
// version, separated by an empty line.
TEST_F(UpdateCheckerTest, AManualCheckAnswersInAnAlert) {
    const ManualCase cases[] = {
        {"same version",
         "1.2",
         feed("1.2"),
         {"You're up to date", "Murmel 1.2 is the latest version.", {}}},
        {"older feed (a development build)",
         "1.10",
         feed("1.9"),
         {"You're up to date", "Murmel 1.10 is the latest version.", {}}},
        {"newer without notes",
         "1.2",
         feed("1.2.1"),
         {"Murmel 1.2.1 is available", "You have version 1.2.", {"Download", "Later"}}},
        {"newer with notes",
         "1.2",
         feed("1.3", "Bug fixes."),
         {"Murmel 1.3 is available", "Bug fixes.\n\nYou have version 1.2.", {"Download", "Later"}}},
        {"nothing compiled in",
         "",
         feed("0.1"),
         {"Murmel 0.1 is available", "You have version 0.", {"Download", "Later"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make("https://updates.example.org", c.running);
        const std::size_t before = alerts.shown().size();
        checker->checkNow();
        http.respondWithBody(c.body);
        ASSERT_EQ(alerts.shown().size(), before + 1);
        EXPECT_EQ(alerts.last(), c.expected);
    }
    // Although three of the cases offer a newer version, a manual check neither notifies nor
    // records the version as announced.
    EXPECT_THAT(notifications.posted(), IsEmpty());
    EXPECT_FALSE(settings.lastNotifiedVersion());
}

TEST_F(UpdateCheckerTest, DownloadOpensTheReleaseLaterAndClosingDoNothing) {
    // Three alerts are left open at once. answer() takes the index of the alert and then of the
    // button, 0 for Download and 1 for Later, so each reaction is tested on an alert of its own.
    for (int i = 0; i < 3; ++i) {
        checker->checkNow();
        http.respondWithBody(feed("1.3"));
    }
    alerts.answer(1, 1);             // Later
    alerts.answer(2, std::nullopt);  // closed
    EXPECT_THAT(opener.opened(), IsEmpty());
    EXPECT_TRUE(checker->available());  // still offered in the menu

    alerts.answer(0, 0);  // Download
    EXPECT_THAT(opener.opened(), ElementsAre(kDownload));
}

// The alert must not use up the one notification of a version. As the manual check leaves
// lastNotifiedVersion unset, the automatic check a day later still posts it.
TEST_F(UpdateCheckerTest, AManualCheckLeavesTheAnnouncementToTheNextAutomaticOne) {
    checker->start();
    http.respondWithBody(feed("1.2"));
    checker->checkNow();
    http.respondWithBody(feed("1.3"));
    EXPECT_EQ(alerts.shown().size(), 1u);
    EXPECT_FALSE(settings.lastNotifiedVersion());
    EXPECT_THAT(notifications.posted(), IsEmpty());

    loop.advance(kDay);
    http.respondWithBody(feed("1.3"));
    EXPECT_EQ(notifications.posted().size(), 1u);
    EXPECT_EQ(alerts.shown().size(), 1u);
}

// The answers come in reverse order: the second request succeeds first, then the first one fails.
// Each gets its own alert, in the order of the answers, and the late failure does not take back
// the offer.
TEST_F(UpdateCheckerTest, TwoQuickManualChecksFinishIndependently) {
    checker->checkNow();
    checker->checkNow();
    ASSERT_EQ(requestCount(), 2u);
    http.respond(1, {feed("1.3"), std::nullopt});
    http.respond(0, {std::nullopt, "timed out"});
    ASSERT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(alerts.shown()[0].alert.message, "Murmel 1.3 is available");
    EXPECT_EQ(alerts.shown()[1].alert.message, "Couldn't check for updates");
    EXPECT_TRUE(checker->available());
}

TEST_F(UpdateCheckerTest, OpenDownloadOpensOnlyAnAvailableRelease) {
    checker->openDownload();
    EXPECT_THAT(opener.opened(), IsEmpty());
    checker->start();
    http.respondWithBody(feed("1.3"));
    checker->openDownload();
    EXPECT_THAT(opener.opened(), ElementsAre(kDownload));
}

TEST_F(UpdateCheckerTest, AClickOnANotificationOpensOnlyWebAddresses) {
    notifications.click(kDownload);
    EXPECT_THAT(opener.opened(), IsEmpty());  // not started: not listening yet

    // With automatic checks off, start() only begins to listen, and no release is available. The
    // click must therefore work from the address in the notification itself, which has to pass as
    // a web address.
    settings.setChecksForUpdates(false);
    checker->start();
    ASSERT_FALSE(checker->available());
    notifications.click("https://example.org/murmel-1.1.tar.gz");  // posted by an earlier run
    notifications.click("file:///etc/passwd");
    notifications.click("javascript:alert(1)");
    notifications.click("");
    EXPECT_THAT(opener.opened(), ElementsAre("https://example.org/murmel-1.1.tar.gz"));
}

// Leaves one of everything behind when the checker goes: an open request, an open alert, a posted
// notification and the hourly timer. Each is then triggered and must not reach the destroyed
// checker. The first answer goes to the oldest open request, which is the automatic one.
TEST_F(UpdateCheckerTest, LateAnswersAfterTheCheckerIsGoneDoNothing) {
    checker->start();
    checker->checkNow();
    http.respondWithBody(feed("1.3"));  // the automatic check: notification
    checker->checkNow();
    http.respondWithBody(feed("1.3"));  // the manual one: alert
    checker->checkNow();
    checker.reset();

    LogCapture log;
    http.fail("Connection refused");
    alerts.answerLast(0);
    notifications.click(kDownload);
    // No work ran in a whole day, so the timer went away with the checker.
    EXPECT_EQ(loop.advance(kDay), 0);
    EXPECT_THAT(log.messages(), IsEmpty());
    EXPECT_THAT(opener.opened(), IsEmpty());
    EXPECT_EQ(alerts.shown().size(), 1u);
}

}  // namespace
}  // namespace murmel
