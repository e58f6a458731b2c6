#include "platform/x11/X11FramePresenter.h"

// Qt before the X headers: their macros break Qt's headers.
#include <QGuiApplication>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace murmel {
namespace {

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Frames put between two requests that the server answers: each answer
// tells that every frame before it has been read. Fewer answers wake the
// toolkit's reading thread less often; enough segments keep one free.
constexpr int kFramesPerFence = 2;
constexpr std::size_t kSegmentCount = 2 * kFramesPerFence;

// One shared-memory segment the server can read frames from.
struct Segment {
    xcb_shm_seg_t id = 0;
    std::uint8_t* memory = nullptr;
    // The number of the first fence sent (or still to be sent) after the
    // segment's last frame: once it is answered, the server has read that
    // frame. None before the first frame.
    std::optional<std::uint64_t> fence;
};

// A request made only for its answer, numbered in the order sent.
struct Fence {
    unsigned int sequence = 0;
    std::uint64_t number = 0;
};

}  // namespace

struct X11FramePresenter::State {
    xcb_connection_t* connection = nullptr;
    bool usable = false;

    // The window frames go to, with its graphics context and depth.
    WId window = 0;
    xcb_gcontext_t gc = 0;
    std::uint8_t depth = 0;
    // The events the toolkit takes from the window, and whether its expose
    // events are off until the next frame.
    std::uint32_t eventMask = 0;
    bool exposuresHeld = false;

    // Segments the size of the image, used in turn.
    int width = 0;
    int height = 0;
    std::array<Segment, kSegmentCount> segments;
    std::size_t next = 0;

    // Fences sent and not yet seen answered, oldest first; the number of the
    // last one answered; frames put since the last fence.
    std::deque<Fence> fences;
    std::uint64_t fencesSent = 0;
    std::uint64_t fencesAnswered = 0;
    int framesSinceFence = 0;

    // Takes the answers that have come, without waiting. Answers come in
    // the order of the requests.
    void collectAnswers() {
        while (!fences.empty()) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(connection, fences.front().sequence, &reply, &error) == 0) {
                return;
            }
            std::free(reply);
            std::free(error);
            fencesAnswered = fences.front().number;
            fences.pop_front();
        }
    }

    // Whether the server has read the segment's last frame.
    bool isFree(const Segment& segment) {
        if (!segment.fence) {
            return true;
        }
        if (*segment.fence > fencesSent) {
            return false;  // no fence after its last frame yet
        }
        collectAnswers();
        return *segment.fence <= fencesAnswered;
    }

    // A request whose answer marks every frame put so far as read.
    void sendFence() {
        fences.push_back({xcb_get_input_focus(connection).sequence, ++fencesSent});
        framesSinceFence = 0;
    }

    void releaseSegments() {
        for (const Fence& fence : fences) {
            xcb_discard_reply(connection, fence.sequence);
        }
        fences.clear();
        fencesAnswered = fencesSent;
        framesSinceFence = 0;
        for (Segment& segment : segments) {
            segment.fence.reset();
            if (segment.memory != nullptr) {
                // The server detaches after every request before this one,
                // frames included, and the memory lives until both let go.
                xcb_shm_detach(connection, segment.id);
                shmdt(segment.memory);
                segment.memory = nullptr;
            }
        }
        width = 0;
        height = 0;
    }

    bool makeSegments(int newWidth, int newHeight) {
        releaseSegments();
        const auto bytes =
            static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight) * 4;
        for (Segment& segment : segments) {
            const int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (shmId < 0) {
                releaseSegments();
                return false;
            }
            void* memory = shmat(shmId, nullptr, 0);
            if (memory == reinterpret_cast<void*>(-1)) {
                shmctl(shmId, IPC_RMID, nullptr);
                releaseSegments();
                return false;
            }
            segment.id = xcb_generate_id(connection);
            const xcb_void_cookie_t attached = xcb_shm_attach_checked(
                connection, segment.id, static_cast<std::uint32_t>(shmId), 0);
            // Once, when the image size changes: the server must have taken
            // the segment before it is marked for removal.
            xcb_generic_error_t* error = xcb_request_check(connection, attached);
            shmctl(shmId, IPC_RMID, nullptr);
            if (error != nullptr) {
                std::free(error);
                shmdt(memory);
                releaseSegments();
                return false;
            }
            segment.memory = static_cast<std::uint8_t*>(memory);
        }
        width = newWidth;
        height = newHeight;
        return true;
    }

    bool useWindow(WId id) {
        if (id == window && gc != 0) {
            return depth == 24 || depth == 32;
        }
        releaseExposures();
        if (gc != 0) {
            xcb_free_gc(connection, gc);
            gc = 0;
        }
        window = id;
        // Once per window: its depth decides whether our pixels suit it.
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
            connection, xcb_get_geometry(connection, static_cast<xcb_drawable_t>(id)), nullptr);
        if (geometry == nullptr) {
            depth = 0;
            return false;
        }
        depth = geometry->depth;
        std::free(geometry);
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(id)),
            nullptr);
        eventMask = attributes != nullptr ? attributes->your_event_mask : 0;
        std::free(attributes);
        gc = xcb_generate_id(connection);
        const std::uint32_t noExposures = 0;
        xcb_create_gc(connection, gc, static_cast<xcb_drawable_t>(id), XCB_GC_GRAPHICS_EXPOSURES,
                      &noExposures);
        return depth == 24 || depth == 32;
    }

    void setEventMask(std::uint32_t mask) {
        xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window),
                                     XCB_CW_EVENT_MASK, &mask);
    }

    // Gives the window its expose events back, after the frame that filled
    // what its new shape uncovered.
    void releaseExposures() {
        if (exposuresHeld) {
            exposuresHeld = false;
            setEventMask(eventMask);
        }
    }
};

X11FramePresenter::X11FramePresenter() : state_(std::make_unique<State>()) {
    state_->connection = qtConnection();
    if (state_->connection == nullptr) {
        return;
    }
    const xcb_query_extension_reply_t* shm =
        xcb_get_extension_data(state_->connection, &xcb_shm_id);
    state_->usable = shm != nullptr && shm->present;
}

X11FramePresenter::~X11FramePresenter() {
    if (state_->connection == nullptr) {
        return;
    }
    state_->releaseSegments();
    if (state_->gc != 0) {
        xcb_free_gc(state_->connection, state_->gc);
    }
    xcb_flush(state_->connection);
}

void X11FramePresenter::reshapeBeforeNextFrame(WId window) {
    State& s = *state_;
    if (!s.usable || window == 0 || !s.useWindow(window) ||
        (s.eventMask & XCB_EVENT_MASK_EXPOSURE) == 0) {
        return;
    }
    // Requests run in order: the shape that follows uncovers parts without
    // an expose event, and the frame after it fills them.
    s.setEventMask(s.eventMask & ~static_cast<std::uint32_t>(XCB_EVENT_MASK_EXPOSURE));
    s.exposuresHeld = true;
}

bool X11FramePresenter::present(WId window, const QImage& image, const QRect& area,
                                const QPoint& origin) {
    State& s = *state_;
    // Whatever becomes of this frame, the window gets its expose events
    // back after it: a declined frame is painted by the caller.
    struct Release {
        State& state;
        ~Release() {
            if (state.exposuresHeld) {
                state.releaseExposures();
                xcb_flush(state.connection);
            }
        }
    } release{s};
    if (!s.usable || window == 0 || image.format() != QImage::Format_ARGB32_Premultiplied) {
        return false;
    }
    const QRect source = area.intersected(image.rect());
    if (source.isEmpty()) {
        return true;
    }
    if (!s.useWindow(window)) {
        return false;
    }
    if ((image.width() != s.width || image.height() != s.height) &&
        !s.makeSegments(image.width(), image.height())) {
        s.usable = false;  // no shared memory here: Qt's own way from now on
        return false;
    }
    Segment* segment = nullptr;
    for (std::size_t tried = 0; tried < s.segments.size() && segment == nullptr; ++tried) {
        Segment& candidate = s.segments[(s.next + tried) % s.segments.size()];
        if (s.isFree(candidate)) {
            segment = &candidate;
            s.next = (s.next + tried + 1) % s.segments.size();
        }
    }
    if (segment == nullptr) {
        // The server is behind, or the last frames before a pause have no
        // answer coming yet: ask for one, and let Qt paint this frame.
        if (s.framesSinceFence > 0) {
            s.sendFence();
            xcb_flush(s.connection);
        }
        return false;
    }

    // The changed rows, into the segment at the same place as in the image.
    const auto rowBytes = static_cast<std::size_t>(s.width) * 4;
    const auto areaBytes = static_cast<std::size_t>(source.width()) * 4;
    for (int y = source.top(); y <= source.bottom(); ++y) {
        std::memcpy(segment->memory + static_cast<std::size_t>(y) * rowBytes +
                        static_cast<std::size_t>(source.left()) * 4,
                    image.constScanLine(y) + static_cast<std::size_t>(source.left()) * 4,
                    areaBytes);
    }
    // Only the part just copied is put: the rest of the segment may be older.
    xcb_shm_put_image(
        s.connection, static_cast<xcb_drawable_t>(window), s.gc,
        static_cast<std::uint16_t>(s.width), static_cast<std::uint16_t>(s.height),
        static_cast<std::uint16_t>(source.left()), static_cast<std::uint16_t>(source.top()),
        static_cast<std::uint16_t>(source.width()), static_cast<std::uint16_t>(source.height()),
        static_cast<std::int16_t>(origin.x() + source.left()),
        static_cast<std::int16_t>(origin.y() + source.top()), s.depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
        segment->id, 0);
    s.releaseExposures();
    segment->fence = s.fencesSent + 1;  // the next fence
    if (++s.framesSinceFence >= kFramesPerFence) {
        s.sendFence();
    }
    xcb_flush(s.connection);
    ++presented_;
    return true;
}

}  // namespace murmel
