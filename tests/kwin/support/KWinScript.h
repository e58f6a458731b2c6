#pragma once

#include <QJsonValue>
#include <QString>
#include <chrono>
#include <optional>

// Asks the running KWin (on the session bus) through a script of its own, the
// way KWin's scripting lets any client of the session do.
namespace murmel::kwin {

// Runs `body` (JavaScript for KWin's scripting) in KWin. The script gives its
// answer with answer(value), a value JSON can hold; the answer, or none when
// KWin did not load or run the script or did not answer within `timeout`.
std::optional<QJsonValue> runScript(const QString& body,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// What `workspace` knows of its windows: for each client of
// workspace.clientList(), an object with resourceClass, caption, pid, x, y,
// width, height (frame geometry), active, layer, keepAbove, dock,
// specialWindow, wantsInput; and the pid of the active client ("activePid",
// 0 when none).
std::optional<QJsonValue> windows();

}  // namespace murmel::kwin

class QImage;
class QRect;

namespace murmel::kwin {

// What KWin shows now in `area` (output coordinates), through the screenshot
// interface of KWin's screenshot effect (org.kde.kwin.Screenshot, which
// writes a PNG file and names it); a null image when KWin gave none.
QImage screenshot(const QRect& area);

}  // namespace murmel::kwin
