// The Qt HTTP client against a small server on the loopback address.
#include "platform/qt/QtHttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <chrono>
#include <memory>
#include <optional>

#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using ::testing::HasSubstr;
using ::testing::Not;

using test::waitUntil;

// GoogleTest builds a new fixture for each test, so the counts of requests and closed connections
// start again every time. The exact counts expected below rely on that.
class QtHttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    // One GET, waited for.
    std::optional<HttpResponse> fetch(const std::string& url, Seconds timeout = 15s) {
        // The wait lasts 10 s but the default time-out is 15 s, so a test that needs the time-out
        // to end the request must pass a shorter one, as the 0.3 s test does. An empty result
        // means that the completion did not run in time.
        std::optional<HttpResponse> result;
        client.get(url, timeout, [&result](HttpResponse response) { result = response; });
        // The completion must come later from the event loop, never from inside `get`. Every
        // address that goes through here is held to this, including those refused for their
        // scheme.
        EXPECT_FALSE(result) << "answered before get returned";
        waitUntil([&] { return result.has_value(); }, 10s);
        return result;
    }

    // Members are destroyed in reverse order, so the client goes first, while the server still
    // exists.
    LoopbackHttpServer server;
    QtHttpClient client;
};

TEST_F(QtHttpClientTest, DeliversTheBodyFetchedPastAnyCache) {
    server.answer("/version.json", {200, R"({"version":"1.3"})", {}, false});
    auto response = fetch(server.base() + "/version.json");
    // Must be an ASSERT: the lines after it dereference the optional, which is undefined when it
    // is empty.
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, R"({"version":"1.3"})");
    EXPECT_FALSE(response->error);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_THAT(server.requests()[0], ::testing::StartsWith("GET /version.json HTTP/1.1\r\n"));
    EXPECT_THAT(server.requests()[0], HasSubstr("Cache-Control: no-cache"));
}

TEST_F(QtHttpClientTest, AnErrorStatusIsAnAnswerWithItsBody) {
    // Qt reports statuses such as 404 as errors of the reply, although the server did answer. The
    // client has to tell them from a broken transfer and still hand over the page.
    for (int status : {404, 500, 403}) {
        server.answer("/version.json", {status, "<html>error page</html>", {}, false});
        auto response = fetch(server.base() + "/version.json");
        ASSERT_TRUE(response) << status;
        EXPECT_EQ(response->body, "<html>error page</html>") << status;
        EXPECT_FALSE(response->error) << status;
    }
    // An answer without content gives a body that is present and empty. A failed transfer has no
    // body at all.
    server.answer("/version.json", {204, "", {}, false});
    EXPECT_EQ(fetch(server.base() + "/version.json")->body, "");
}

TEST_F(QtHttpClientTest, ATransferFailureIsAnErrorWithoutBody) {
    std::string refused;
    {
        LoopbackHttpServer gone;  // a port nobody listens on once it is closed
        refused = gone.base();
    }
    auto response = fetch(refused + "/version.json");
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->body);
    ASSERT_TRUE(response->error);
    EXPECT_THAT(*response->error, Not(::testing::IsEmpty()));
}

TEST_F(QtHttpClientTest, GivesUpWhenNothingArrivesInTime) {
    server.answer("/version.json", {200, "", {}, true});
    QElapsedTimer timer;
    timer.start();
    auto response = fetch(server.base() + "/version.json", 0.3s);
    ASSERT_TRUE(response);
    // 50 ms of slack below the 300 ms asked for, since timers may fire slightly early. The upper
    // bound of 5 s lies below both the 10 s wait and the default 15 s, so it shows that the value
    // passed in was used.
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(response->body);
    EXPECT_TRUE(response->error);
}

TEST_F(QtHttpClientTest, AnEndlessAnswerIsGivenUpAtTheSizeLimit) {
    // The idle time-out never fires while data keeps coming: such a feed used
    // to fill the memory (11.4 GB in 25 s).
    server.answer("/version.json", {200, R"({"version":"1.3"})", {}, false, true});
    auto response = fetch(server.base() + "/version.json");
    ASSERT_TRUE(response) << "still receiving after " << server.endlessBytesSent() << " bytes";
    EXPECT_FALSE(response->body);
    ASSERT_TRUE(response->error);
    // 1048576 is 1024 * 1024. The text is compared whole, so a change of the limit or the wording
    // has to be made here too.
    EXPECT_EQ(*response->error, "the answer is larger than 1048576 bytes");
    // The connection is closed, not drained.
    EXPECT_TRUE(waitUntil([&] { return server.closedConnections() == 1; }, 10s))
        << server.endlessBytesSent() << " bytes sent";
}

TEST_F(QtHttpClientTest, AnAnswerUpToTheSizeLimitArrivesWhole) {
    // The limit itself still passes: 1048576 bytes arrive whole and 1048577 are refused.
    const std::size_t limit = 1024 * 1024;
    server.answer("/whole", {200, std::string(limit, 'a'), {}, false});
    server.answer("/over", {200, std::string(limit + 1, 'a'), {}, false});
    // Refused at its declared length, before the body comes.
    server.answer("/declared", {200, "", {{"Content-Length", "11400000000"}}, false, true});

    auto whole = fetch(server.base() + "/whole");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body.value_or("").size(), limit);
    EXPECT_FALSE(whole->error);
    for (const char* path : {"/over", "/declared"}) {
        auto refused = fetch(server.base() + path);
        ASSERT_TRUE(refused) << path;
        EXPECT_FALSE(refused->body) << path;
        EXPECT_EQ(refused->error, "the answer is larger than 1048576 bytes") << path;
    }
}

TEST_F(QtHttpClientTest, AnAnswerThatTricklesIsGivenUpAtTheTotalTimeLimit) {
    // A byte every 20 ms keeps the idle time-out (15 s) from ever firing and
    // would take months to reach the size limit.
    QtHttpClient limited(QtHttpClient::Limits{1024 * 1024, 0.5s});
    // With 20 ms between bytes, about 25 of them fit into the 0.5 s total, so the size limit plays
    // no part.
    server.answer("/version.json", {200, "{}", {}, false, true, 20ms});
    std::optional<HttpResponse> result;
    QElapsedTimer timer;
    timer.start();
    // Repeats the steps of `fetch`, which always uses the fixture's client and therefore its
    // default limits.
    limited.get(server.base() + "/version.json", 15s,
                [&result](HttpResponse response) { result = response; });
    waitUntil([&] { return result.has_value(); }, 10s);
    ASSERT_TRUE(result) << "still receiving after " << server.endlessBytesSent() << " bytes";
    EXPECT_GE(timer.elapsed(), 450);
    // Shows that the server was sending, so the request was not ended by silence.
    EXPECT_GT(server.endlessBytesSent(), 0) << "data was arriving";
    EXPECT_FALSE(result->body);
    EXPECT_EQ(result->error, "no complete answer within 0.5 seconds");
    EXPECT_TRUE(waitUntil([&] { return server.closedConnections() == 1; }, 10s));
}

TEST_F(QtHttpClientTest, FollowsRedirectsOnlyToWebAddresses) {
    // The target is a relative address, which has to be resolved against the one first asked for.
    server.answer("/version.json", {302, "", {{"Location", "/feeds/version.json"}}, false});
    server.answer("/feeds/version.json", {200, "moved", {}, false});
    EXPECT_EQ(fetch(server.base() + "/version.json")->body, "moved");

    // Elsewhere it is not followed: nothing arrives from there.
    for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/version.json"}) {
        server.answer("/version.json", {302, "see elsewhere", {{"Location", target}}, false});
        auto response = fetch(server.base() + "/version.json");
        ASSERT_TRUE(response) << target;
        // A missing body and an empty one both pass. What must not turn up is text, be it the
        // redirect's own or the target's.
        EXPECT_EQ(response->body.value_or(""), "") << target;
    }
    // Two requests for the redirect that was followed, and one for each of the two targets that
    // were not.
    EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(QtHttpClientTest, FetchesOnlyHttpAndHttpsAddresses) {
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/version.json", "data:,{}",
                            "http://exa mple.org/"}) {
        // A refused address still gets its completion, with an error, so a caller never waits in
        // vain.
        auto response = fetch(url);
        ASSERT_TRUE(response) << url;
        EXPECT_FALSE(response->body) << url;
        EXPECT_TRUE(response->error) << url;
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(QtHttpClientTest, NoCompletionRunsOnceTheClientIsGone) {
    server.answer("/version.json", {200, "late", {}, false});
    bool called = false;
    {
        // Both completions are outstanding when the block ends: one waits for the network, the
        // other belongs to a refused address and is still to be delivered. Destroying the client
        // has to drop both.
        QtHttpClient shortLived;
        shortLived.get(server.base() + "/version.json", 15s, [&](HttpResponse) { called = true; });
        shortLived.get("file:///etc/passwd", 15s, [&](HttpResponse) { called = true; });
    }
    // The condition is never true, so this only lets 300 ms pass in which a late completion could
    // show itself.
    waitUntil([] { return false; }, 300ms);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace murmel

int main(int argc, char* argv[]) {
    // Qt's event handling needs an application object, so the program has its own main and creates
    // it before any test runs.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
