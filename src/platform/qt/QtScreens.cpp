/*
 * Converts rectangles between Qt's and the desktop's coordinates and reports changes in the screen
 * arrangement. Signals from the application and from each watched screen end in changed(), where
 * one zero-delay timer stands for a whole burst. screens() asks Qt anew on each call. Connections
 * and the pending timer hang on `context_`, so they end with it.
 */
#include "platform/qt/QtScreens.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QTimer>
#include <cmath>

namespace murmel {
namespace {

// The y of the primary screen's bottom edge in Qt's coordinates: desktop y = 0.
int flipLine() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) {
        return 0;
    }
    const QRect geometry = primary->geometry();
    // QRect::bottom() would be one less than this edge.
    return geometry.y() + geometry.height();
}

int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

Rect desktopRectFromQt(const QRect& rect) {
    // With a primary screen 1080 high at y = 0, a Qt rectangle at y = 50 with height 30 gets y =
    // 1080 - 80 = 1000, its lower edge.
    return Rect(rect.x(), flipLine() - (rect.y() + rect.height()), rect.width(), rect.height());
}

QRect qtRectFromDesktop(const Rect& rect) {
    // Round the edges, not the size, so that neighbouring rectangles stay
    // neighbours.
    const int left = rounded(rect.minX());
    // Edges 0.4 and 10.4 become 0 and 10; a neighbour from 10.4 to 20.8 becomes 10 to 21, without
    // a gap.
    const int right = rounded(rect.maxX());
    const int top = flipLine() - rounded(rect.maxY());
    const int bottom = flipLine() - rounded(rect.minY());
    return QRect(left, top, right - left, bottom - top);
}

QtScreens::QtScreens() : context_(std::make_unique<QObject>()) {
    auto* app = qGuiApp;
    QObject::connect(app, &QGuiApplication::screenAdded, context_.get(), [this](QScreen* screen) {
        watch(screen);
        changed();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, context_.get(),
                     [this](QScreen*) { changed(); });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, context_.get(),
                     [this](QScreen*) { changed(); });
    // Screens already present send no screenAdded.
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
}

QtScreens::~QtScreens() = default;

void QtScreens::watch(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, context_.get(),
                     [this](const QRect&) { changed(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, context_.get(),
                     [this](const QRect&) { changed(); });
}

void QtScreens::changed() {
    // One change of arrangement arrives as several signals: report it once,
    // when they are all in.
    if (changePending_) {
        return;
    }
    changePending_ = true;
    QTimer::singleShot(0, context_.get(), [this] {
        // Reset before the callback, so that a change made during it is reported too.
        changePending_ = false;
        if (onParametersChange) {
            onParametersChange();
        }
    });
}

std::vector<Screen> QtScreens::screens() const {
    std::vector<Screen> result;
    QScreen* primary = QGuiApplication::primaryScreen();
    auto add = [&result](const QScreen* screen) {
        result.push_back(Screen{desktopRectFromQt(screen->geometry()),
                                desktopRectFromQt(screen->availableGeometry())});
    };
    if (primary) {
        add(primary);
    }
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) {
            add(screen);
        }
    }
    return result;
}

}  // namespace murmel
