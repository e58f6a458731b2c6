#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/OverlaySurface.h"

struct wl_surface;
struct wl_buffer;
struct zwlr_layer_surface_v1;

namespace murmel {

class WaylandConnection;

// An overlay panel as a layer-shell surface on the overlay layer of the
// output the compositor chooses: anchored to the corner of the screen nearest
// to it, at the distance from that corner its geometry gives; no keyboard
// focus ever, and an empty input region, so that clicks reach the window
// below. Frames are copied, with the opacity applied, into one of two shared
// memory buffers; a buffer is written again only after the compositor has
// released it. With both still held, the newest frame waits for the next
// release. Main thread.
class WaylandOverlaySurface final : public OverlaySurface {
public:
    // `name` is the layer surface's namespace, as compositor rules see it.
    WaylandOverlaySurface(std::shared_ptr<WaylandConnection> connection, std::string name);
    ~WaylandOverlaySurface() override;
    WaylandOverlaySurface(const WaylandOverlaySurface&) = delete;
    WaylandOverlaySurface& operator=(const WaylandOverlaySurface&) = delete;

    bool present(WId window, const QImage& image, const QRect& area, const QPoint& origin) override;
    std::optional<bool> surfaceVisible() const override { return shown_; }
    void setGeometry(const QRect& geometry) override;
    void show() override;
    void hide() override;
    bool isShown() const override { return shown_; }
    void setOpacity(double opacity) override;

    // Frames handed to the compositor so far, and frames replaced by a newer
    // one before they could be sent: for benchmarks and diagnostics.
    std::uint64_t framesSent() const { return framesSent_; }
    std::uint64_t framesMerged() const { return framesMerged_; }

private:
    struct Buffer;

    void createSurface();
    void destroySurface();
    void applyPlacement();
    void send();
    Buffer* freeBuffer();
    void retireBuffers();
    static void configure(void* data, zwlr_layer_surface_v1* layerSurface, std::uint32_t serial,
                          std::uint32_t width, std::uint32_t height);
    static void closed(void* data, zwlr_layer_surface_v1* layerSurface);
    static void released(void* data, wl_buffer* buffer);

    std::shared_ptr<WaylandConnection> connection_;
    std::string name_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layerSurface_ = nullptr;
    bool configured_ = false;
    bool shown_ = false;
    QRect geometry_;
    double opacity_ = 1;
    // The latest frame as given, without the opacity, and what changed in it
    // since the last frame sent.
    QImage content_;
    QRegion damage_;
    bool framePending_ = false;
    int bufferScale_ = 1;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::uint64_t framesSent_ = 0;
    std::uint64_t framesMerged_ = 0;
};

}  // namespace murmel
