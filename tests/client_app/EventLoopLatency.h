// How long the GUI thread's event loop keeps a timer waiting: a 10 ms timer
// whose largest lateness is the longest the window could not answer.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

class EventLoopLatency {
public:
    EventLoopLatency();

    // The longest gap between two ticks beyond the timer's interval, in ms.
    qint64 worstMs() const { return worst_; }

    // A window that kept every gap below this was never held up by the
    // engine's waits (3 s to connect, 10 s for an answer), while a loaded
    // machine's scheduling, which can stall a thread for a tenth of a second
    // and more, stays well below it.
    static constexpr qint64 kAnsweringMs = 1000;

private:
    QTimer ticks_;
    QElapsedTimer sinceLast_;
    qint64 worst_ = 0;
};
