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

private:
    QTimer ticks_;
    QElapsedTimer sinceLast_;
    qint64 worst_ = 0;
};
