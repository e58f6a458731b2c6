// Timing of one drawn orb frame in a medium (170-point) view: computing the
// frame (wobble, projection, depth bands), rasterising its lines, blurring
// the glow, composing the image, and all of it together, at 1 and 2 pixels
// per point, for an idle and a speaking orb, and the one image draw that
// shows it (onto a premultiplied ARGB surface, as a translucent window's
// backing store is). Budget per frame: 1 ms at ratio 1, 2.5 ms at ratio 2.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include <QImage>
#include <QPainter>

#include "orb/OrbRenderer.h"
#include "orb/OrbView.h"
#include "platform/Clock.h"
#include "platform/OrbCanvas.h"
#include "platform/RunLoop.h"

namespace {

using namespace murmel;
using Stopwatch = std::chrono::steady_clock;

// Runs the view's tick on demand, with a clock that moves 1/60 s per tick.
class ManualLoop final : public RunLoop, public Clock {
public:
    void post(std::function<void()> work) override { work(); }
    TaskHandle after(Seconds, std::function<void()>) override { return {}; }
    TaskHandle every(Seconds, std::function<void()> work) override {
        tick_ = std::move(work);
        return TaskHandle(std::make_shared<TaskToken>());
    }
    WallTime now() const override { return {}; }
    double monotonicSeconds() const override { return seconds_; }

    void tick() {
        seconds_ += 1.0 / 60.0;
        tick_();
    }

private:
    std::function<void()> tick_;
    double seconds_ = 0.0;
};

// Keeps the latest frame and optionally renders it.
class BenchCanvas final : public OrbCanvas {
public:
    bool canBeSeen() const override { return true; }
    OrbViewSize viewSize() const override { return {170.0, 170.0}; }
    double pixelRatio() const override { return 1.0; }
    void draw(const OrbFrame& frame) override {
        frame_ = &frame;
        ++draws;
    }
    const OrbFrame& frame() const { return *frame_; }
    int draws = 0;

private:
    const OrbFrame* frame_ = nullptr;
};

struct Figures {
    std::vector<double> micros;

    void add(Stopwatch::time_point start) {
        micros.push_back(
            std::chrono::duration<double, std::micro>(Stopwatch::now() - start).count());
    }
    double median() {
        std::sort(micros.begin(), micros.end());
        return micros[micros.size() / 2];
    }
    double minimum() {
        std::sort(micros.begin(), micros.end());
        return micros.front();
    }
    double percentile95() {
        std::sort(micros.begin(), micros.end());
        return micros[micros.size() * 95 / 100];
    }
};

void measure(const char* name, bool speaking, double ratio) {
    ManualLoop loop;
    BenchCanvas canvas;
    OrbView view(loop, loop, canvas);
    view.setDictating(speaking);
    view.voiceLevel = [speaking] { return speaking ? 0.8f : 0.0f; };
    view.startAnimating();
    for (int i = 0; i < 600; ++i) {  // settle focus and voice
        loop.tick();
    }

    const int width = static_cast<int>(std::lround(170 * ratio));
    const int height = width;
    std::vector<std::uint32_t> image(static_cast<std::size_t>(width) * height);
    OrbRenderer renderer;
    QImage surface(width, height, QImage::Format_ARGB32_Premultiplied);
    Figures compute, lines, glow, compose, whole, blit;
    constexpr int kFrames = 3000;
    for (int i = 0; i < kFrames; ++i) {
        const int before = canvas.draws;
        auto start = Stopwatch::now();
        do {
            loop.tick();  // an idle orb draws on every second tick
        } while (canvas.draws == before);
        compute.add(start);
        const OrbFrame& frame = canvas.frame();

        start = Stopwatch::now();
        renderer.rasterizeLines(frame, ratio, width, height);
        lines.add(start);
        start = Stopwatch::now();
        renderer.blurGlow(frame, ratio);
        glow.add(start);
        start = Stopwatch::now();
        renderer.compose(frame, image.data(), width);
        compose.add(start);

        start = Stopwatch::now();
        renderer.render(frame, ratio, image.data(), width, height, width);
        whole.add(start);

        const QImage shown(reinterpret_cast<const uchar*>(image.data()), width, height, width * 4,
                           QImage::Format_ARGB32_Premultiplied);
        surface.fill(Qt::transparent);
        start = Stopwatch::now();
        {
            QPainter painter(&surface);
            painter.drawImage(0, 0, shown);
        }
        blit.add(start);
    }
    std::printf(
        "%-8s ratio %.0f (%dx%d px, glow radius %4.1f pt), microseconds per frame, "
        "median / fastest:\n",
        name, ratio, width, height, canvas.frame().glow.radius);
    std::printf(
        "    frame %5.0f / %5.0f | lines %5.0f / %5.0f | glow %5.0f / %5.0f | compose %5.0f / %5.0f"
        " | render %5.0f / %5.0f (p95 %5.0f) | frame + render %5.0f / %5.0f (budget %4.0f)"
        " | image draw %4.0f / %4.0f\n",
        compute.median(), compute.minimum(), lines.median(), lines.minimum(), glow.median(),
        glow.minimum(), compose.median(), compose.minimum(), whole.median(), whole.minimum(),
        whole.percentile95(), compute.median() + whole.median(),
        compute.minimum() + whole.minimum(), ratio > 1.0 ? 2500.0 : 1000.0, blit.median(),
        blit.minimum());
}

}  // namespace

int main() {
    for (double ratio : {1.0, 2.0}) {
        measure("idle", false, ratio);
        measure("speaking", true, ratio);
    }
    return 0;
}
