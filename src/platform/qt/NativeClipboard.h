#pragma once

#include <functional>

#include "platform/Pasteboard.h"

namespace murmel {

// What the windowing system adds to Qt's clipboard: reading another
// application's contents without making the main thread wait for it, and
// seeing when another application reads ours. Main thread.
class NativeClipboard {
public:
    virtual ~NativeClipboard() = default;

    // Reads every format of the clipboard that another application owns, off
    // the main thread, within a bounded time and size. `done` runs once on the
    // main thread, never after this object is gone.
    virtual void read(std::function<void(SnapshotResult)> done) = 0;

    // Called on the main thread, after Qt answered it, for every request of
    // another application for the data of a format of the clipboard this
    // process owns. Requests about the contents (their formats, the time they
    // were set) and for the clipboard managers' marker do not count. Skipped
    // when empty.
    std::function<void()> onDataRequest;

    // Whether a compositor hands this clipboard on to its own windows (an X
    // clipboard under XWayland): it asks which formats new contents have
    // before any of its windows can paste them.
    virtual bool handedOnByCompositor() const { return false; }
    // Called on the main thread, after Qt answered it, when another
    // application asked which formats the contents this process owns have.
    // Skipped when empty.
    std::function<void()> onFormatsRequest;
};

}  // namespace murmel
