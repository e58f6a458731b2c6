// Clipboard data through pipes from the event loop: what the Wayland
// clipboard reads from other clients and writes to them, without a
// compositor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/wayland/PipeReader.h"
#include "platform/wayland/PipeWriter.h"
#include "support/WaitUntil.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Closes nothing by itself: the tests close an end or hand it to a reader or writer. Both ends
// stay -1 if the pipe cannot be made.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
};

// The values run 0, 131, 11 and so on and repeat only after 251 bytes, as 251 is prime. That does
// not line up with power-of-two blocks, so a lost, doubled or swapped block changes the text.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131) % 251);
    }
    return bytes;
}

// Sends 8 MiB through one thread. A pipe holds far less, so reader and writer must take turns; if
// either blocked, the other could never make room or deliver data.
TEST(PipeTransferTest, DataFarLargerThanAPipeGoesThroughWithBothEndsInOneLoop) {
    Pipe pipe;
    const auto data = std::make_shared<const std::string>(patterned(8u << 20));
    PipeWriter writer(pipe.write, data, 10s);
    std::optional<bool> written;
    // The handler is set after construction, so the test relies on the end not being reported from
    // within the constructor. The same holds for the readers.
    writer.onFinished = [&](bool complete) { written = complete; };
    auto used = std::make_shared<std::size_t>(0);
    PipeReader reader(pipe.read, used, 64u << 20);
    std::optional<PipeReader::Outcome> read;
    reader.onFinished = [&](PipeReader::Outcome outcome) { read = outcome; };

    ASSERT_TRUE(waitUntil([&] { return read.has_value(); }, 20s));
    // The reader sees the end only once the write end is closed, so the writer is expected to have
    // reported by now without another wait.
    EXPECT_EQ(written, true);
    EXPECT_EQ(*read, PipeReader::Outcome::done);
    EXPECT_EQ(reader.bytes(), *data);
    EXPECT_EQ(*used, data->size());
}

TEST(PipeTransferTest, ReadersSharingALimitStopWhenTogetherTheyWouldPassIt) {
    auto used = std::make_shared<std::size_t>(0);
    Pipe first;
    Pipe second;
    // Ten bytes fit into the pipe, so this does not block; closing the end afterwards lets the
    // reader see the end of the data.
    ASSERT_EQ(write(first.write, "0123456789", 10), 10);
    close(first.write);
    ASSERT_EQ(write(second.write, "abcdefghij", 10), 10);
    close(second.write);

    PipeReader small(first.read, used, 15);
    std::optional<PipeReader::Outcome> smallOutcome;
    small.onFinished = [&](PipeReader::Outcome outcome) { smallOutcome = outcome; };
    ASSERT_TRUE(waitUntil([&] { return smallOutcome.has_value(); }));
    EXPECT_EQ(*smallOutcome, PipeReader::Outcome::done);

    // The first reader has used 10 of the 15 bytes, so 10 more would make 20. The second one must
    // fail, keep no partial data and leave the shared count at 10.
    PipeReader over(second.read, used, 15);
    std::optional<PipeReader::Outcome> overOutcome;
    over.onFinished = [&](PipeReader::Outcome outcome) { overOutcome = outcome; };
    ASSERT_TRUE(waitUntil([&] { return overOutcome.has_value(); }));
    EXPECT_EQ(*overOutcome, PipeReader::Outcome::tooLarge);
    EXPECT_TRUE(over.bytes().empty());
    EXPECT_EQ(*used, 10u);
}

TEST(PipeTransferTest, AWriterGivesUpOnAReaderThatLeftOrTakesNothing) {
    struct Case {
        const char* what;
        bool readerCloses;
    };
    for (const Case& c : {Case{"reader gone (no SIGPIPE)", true}, Case{"reader stalled", false}}) {
        SCOPED_TRACE(c.what);
        Pipe pipe;
        if (c.readerCloses) {
            close(pipe.read);
        }
        // 1 MiB is more than a pipe holds by default, so the writer cannot finish unless someone
        // reads, and the 200 ms limit ends the stalled case.
        PipeWriter writer(pipe.write, std::make_shared<const std::string>(patterned(1u << 20)),
                          200ms);
        std::optional<bool> complete;
        writer.onFinished = [&](bool done) { complete = done; };
        EXPECT_TRUE(waitUntil([&] { return complete.has_value(); }, 10s));
        EXPECT_EQ(complete, false);
        EXPECT_TRUE(writer.finished());
        // The read end stays open until here; closed earlier, the stalled case would turn into the
        // one with no reader.
        if (!c.readerCloses) {
            close(pipe.read);
        }
    }
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
    // Must exist before the tests, since readers and writers work from Qt's event loop.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
