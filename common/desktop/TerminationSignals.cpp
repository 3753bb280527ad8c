/*
 * Carries a signal from the handler into the event loop through a non-blocking pipe: the handler
 * writes one byte, the notifier wakes on the other end, and onSignalled emits quitRequested. The
 * pipe is file-wide, because a signal handler gets no object, so only one instance may exist at a
 * time.
 */
#include "TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QDebug>
#include <QSocketNotifier>

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write to a pipe; the event loop reads the other end.
int pipeFds[2] = {-1, -1};

void onTerminationSignal(int signo) {
    const char byte = static_cast<char>(signo);
    ssize_t written = write(pipeFds[1], &byte, 1);
    (void)written;  // a full pipe already holds a pending quit
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qDebug() << "termination signals: no pipe, signals keep their default action";
        return;
    }
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::onSignalled);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signo : kSignals)
        sigaction(signo, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // The handlers go first: a signal arriving after the pipe is closed would otherwise write to a
    // descriptor that is gone or reused.
    for (int signo : kSignals)
        signal(signo, SIG_DFL);
    delete notifier_;
    for (int& fd : pipeFds) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void TerminationSignals::onSignalled() {
    char drained[16];
    // Empties the pipe, so several signals queued together make one quit; at the end read fails
    // with EAGAIN instead of blocking.
    while (read(pipeFds[0], drained, sizeof drained) > 0) {
    }
    qDebug() << "termination signal: quitting";
    emit quitRequested();
}
