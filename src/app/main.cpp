// Composition root: builds the Linux platform objects and hands them to the
// controller, then runs the event loop.
#include <QApplication>
#include <QTimer>

#include "app/AppDelegate.h"
#include "platform/qt/QtRunLoop.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Murmel");
    QApplication::setQuitOnLastWindowClosed(false);

    murmel::QtRunLoop runLoop;
    murmel::SystemClock clock;
    murmel::AppDelegate delegate(murmel::Platform{runLoop, clock});
    QTimer::singleShot(0, [&delegate] { delegate.applicationDidFinishLaunching(); });
    QApplication::exec();
    return 0;
}
