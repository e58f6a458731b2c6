// The command-line tools the Wayland tests drive (wl-paste, wtype, swaymsg),
// run to their end while the event loop keeps serving our own clipboard.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <string>
#include <vector>

#include "desktop/support/DesktopHarness.h"
#include "platform/Pasteboard.h"

namespace murmel::desktop {

struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    std::string output;
};

inline ToolRun runTool(const QString& program, const QStringList& arguments,
                       const QByteArray& input = {}) {
    using namespace std::chrono_literals;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        return {};
    }
    if (!input.isEmpty()) {
        process.write(input);
    }
    process.closeWriteChannel();
    ToolRun result;
    result.finished = waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30s);
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput().toStdString();
    return result;
}

// The clipboard's formats as another client lists them.
inline std::vector<std::string> listedTypes() {
    std::vector<std::string> types;
    const QString output = QString::fromStdString(runTool("wl-paste", {"--list-types"}).output);
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
        types.push_back(line.toStdString());
    }
    return types;
}

// One format's bytes as another client pastes them.
inline std::string pasteType(const std::string& mimeType) {
    return runTool("wl-paste", {"--no-newline", "--type", QString::fromStdString(mimeType)}).output;
}

// What a user might have copied before dictating: text, markup and a binary
// image that must all come back byte for byte.
inline PasteboardSnapshot usersClipboard() {
    std::string image = "\x89PNG\r\n\x1a\n";
    for (int value = 0; value < 4096; ++value) {
        image.push_back(static_cast<char>(value * 7));
    }
    return {{{"text/plain;charset=utf-8", "what the user had copied"},
             {"text/html", "<p>what the <b>user</b> had copied</p>"},
             {"image/png", image}}};
}

// The clipboard holds `before` again, every format byte for byte, as another
// client lists and pastes it.
inline void expectClipboardGivenBack(const PasteboardSnapshot& before) {
    using namespace std::chrono_literals;
    std::vector<std::string> names;
    for (const auto& format : before.formats) {
        names.push_back(format.mimeType);
    }
    ASSERT_TRUE(waitUntil([&] { return listedTypes() == names; }, 10s))
        << "formats now: " << listedTypes().size();
    for (const auto& format : before.formats) {
        EXPECT_EQ(pasteType(format.mimeType), format.bytes) << format.mimeType;
    }
}

}  // namespace murmel::desktop
