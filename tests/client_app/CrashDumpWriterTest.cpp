// Real fatal signals in forked children: each one must leave a report and
// still end the child by that signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CrashDumpWriter.h"
#include "SafeFileWriter.h"

namespace {

namespace fs = std::filesystem;

struct Fault {
    const char* name;
    int signo;
    void (*trigger)();
    const char* expectedLine;  // besides the signal line, or null
};

volatile int* volatile nullPointer = nullptr;
volatile int zero = 0;
volatile int seven = 7;

void writeThroughNull() { *nullPointer = 1; }
void divideByZero() {
    volatile int result = seven / zero;
    (void)result;
}
void executeTrap() { __builtin_trap(); }
void callAbort() { std::abort(); }
void touchPastEndOfFile() {
    // A mapping of an empty file: the first access past its end is a bus error.
    FILE* file = tmpfile();
    auto* mapped =
        static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(file), 0));
    mapped[0] = 1;
}
void sentByKill() { kill(getpid(), SIGSEGV); }

const Fault kFaults[] = {
    {"null_write", SIGSEGV, writeThroughNull, "fault address: 0x0\n"},
    {"divide_by_zero", SIGFPE, divideByZero, nullptr},
    {"trap", SIGILL, executeTrap, nullptr},
    {"abort", SIGABRT, callAbort, nullptr},
    {"bus_error", SIGBUS, touchPastEndOfFile, nullptr},
    {"kill_segv", SIGSEGV, sentByKill, "sent by pid: "},
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CrashDumpWriterTest : public testing::TestWithParam<Fault> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/crashdump.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the fault in a child that installed the writer for dumpName in dir_
    // and then moved away to another directory. Returns the wait status.
    int crashChild(const Fault& fault, const std::string& dumpName, SafeFileWriter::WriteFunction write = nullptr) {
        pid_t child = fork();
        if (child == 0) {
            SafeFileWriter::setWriteFunctionForTesting(write);
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            if (chdir(dir_.c_str()) != 0 || !CrashDumpWriter::install(dumpName.c_str()))
                _exit(100);
            if (chdir("/") != 0)
                _exit(101);
            fault.trigger();
            _exit(102);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }

    fs::path dir_;
};

TEST_P(CrashDumpWriterTest, reportsTheSignalAndLetsItEndTheProcess) {
    const Fault& fault = GetParam();
    const fs::path dump = dir_ / "TaviClient.dmp";
    std::ofstream(dump) << "an older report\n";

    int status = crashChild(fault, "TaviClient.dmp");

    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), fault.signo);
    std::string report = readFile(dump);
    EXPECT_EQ(report.find("an older report"), std::string::npos) << "old report not overwritten";
    std::string signalLine = "signal: " + std::to_string(fault.signo) + " (SIG" + sigabbrev_np(fault.signo) + ")\n";
    EXPECT_NE(report.find(signalLine), std::string::npos) << report.substr(0, 200);
    if (fault.expectedLine) {
        EXPECT_NE(report.find(fault.expectedLine), std::string::npos) << report.substr(0, 200);
    }
    // The backtrace names the binary the frames are in, and the memory map
    // lets a developer resolve them.
    size_t backtrace = report.find("\nbacktrace:\n");
    size_t maps = report.find("\nmaps:\n");
    ASSERT_NE(backtrace, std::string::npos);
    ASSERT_NE(maps, std::string::npos);
    EXPECT_NE(report.substr(backtrace, maps - backtrace).find(program_invocation_short_name), std::string::npos)
        << report.substr(backtrace, maps - backtrace);
    EXPECT_NE(report.find("[stack]", maps), std::string::npos);
}

TEST_P(CrashDumpWriterTest, crashProceedsWhenTheReportCannotBeWritten) {
    const Fault& fault = GetParam();
    int status = crashChild(fault, "missing-directory/TaviClient.dmp");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), fault.signo);
}

// A full disk: the writes of the report fail, and the older report stays.
TEST_P(CrashDumpWriterTest, aReportThatCannotBeWrittenWholeKeepsTheOlderOne) {
    const Fault& fault = GetParam();
    const fs::path dump = dir_ / "TaviClient.dmp";
    std::ofstream(dump) << "an older report\n";
    const auto diskFull = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    int status = crashChild(fault, "TaviClient.dmp", diskFull);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), fault.signo);
    EXPECT_EQ(readFile(dump), "an older report\n");
    EXPECT_FALSE(fs::exists(dir_ / "TaviClient.dmp.new"));
}

INSTANTIATE_TEST_SUITE_P(FatalSignals, CrashDumpWriterTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

TEST(CrashDumpWriterInstall, refusesAPathThatDoesNotFit) {
    std::string tooLong(5000, 'x');
    EXPECT_FALSE(CrashDumpWriter::install(tooLong.c_str()));
}

}  // namespace
