/*
 * Runs callbacks from Qt's event loop: post() queues a single call, while after() and every()
 * share startTimer(). The timer's slot holds the TaskToken only weakly and skips the work once it
 * is gone or cancelled. The QCoreApplication must exist before construction.
 */
#include "platform/qt/QtRunLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace murmel {

QtRunLoop::QtRunLoop() {
    // Queued calls run in their receiver's thread, so this brings posted work to the application's
    // thread.
    context_.moveToThread(QCoreApplication::instance()->thread());
}

QtRunLoop::~QtRunLoop() = default;

void QtRunLoop::post(std::function<void()> work) {
    QMetaObject::invokeMethod(
        &context_,
        [work = std::move(work)] {
            if (work) {
                work();
            }
        },
        Qt::QueuedConnection);
}

TaskHandle QtRunLoop::after(Seconds delay, std::function<void()> work) {
    return startTimer(delay, false, std::move(work));
}

TaskHandle QtRunLoop::every(Seconds interval, std::function<void()> work) {
    return startTimer(interval, true, std::move(work));
}

TaskHandle QtRunLoop::startTimer(Seconds interval, bool repeating, std::function<void()> work) {
    auto token = std::make_shared<TaskToken>();
    // The timer belongs to the context object (Qt parent ownership); the token
    // stops and releases it when the work is cancelled.
    auto* timer = new QTimer(&context_);
    timer->setSingleShot(!repeating);
    timer->setTimerType(Qt::PreciseTimer);
    // Negative delays count as 0; 0.0126 s becomes 13 ms.
    auto milliseconds = static_cast<int>(std::lround(std::max(0.0, interval.count()) * 1000.0));
    timer->setInterval(milliseconds);
    QPointer<QTimer> guard(timer);
    std::weak_ptr<TaskToken> weakToken = token;
    QObject::connect(timer, &QTimer::timeout, timer,
                     [weakToken, repeating, guard, work = std::move(work)] {
                         auto token = weakToken.lock();
                         if (!token || token->cancelled) {
                             return;
                         }
                         if (!repeating) {
                             // Cleared before the work runs, as a fired one-shot has no timer left
                             // to stop.
                             token->onCancel = nullptr;
                             if (guard) {
                                 guard->deleteLater();
                             }
                         }
                         work();
                     });
    // The QPointer turns null when the timer is destroyed, so cancelling later touches nothing.
    token->onCancel = [guard] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
    timer->start();
    return TaskHandle(token);
}

}  // namespace murmel
