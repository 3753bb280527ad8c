/*
 * Each tick restarts the clock and keeps the largest time beyond 10 ms: a 250 ms gap counts as
 * 240.
 */
#include "EventLoopLatency.h"

namespace {

constexpr int kTickMs = 10;

}  // namespace

EventLoopLatency::EventLoopLatency() {
    ticks_.setTimerType(Qt::PreciseTimer);
    ticks_.setInterval(kTickMs);
    QObject::connect(&ticks_, &QTimer::timeout, [this] { worst_ = qMax(worst_, sinceLast_.restart() - kTickMs); });
    sinceLast_.start();
    ticks_.start();
}
