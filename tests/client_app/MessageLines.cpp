/*
 * Collects Qt's log messages in one list for the whole process, locked because any thread may log.
 * The constructor empties the list and the destructor puts the earlier handler back, so only one
 * object should live at a time.
 */
#include "MessageLines.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QTest>

namespace {

// The handler is a plain function: what it records lives here.
QMutex linesLock;
QStringList recorded;
QtMessageHandler passedOn = nullptr;

}  // namespace

MessageLines::MessageLines() {
    previous_ = qInstallMessageHandler(&MessageLines::record);
    QMutexLocker lock(&linesLock);
    passedOn = previous_;
    recorded.clear();
}

MessageLines::~MessageLines() {
    qInstallMessageHandler(previous_);
    QMutexLocker lock(&linesLock);
    passedOn = nullptr;
}

void MessageLines::record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    QtMessageHandler next = nullptr;
    {
        // The lock ends before the next handler runs, so linesLock is not held during outside
        // code.
        QMutexLocker lock(&linesLock);
        recorded << text;
        next = passedOn;
    }
    if (next)
        next(type, context, text);
}

QStringList MessageLines::lines() const {
    QMutexLocker lock(&linesLock);
    return recorded;
}

void MessageLines::clear() {
    QMutexLocker lock(&linesLock);
    recorded.clear();
}

bool MessageLines::seen(const QString& text) const {
    QMutexLocker lock(&linesLock);
    for (const QString& line : recorded) {
        if (line.contains(text))
            return true;
    }
    return false;
}

bool MessageLines::waitFor(const QString& text, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // Searching comes before the deadline check: messages already recorded count, and a timeout of
    // 0 still gets one look.
    while (!seen(text)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
