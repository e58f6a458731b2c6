#pragma once

#include <QObject>

#include "platform/RunLoop.h"

namespace murmel {

// The main run loop on Qt's event loop: posted work becomes a queued call,
// delayed and repeating work a QTimer on the main thread. Qt timers also fire
// while a menu is open.
class QtRunLoop final : public RunLoop {
public:
    QtRunLoop();
    ~QtRunLoop() override;

    void post(std::function<void()> work) override;
    TaskHandle after(Seconds delay, std::function<void()> work) override;
    TaskHandle every(Seconds interval, std::function<void()> work) override;

private:
    TaskHandle startTimer(Seconds interval, bool repeating, std::function<void()> work);

    QObject context_;
};

}  // namespace murmel
