// A window that gets a 10 × 10 pixel square 30 times a second and draws
// nothing else: the pace of an idle orb (a Qt timer, the event loop and one
// shared-memory put to the X server per frame) without any drawing. What it
// costs is the part of the idle orb's cost that no change to the drawing can
// remove on this machine. Prints "ready" after its first frame is put.
// Run by OrbCpuBenchmark.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/x11/X11FramePresenter.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);

    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::X11BypassWindowManagerHint | Qt::Tool);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setGeometry(20, 20, 170, 170);
    window.show();

    murmel::X11FramePresenter presenter;
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QRect square(80, 80, 10, 10);

    // As the orb's animation timer at rest: two ticks of 1/60 s.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1000 / 30);
    bool ready = false;
    int frame = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++frame;
        const std::uint32_t colour = frame % 2 == 0 ? 0xFF40A0FFu : 0xFF2080E0u;
        for (int y = square.top(); y <= square.bottom(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            std::fill(row + square.left(), row + square.right() + 1, colour);
        }
        if (!window.windowHandle() || !window.windowHandle()->isExposed()) {
            return;
        }
        if (presenter.present(window.winId(), image, square, QPoint()) && !ready) {
            ready = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    timer.start();
    return app.exec();
}
