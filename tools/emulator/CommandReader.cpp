/*
 * Collects bytes from standard input in pending_ whenever the notifier reports some, and emits
 * each complete line that is not blank; an unfinished line waits for the next read.
 */
#include "CommandReader.h"

#include <QSocketNotifier>
#include <cerrno>
#include <unistd.h>

namespace {
constexpr int kMaxLine = 4096;
}

CommandReader::CommandReader(QObject* parent)
    : QObject(parent), notifier_(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this)) {
    connect(notifier_, &QSocketNotifier::activated, this, &CommandReader::readAvailable);
}

void CommandReader::readAvailable() {
    char buffer[4096];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        // At the end of input the descriptor stays readable, so an enabled notifier would fire
        // without pause.
        notifier_->setEnabled(false);
        return;
    }
    pending_.append(buffer, static_cast<int>(count));
    int end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        // Decoding waits for the whole line, so a UTF-8 character split between two reads stays
        // intact.
        const QString line = QString::fromUtf8(pending_.left(end)).trimmed();
        pending_.remove(0, end + 1);
        if (!line.isEmpty())
            emit lineReceived(line);
    }
    // A runaway line without an end is no command; forget it.
    if (pending_.size() > kMaxLine)
        pending_.clear();
}
