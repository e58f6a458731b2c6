/*
 * Shows a panel's picture on a layer-shell surface above the other windows, without taking input.
 * present patches the picture into content_ and adds the changed part to damage_; send copies
 * content_ into a shared memory buffer and commits it. Nothing can be sent before the compositor's
 * first configure, so what arrives earlier stays in content_ and damage_. At most two buffers of
 * the current size exist; when both are busy, framePending_ makes the next release send the latest
 * picture. Hiding destroys the surface but keeps content_, from which the next show starts.
 */
#include "platform/wayland/WaylandOverlaySurface.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstring>

#include <wayland-client.h>
#include "log/Log.h"
#include "platform/wayland/LayerShellProtocol.h"
#include "platform/wayland/WaylandConnection.h"

namespace murmel {

// One shared memory buffer of premultiplied ARGB pixels, the layout of
// QImage::Format_ARGB32_Premultiplied.
struct WaylandOverlaySurface::Buffer {
    // A plain back pointer for the release event; the owner holds the buffer in buffers_ and so
    // outlives it.
    WaylandOverlaySurface* owner = nullptr;
    wl_buffer* buffer = nullptr;
    // MAP_FAILED rather than null marks "not mapped", since that is what mmap returns on failure;
    // the destructor relies on it.
    void* pixels = MAP_FAILED;
    std::size_t size = 0;
    QSize pixelSize;
    int stride = 0;
    bool busy = false;     // held by the compositor until it releases it
    bool retired = false;  // of an old size or surface: goes on release

    ~Buffer() {
        if (buffer != nullptr) {
            wl_buffer_destroy(buffer);
        }
        if (pixels != MAP_FAILED) {
            munmap(pixels, size);
        }
    }
};

namespace {

// Writes `source` into `target` (same size, 32 bits a pixel) with every
// premultiplied channel scaled by `opacity`.
void copyWithOpacity(const QImage& source, std::uint8_t* target, int targetStride, double opacity) {
    const int rowBytes = source.width() * 4;
    if (opacity >= 1) {
        for (int y = 0; y < source.height(); ++y) {
            std::memcpy(target + static_cast<std::ptrdiff_t>(y) * targetStride,
                        source.constScanLine(y), static_cast<std::size_t>(rowBytes));
        }
        return;
    }
    // Opacity as a fixed-point factor from 0 to 256, so that 0.5 becomes 128 and dividing by 256
    // is a shift. It must not exceed 256, or the paired channels below would run into each other.
    const auto factor = static_cast<std::uint32_t>(std::lround(std::max(0.0, opacity) * 256));
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(source.constScanLine(y));
        auto* out = reinterpret_cast<std::uint32_t*>(target +
                                                     static_cast<std::ptrdiff_t>(y) * targetStride);
        for (int x = 0; x < source.width(); ++x) {
            const std::uint32_t pixel = in[x];
            // Two channels at a time: 0x00AA00GG and 0x00RR00BB.
            const std::uint32_t ag = (((pixel >> 8) & 0x00ff00ffU) * factor) & 0xff00ff00U;
            // Alpha and green were shifted down before the multiplication and so end up in place;
            // red and blue are shifted down after it. With factor 128, 0x80402010 gives 0x40001000
            // and 0x00200008, together 0x40201008: every channel halved, alpha included, as
            // premultiplied pixels need.
            const std::uint32_t rb = ((pixel & 0x00ff00ffU) * factor >> 8) & 0x00ff00ffU;
            out[x] = ag | rb;
        }
    }
}

}  // namespace

WaylandOverlaySurface::WaylandOverlaySurface(std::shared_ptr<WaylandConnection> connection,
                                             std::string name)
    : connection_(std::move(connection)), name_(std::move(name)) {}

// destroySurface leaves the buffers the compositor still holds. Clearing the list destroys those
// too, so that no release event can reach this object once it is gone.
WaylandOverlaySurface::~WaylandOverlaySurface() {
    destroySurface();
    buffers_.clear();
    connection_->flush();
}

// Copies the part `area` of `image` into content_, shifted by `origin`, which must not be negative
// as it is an offset into the rows. An image of 100 by 40 at origin (4, 6) makes a content of 104
// by 46 with a transparent margin at the left and top. The result is true even when the frame has
// to wait.
bool WaylandOverlaySurface::present(WId, const QImage& image, const QRect& area,
                                    const QPoint& origin) {
    const QSize size(origin.x() + image.width(), origin.y() + image.height());
    // A new size starts from a transparent picture: what lies outside `area` stays empty until a
    // later call covers it.
    if (content_.size() != size) {
        content_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        content_.fill(Qt::transparent);
        damage_ = QRegion(content_.rect());
    }
    content_.setDevicePixelRatio(image.devicePixelRatio());
    // Keeps the copy within the image. An empty result skips the loop and adds no damage.
    const QRect copied = area.intersected(image.rect());
    for (int y = copied.top(); y <= copied.bottom(); ++y) {
        std::memcpy(content_.scanLine(origin.y() + y) + (origin.x() + copied.left()) * 4,
                    image.constScanLine(y) + copied.left() * 4,
                    static_cast<std::size_t>(copied.width()) * 4);
    }
    damage_ += copied.translated(origin);
    send();
    return true;
}

void WaylandOverlaySurface::setGeometry(const QRect& geometry) {
    if (geometry == geometry_) {
        return;
    }
    geometry_ = geometry;
    // Without a surface the geometry is only remembered, and createSurface applies it. With one,
    // the commit makes the new placement take effect; it attaches no buffer, so the picture stays.
    if (layerSurface_ != nullptr) {
        applyPlacement();
        wl_surface_commit(surface_);
    }
}

void WaylandOverlaySurface::show() {
    // Both are tested because closed() drops the surface but leaves shown_ set; calling show again
    // must then make a new one.
    if (shown_ && layerSurface_ != nullptr) {
        return;
    }
    shown_ = true;
    createSurface();
}

void WaylandOverlaySurface::hide() {
    shown_ = false;
    destroySurface();
}

void WaylandOverlaySurface::setOpacity(double opacity) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == opacity_) {
        return;
    }
    opacity_ = opacity;
    // The opacity is multiplied into the pixels, so a change of it alters the whole picture.
    damage_ = QRegion(content_.rect());
    send();
}

void WaylandOverlaySurface::createSurface() {
    const WaylandGlobals& globals = connection_->globals();
    if (connection_->isBroken() || globals.compositor == nullptr || globals.shm == nullptr ||
        globals.layerShell == nullptr) {
        return;
    }
    destroySurface();
    surface_ = wl_compositor_create_surface(globals.compositor);
    // No input at all: every click goes to the window below.
    wl_region* nothing = wl_compositor_create_region(globals.compositor);
    wl_surface_set_input_region(surface_, nothing);
    wl_region_destroy(nothing);
    // No output is named, which leaves the choice to the compositor.
    layerSurface_ = zwlr_layer_shell_v1_get_layer_surface(
        globals.layerShell, surface_, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, name_.c_str());
    // Static because libwayland keeps the pointer to the listener and does not copy it. It is
    // added before the first commit, so the configure that answers it is not missed.
    static const zwlr_layer_surface_v1_listener listener = {&WaylandOverlaySurface::configure,
                                                            &WaylandOverlaySurface::closed};
    zwlr_layer_surface_v1_add_listener(layerSurface_, &listener, this);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layerSurface_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    // Placed within the area other layer surfaces (panels, bars) leave free,
    // as the X11 placement keeps to the visible area.
    zwlr_layer_surface_v1_set_exclusive_zone(layerSurface_, 0);
    applyPlacement();
    // The first commit carries no buffer: the compositor answers with the
    // configuration the first frame waits for.
    wl_surface_commit(surface_);
    // A new surface starts at scale 1. With a 2 left over from the last one, send would see no
    // change and never set the scale on this one.
    bufferScale_ = 1;
    damage_ = QRegion(content_.rect());
    connection_->flush();
}

void WaylandOverlaySurface::destroySurface() {
    // The layer surface gives the wl_surface its role and has to be destroyed before it.
    if (layerSurface_ != nullptr) {
        zwlr_layer_surface_v1_destroy(layerSurface_);
        layerSurface_ = nullptr;
    }
    if (surface_ != nullptr) {
        wl_surface_destroy(surface_);
        surface_ = nullptr;
    }
    configured_ = false;
    framePending_ = false;
    // The compositor lets go of the buffers the surface held; a release that
    // never comes must not keep the next surface waiting.
    retireBuffers();
}

// Only queues the placement; the caller's commit puts it into force. On an output of 1920 by 1080
// at (0, 0), a panel of 300 by 100 at (1600, 40) is anchored right with margin 20 and top with
// margin 40.
void WaylandOverlaySurface::applyPlacement() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect output =
        screen != nullptr ? screen->geometry() : QRect(QPoint(0, 0), geometry_.size());
    const QRect& frame = geometry_;
    // Anchored to the nearer edge on each axis, with the distance to it kept,
    // so that the panel stays in its corner when the output's size changes.
    std::uint32_t anchor = 0;
    int top = 0, right = 0, bottom = 0, left = 0;
    if (frame.center().x() >= output.center().x()) {
        anchor |= ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
        // Added up from position and width, as QRect::right() is one less than the true edge.
        right = (output.x() + output.width()) - (frame.x() + frame.width());
    } else {
        anchor |= ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT;
        left = frame.x() - output.x();
    }
    if (frame.center().y() >= output.center().y()) {
        anchor |= ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
        bottom = (output.y() + output.height()) - (frame.y() + frame.height());
    } else {
        anchor |= ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP;
        top = frame.y() - output.y();
    }
    zwlr_layer_surface_v1_set_anchor(layerSurface_, anchor);
    zwlr_layer_surface_v1_set_margin(layerSurface_, top, right, bottom, left);
    // At least 1 each way: the protocol takes 0 as "stretch between the anchors" and refuses it on
    // an axis anchored at one edge only.
    zwlr_layer_surface_v1_set_size(layerSurface_,
                                   static_cast<std::uint32_t>(std::max(1, frame.width())),
                                   static_cast<std::uint32_t>(std::max(1, frame.height())));
}

void WaylandOverlaySurface::send() {
    // Leaving here keeps damage_, so a later call still sends what changed. Attaching a buffer
    // before the first configure would be a protocol error.
    if (!configured_ || layerSurface_ == nullptr || content_.isNull() || damage_.isEmpty() ||
        connection_->isBroken()) {
        return;
    }
    Buffer* buffer = freeBuffer();
    if (buffer == nullptr) {
        // Both buffers are with the compositor: this frame goes out with the
        // next release, merged with any that follow until then.
        if (framePending_) {
            ++framesMerged_;
        }
        framePending_ = true;
        return;
    }
    framePending_ = false;
    // Copies the whole picture, not just the damage: the buffer may hold an older frame, or
    // nothing yet, and would show it outside the damaged part.
    copyWithOpacity(content_, static_cast<std::uint8_t*>(buffer->pixels), buffer->stride, opacity_);
    // Integral pixel ratios only: the compositor scales buffers by whole
    // numbers.
    const int scale = std::max(1, static_cast<int>(std::lround(content_.devicePixelRatio())));
    // A ratio of 1.25 is sent as 1 and one of 1.5 as 2. The scale lasts on the surface, so only a
    // change is sent.
    if (scale != bufferScale_) {
        bufferScale_ = scale;
        wl_surface_set_buffer_scale(surface_, scale);
    }
    wl_surface_attach(surface_, buffer->buffer, 0, 0);
    const bool bufferDamage = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >=
                              WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
    for (const QRect& rect : damage_) {
        if (bufferDamage) {
            wl_surface_damage_buffer(surface_, rect.x(), rect.y(), rect.width(), rect.height());
        } else {
            // Older compositors take the damage in surface coordinates.
            const QRect area(rect.x() / scale, rect.y() / scale,
                             (rect.width() + scale - 1) / scale + 1,
                             (rect.height() + scale - 1) / scale + 1);
            // The origin rounds down, so the size gets one unit more to reach the far edge. At
            // scale 2, x 3 and width 5 become x 1 and width 4, which covers pixels 2 to 9.
            wl_surface_damage(surface_, area.x(), area.y(), area.width(), area.height());
        }
    }
    wl_surface_commit(surface_);
    buffer->busy = true;
    damage_ = QRegion();
    ++framesSent_;
}

// Gives an idle buffer of the current size or makes one; null when two are already busy or memory
// cannot be had. Buffers of another size are retired on the way and never used again, even if that
// size returns.
WaylandOverlaySurface::Buffer* WaylandOverlaySurface::freeBuffer() {
    const QSize size = content_.size();
    int current = 0;
    for (auto& buffer : buffers_) {
        if (buffer->retired) {
            continue;
        }
        if (buffer->pixelSize != size) {
            buffer->retired = true;
            continue;
        }
        ++current;
        if (!buffer->busy) {
            return buffer.get();
        }
    }
    // Done after the loop, since erasing inside it would upset the iteration. Retired buffers
    // still busy are left for released().
    std::erase_if(buffers_, [](const auto& buffer) { return buffer->retired && !buffer->busy; });
    if (current >= 2) {
        return nullptr;
    }
    auto buffer = std::make_unique<Buffer>();
    buffer->owner = this;
    buffer->pixelSize = size;
    buffer->stride = size.width() * 4;
    buffer->size =
        static_cast<std::size_t>(buffer->stride) * static_cast<std::size_t>(size.height());
    const int fd = memfd_create("murmel-overlay", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(buffer->size)) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        Log::error("overlay: no shared memory for a frame");
        return nullptr;
    }
    buffer->pixels = mmap(nullptr, buffer->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (buffer->pixels == MAP_FAILED) {
        close(fd);
        Log::error("overlay: no shared memory for a frame");
        return nullptr;
    }
    wl_shm_pool* pool =
        wl_shm_create_pool(connection_->globals().shm, fd, static_cast<std::int32_t>(buffer->size));
    buffer->buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), buffer->stride,
                                               WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive and libwayland has duplicated the descriptor for
    // the request, so neither is needed here any longer; the mapping also outlasts the descriptor.
    wl_shm_pool_destroy(pool);
    close(fd);
    static const wl_buffer_listener listener = {&WaylandOverlaySurface::released};
    // The listener gets the Buffer's address, which stays the same when the unique_ptr moves into
    // buffers_.
    wl_buffer_add_listener(buffer->buffer, &listener, buffer.get());
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

// Frees the idle buffers at once and marks the busy ones, which no longer count towards the limit
// of two and go when they are released.
void WaylandOverlaySurface::retireBuffers() {
    for (auto& buffer : buffers_) {
        buffer->retired = true;
    }
    std::erase_if(buffers_, [](const auto& buffer) { return !buffer->busy; });
}

// The size the compositor proposes is ignored, as applyPlacement has set a fixed one. The
// acknowledgement must come before the commit in send.
void WaylandOverlaySurface::configure(void* data, zwlr_layer_surface_v1* layerSurface,
                                      std::uint32_t serial, std::uint32_t, std::uint32_t) {
    auto* self = static_cast<WaylandOverlaySurface*>(data);
    zwlr_layer_surface_v1_ack_configure(layerSurface, serial);
    const bool first = !self->configured_;
    self->configured_ = true;
    if (first) {
        self->damage_ = QRegion(self->content_.rect());
    }
    self->send();
}

void WaylandOverlaySurface::closed(void* data, zwlr_layer_surface_v1*) {
    // The compositor took the surface away (its output went): made anew the
    // next time the panel is shown.
    auto* self = static_cast<WaylandOverlaySurface*>(data);
    self->destroySurface();
}

void WaylandOverlaySurface::released(void* data, wl_buffer*) {
    auto* buffer = static_cast<Buffer*>(data);
    WaylandOverlaySurface* self = buffer->owner;
    buffer->busy = false;
    if (buffer->retired) {
        // This deletes the Buffer and with it the wl_buffer whose event is being handled, so
        // `buffer` must not be touched afterwards.
        std::erase_if(self->buffers_, [buffer](const auto& held) { return held.get() == buffer; });
        return;
    }
    // The buffer just freed takes the waiting frame, drawn from content_ as it is now rather than
    // as it was when the frame was held back.
    if (self->framePending_) {
        self->send();
    }
}

}  // namespace murmel
