#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "platform/Pasteboard.h"

namespace murmel {

// Reads a selection (CLIPBOARD unless told otherwise) from whoever owns it, over an X connection
// and window of its own: the owner's list of targets, then each target's data (incremental
// transfers included). Blocks its caller, so it runs on a worker thread; it gives up at `limit`
// (the formats read by then are kept) and leaves out what would take the copy over `maxBytes`. The
// selection protocol's own targets (TARGETS, TIMESTAMP, MULTIPLE, …) and targets whose data name X
// resources (PIXMAP, WINDOW, …) are not contents and are left out.
struct X11SelectionReader {
    std::chrono::milliseconds limit{2000};
    std::size_t maxBytes = 64u << 20;
    // The selection's name: "CLIPBOARD" or "PRIMARY".
    std::string selection = "CLIPBOARD";

    // `stop` ends the read early (partial) when it becomes true.
    SnapshotResult read(const std::atomic<bool>& stop) const;
};

}  // namespace murmel
