#pragma once

#include <QRect>
#include <memory>
#include <vector>

#include "platform/Geometry.h"
#include "platform/Screens.h"

class QObject;
class QScreen;

namespace murmel {

// Desktop coordinates have their origin at the bottom left of the primary
// screen and y growing upwards; Qt's virtual desktop has y growing downwards
// from the top. x is the same in both. These two convert between them, the
// one place where that happens; both read the primary screen as it is now.
Rect desktopRectFromQt(const QRect& rect);
QRect qtRectFromDesktop(const Rect& rect);

// The screens as Qt knows them: the primary screen first (it holds the
// panels a Linux desktop puts where the menu bar would be), then the others in
// Qt's order. Reports additions, removals, a new primary screen and every
// change of a screen's geometry or available area, each burst of Qt signals
// once. Main thread; needs a QGuiApplication.
class QtScreens final : public Screens {
public:
    QtScreens();
    ~QtScreens() override;
    QtScreens(const QtScreens&) = delete;
    QtScreens& operator=(const QtScreens&) = delete;

    std::vector<Screen> screens() const override;

private:
    void watch(QScreen* screen);
    void changed();

    std::unique_ptr<QObject> context_;
    bool changePending_ = false;
};

}  // namespace murmel
