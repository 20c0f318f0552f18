/*
 * Puts the main queue on Qt's event loop: each task is posted as a queued call on the application
 * object, so it runs in a later turn of the main thread's loop. Delays and repeating intervals
 * become QTimers created on that thread, and a repeating timer shares an active flag and a guarded
 * timer pointer with the lambdas it posts, so cancelling works from any thread and even before the
 * QTimer exists.
 */
#include "platform/Dispatch/QtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace platform {
namespace {

// Rounds up to whole milliseconds and clamps to the int range: 1.2 ms gives 2, a negative delay 0.
int toMilliseconds(Duration delay) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, INT32_MAX));
}

class QtRepeatingTimer : public RepeatingTimer {
public:
    QtRepeatingTimer(Duration interval, Task tick) : tick_(std::move(tick)) {
        // The timer lives on the main thread; create and start it there.
        auto active = active_;
        auto callback = tick_;
        auto ms = toMilliseconds(interval);
        auto holder = holder_;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [active, callback, ms, holder] {
            // Cancelled before the main loop got here: no QTimer is made.
            if (!*active) {
                return;
            }
            auto* timer = new QTimer(QCoreApplication::instance());
            timer->setInterval(ms);
            // A tick that finds the flag cleared stops and deletes its own timer.
            QObject::connect(timer, &QTimer::timeout, timer, [active, callback, timer] {
                if (*active) {
                    callback();
                } else {
                    timer->stop();
                    timer->deleteLater();
                }
            });
            *holder = timer;
            timer->start();
        }, Qt::QueuedConnection);
    }

    ~QtRepeatingTimer() override { cancel(); }

    void cancel() override {
        // The exchange lets only the first cancel, the destructor's included, go on to stop the
        // timer.
        if (!active_->exchange(false)) {
            return;
        }
        auto holder = holder_;
        auto stop = [holder] {
            if (*holder) {
                (*holder)->stop();
                (*holder)->deleteLater();
                *holder = nullptr;
            }
        };
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            stop();
        } else {
            QMetaObject::invokeMethod(QCoreApplication::instance(), stop, Qt::QueuedConnection);
        }
    }

    bool isActive() const override { return *active_; }

private:
    Task tick_;
    std::shared_ptr<std::atomic<bool>> active_ = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<QPointer<QTimer>> holder_ = std::make_shared<QPointer<QTimer>>();
};

} // namespace

void QtMainQueue::async(Task task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void QtMainQueue::asyncAfter(Duration delay, Task task) {
    auto ms = toMilliseconds(delay);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [ms, task = std::move(task)]() mutable {
        // The single shot starts when the main loop handles this post, so its delay counts from
        // then.
        QTimer::singleShot(ms, QCoreApplication::instance(), std::move(task));
    }, Qt::QueuedConnection);
}

bool QtMainQueue::isCurrent() const {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::unique_ptr<RepeatingTimer> QtMainQueue::scheduleRepeating(Duration interval, Task tick) {
    return std::make_unique<QtRepeatingTimer>(interval, std::move(tick));
}

} // namespace platform
