#include "CrashDumpWriter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>

#include "SafeFileWriter.h"

// Everything the handler touches is prepared here: a signal handler may only
// make async-signal-safe calls, so no allocation, no stdio and no locale.
namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;

char dumpPath[PATH_MAX];
// A stack of its own, so that a stack overflow can still be reported.
char alternateStack[64 * 1024];
char copyBuffer[4096];

void writeNumber(SafeFileWriter& report, uintmax_t value, unsigned base = 10) {
    char digits[32];
    size_t at = sizeof digits;
    do {
        digits[--at] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && at > 0);
    report.write(digits + at, sizeof digits - at);
}

void writeFile(SafeFileWriter& report, const char* source) {
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    ssize_t n;
    while ((n = read(in, copyBuffer, sizeof copyBuffer)) > 0)
        report.write(copyBuffer, static_cast<size_t>(n));
    close(in);
}

bool resolvePath(const char* path) {
    if (path[0] == '/') {
        if (strlen(path) >= sizeof dumpPath)
            return false;
        strcpy(dumpPath, path);
        return true;
    }
    if (!getcwd(dumpPath, sizeof dumpPath))
        return false;
    size_t used = strlen(dumpPath);
    if (used + 1 + strlen(path) >= sizeof dumpPath)
        return false;
    dumpPath[used] = '/';
    strcpy(dumpPath + used + 1, path);
    return true;
}

void writeSigned(SafeFileWriter& report, intmax_t value) {
    if (value < 0)
        report.write("-");
    writeNumber(report, value < 0 ? 0 - static_cast<uintmax_t>(value) : static_cast<uintmax_t>(value));
}

void writeReport(SafeFileWriter& report, int signo, const siginfo_t* info) {
    const char* name = sigabbrev_np(signo);
    report.write("TaviClient crash report\nsignal: ");
    writeSigned(report, signo);
    report.write(" (SIG");
    report.write(name ? name : "?");
    report.write(")\ncode: ");
    writeSigned(report, info->si_code);
    // A positive code is the kernel's report of a fault; otherwise the
    // signal was sent, and the union holds the sender instead.
    if (info->si_code > 0) {
        report.write("\nfault address: 0x");
        writeNumber(report, reinterpret_cast<uintptr_t>(info->si_addr), 16);
    } else {
        report.write("\nsent by pid: ");
        writeSigned(report, info->si_pid);
    }
    report.write("\npid: ");
    writeSigned(report, getpid());
    report.write("\n\nbacktrace:\n");
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, report.fd());
    report.write("\nmaps:\n");
    writeFile(report, "/proc/self/maps");
}

void onFatalSignal(int signo, siginfo_t* info, void* /*context*/) {
    int savedErrno = errno;
    // Replaces an older report only once this one is complete: on a full
    // disk the older one is better than half of this.
    SafeFileWriter report;
    if (report.open(dumpPath)) {
        writeReport(report, signo, info);
        report.commit();
    }
    errno = savedErrno;
    raise(signo);
}

}  // namespace

bool CrashDumpWriter::install(const char* path) {
    if (!resolvePath(path))
        return false;

    // backtrace() loads its unwinder on first use, which allocates: do it now.
    void* warmUp[1];
    backtrace(warmUp, 1);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    // SA_RESETHAND restores the default action before the handler runs, so the
    // re-raised signal (or a second fault inside the handler) ends the process.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signo : kFatalSignals) {
        if (sigaction(signo, &action, nullptr) != 0)
            return false;
    }
    return true;
}
