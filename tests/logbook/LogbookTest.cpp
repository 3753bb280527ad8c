/*
 * Sets up the logger from real log4cplus property files, traces through it and checks what comes
 * out. The fixture gives each test a scratch directory, and the tests follow one order: configure,
 * trace, flush, then read the output back. The flush is needed because a separate writer puts the
 * lines out after the trace call has returned. The two tests at the end replace the log file by a
 * pipe nobody reads, to stall that writer and see who has to wait for it.
 */
#include "Logbook.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sends the "unit" module's lines, as "LEVEL text", to a plain file.
std::string propertiesText(const std::string& threshold, const fs::path& logFile) {
    // Threshold and appender share one line, such as "log4cplus.logger.unit=INFO, out". The
    // pattern has no time or thread in it, so tests can compare whole lines.
    return "log4cplus.logger.unit=" + threshold +
           ", out\n"
           "log4cplus.appender.out=log4cplus::FileAppender\n"
           "log4cplus.appender.out.File=" +
           logFile.string() +
           "\n"
           "log4cplus.appender.out.layout=log4cplus::PatternLayout\n"
           "log4cplus.appender.out.layout.ConversionPattern=%p %m%n\n";
}

// A scratch directory for properties and log files.
class LogbookTest : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test programs that run side by side out of each
        // other's files.
        dir_ = fs::temp_directory_path() / ("logbook-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string writeProperties(const std::string& threshold) {
        // One file per threshold: the same file and module again keep the
        // running set-up.
        const auto properties = dir_ / ("log-" + threshold + ".properties");
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // its path is handed to the logger.
        std::ofstream(properties) << propertiesText(threshold, logFile());
        return properties.string();
    }

    // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for that,
    // as the pipe tests do with ASSERT_NO_FATAL_FAILURE.
    void configure(const std::string& threshold) {
        ASSERT_EQ(0, logModuleInitByConfigFile(writeProperties(threshold).c_str(), "unit"));
    }

    fs::path logFile() const { return dir_ / "out.log"; }

    // Sends the module's lines into a pipe that nobody reads yet, so that
    // the writer stalls once the pipe is full; reader is the reading end.
    void logIntoUnreadPipe(int& reader) {
        const auto pipePath = dir_ / "stalled.pipe";
        ASSERT_EQ(0, mkfifo(pipePath.c_str(), 0600));
        // Opened before the logger is set up, because opening a pipe for writing blocks until it
        // has a reader. O_NONBLOCK lets this open return without a writer, and later makes read
        // return when the pipe is empty. The caller closes the descriptor.
        reader = open(pipePath.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        const auto properties = dir_ / "pipe.properties";
        std::ofstream(properties) << propertiesText("INFO", pipePath);
        ASSERT_EQ(0, logModuleInitByConfigFile(properties.c_str(), "unit"));
    }

    std::vector<std::string> loggedLines() const {
        // Without the flush, lines still queued for the writer would be missing from the file.
        logFlush();
        std::ifstream in(logFile());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path dir_;
};

TEST_F(LogbookTest, LevelsAreMappedAndFilteredByTheProperties) {
    struct Case {
        const char* threshold;
        std::vector<std::string> expected;
    };
    // Levels 1 and 2 both come out as ERROR, and 3 to 6 as WARN, INFO, DEBUG and TRACE. A
    // threshold of WARN thus lets three of the six calls through.
    const Case cases[] = {
        {"INFO", {"ERROR one", "ERROR two", "WARN three", "INFO four"}},
        {"WARN", {"ERROR one", "ERROR two", "WARN three"}},
        {"TRACE", {"ERROR one", "ERROR two", "WARN three", "INFO four", "DEBUG five", "TRACE six"}},
    };
    const char* words[] = {"one", "two", "three", "four", "five", "six"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        // Removed before the next set-up opens it, so that lines of the previous threshold cannot
        // count for this one.
        fs::remove(logFile());
        configure(c.threshold);
        for (int level = 1; level <= 6; ++level)
            trace(level, "%s", words[level - 1]);
        EXPECT_EQ(c.expected, loggedLines());
    }
}

TEST_F(LogbookTest, PointerConversionPrintsLikePercentP) {
    configure("TRACE");
    int object = 0;
    char expected[128];
    // The expected text comes from the C library's own %p, as the look of a pointer, and of a null
    // one above all, differs between platforms. The escaped %%@ must stay a literal "%@", the
    // width 5 must survive, and the final 7 shows that the arguments stay in step.
    std::snprintf(expected, sizeof expected, "INFO at %p, literal %%@, %5p|%d", static_cast<void*>(&object),
                  static_cast<void*>(nullptr), 7);
    trace(4, "at %@, literal %%@, %5@|%d", static_cast<void*>(&object), static_cast<void*>(nullptr), 7);
    EXPECT_EQ(std::vector<std::string>{expected}, loggedLines());
}

TEST_F(LogbookTest, LongLineIsCutAndTheNextLineIsIntact) {
    configure("INFO");
    const std::string huge(20000, 'x');
    trace(4, "%s", huge.c_str());
    trace(4, "after\n");
    const auto lines = loggedLines();
    ASSERT_EQ(2u, lines.size());
    // 4095 characters of the message are kept, not counting the "INFO " that the layout puts in
    // front. The cut line must still end in a line feed, or "after" would run into it.
    EXPECT_EQ("INFO " + std::string(4095, 'x'), lines[0]);
    EXPECT_EQ("INFO after", lines[1]);  // the format's own line feed is not doubled
}

TEST_F(LogbookTest, ManyThreadsTraceAtOnceWithoutLosingOrMixingLines) {
    configure("INFO");
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int n = 0; n < kLines; ++n)
                trace(4, "thread %d line %d", t, n);
        });
    for (auto& thread : threads)
        thread.join();

    // Holds the number expected next from each thread. With the total of 8 * 500 = 4000 lines,
    // this catches a line that is lost, repeated or out of order, while lines of different threads
    // may interleave freely.
    std::vector<int> nextLine(kThreads, 0);
    const auto lines = loggedLines();
    ASSERT_EQ(static_cast<size_t>(kThreads * kLines), lines.size());
    for (const auto& line : lines) {
        // A line mixed from two threads would not yield both numbers, or would give a thread or
        // count that does not fit.
        int t = -1, n = -1;
        ASSERT_EQ(2, std::sscanf(line.c_str(), "INFO thread %d line %d", &t, &n)) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(nextLine[t]++, n) << "lines of one thread stay in order";
    }
}

TEST_F(LogbookTest, MediaLibraryEntryPrefixesTheSource) {
    configure("TRACE");
    char first[] = "frame 12 encoded";
    char second[] = "100% done, %s is not a format";
    // The text is data and not a format, so its percent signs must come out untouched.
    trace_fun(5, "encoder", first);
    // Level 99 counts as TRACE, and a null source drops the "name: " prefix. The call after it has
    // no text and must write nothing: three calls, two lines.
    trace_fun(99, nullptr, second);
    trace_fun(2, "capture", nullptr);
    EXPECT_EQ((std::vector<std::string>{"DEBUG encoder: frame 12 encoded", "TRACE 100% done, %s is not a format"}),
              loggedLines());
}

// Below 1 counts as ERROR and above 6 as TRACE, so a wild level still gives a line and is not
// dropped.
TEST_F(LogbookTest, LevelsOutsideTheScaleCountAsItsEnds) {
    configure("TRACE");
    trace(0, "zero");
    trace(-3, "negative");
    trace(7, "seven");
    EXPECT_EQ((std::vector<std::string>{"ERROR zero", "ERROR negative", "TRACE seven"}), loggedLines());
}

TEST_F(LogbookTest, TheSameNameInAnotherDirectoryIsAnotherConfiguration) {
    const auto first = dir_ / "a";
    const auto second = dir_ / "b";
    fs::create_directories(first);
    fs::create_directories(second);
    // The log paths inside the files are absolute, so only the name of the properties file depends
    // on the current directory.
    for (const auto& dir : {first, second})
        std::ofstream(dir / "log.properties") << propertiesText("INFO", dir / "out.log");
    const auto previous = fs::current_path();
    for (const auto& dir : {first, second}) {
        fs::current_path(dir);
        // The argument is the same text both times. If it were taken for a repeated set-up, the
        // line "INFO b" would land in a/out.log and the file in b would stay without it.
        ASSERT_EQ(0, logModuleInitByConfigFile("log.properties", "unit"));
        trace(4, "%s", dir.filename().c_str());
    }
    fs::current_path(previous);
    logFlush();
    for (const auto& dir : {first, second}) {
        std::ifstream in(dir / "out.log");
        std::string line;
        std::getline(in, line);
        EXPECT_EQ("INFO " + dir.filename().string(), line);
    }
}

TEST_F(LogbookTest, RepeatedInitialisationKeepsOneSetOfAppenders) {
    const auto properties = writeProperties("INFO");
    ASSERT_EQ(0, logModuleInitByConfigFile(properties.c_str(), "unit"));
    trace(4, "before");
    // Must succeed and change nothing: a second set of appenders would write "after" twice, and a
    // file started afresh would lose "before".
    ASSERT_EQ(0, logModuleInitByConfigFile(properties.c_str(), "unit"));
    trace(4, "after");
    EXPECT_EQ((std::vector<std::string>{"INFO before", "INFO after"}), loggedLines());
}

TEST_F(LogbookTest, WithoutAFileErrorsAndWarningsGoToStderr) {
    testing::internal::CaptureStderr();
    // The set-up reports the missing file with -1, yet tracing goes on: errors and warnings reach
    // stderr, and the levels below them are left out.
    EXPECT_EQ(-1, logModuleInitByConfigFile((dir_ / "missing.properties").c_str(), "unit"));
    trace(2, "disk %s", "failed");
    trace(3, "redundant");
    trace(4, "milestone");
    trace(5, "detail");
    // Has to come before the capture ends, or a line still on its way would be missed.
    logFlush();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("ERROR unit: disk failed")) << err;
    // The level is padded to five characters, hence the two spaces after WARN.
    EXPECT_NE(std::string::npos, err.find("WARN  unit: redundant")) << err;
    EXPECT_EQ(std::string::npos, err.find("milestone")) << err;
    EXPECT_EQ(std::string::npos, err.find("detail")) << err;
}

TEST_F(LogbookTest, SampleConfigurationWritesInfoAndAboveToTheRollingFile) {
    const auto previous = fs::current_path();
    // The sample's log turns up in the current directory, so the test moves to the scratch
    // directory before the set-up opens it.
    fs::current_path(dir_);
    ASSERT_EQ(0, logModuleInitByConfigFile(SAMPLE_LOG_PROPERTIES, "tavi_cm"));
    trace(2, "sample failure");
    trace(4, "sample milestone");
    trace(5, "sample detail");
    logFlush();
    std::ifstream in(dir_ / "tavi_cm.log");
    std::stringstream content;
    content << in.rdbuf();
    fs::current_path(previous);
    EXPECT_NE(std::string::npos, content.str().find("ERROR sample failure")) << content.str();
    EXPECT_NE(std::string::npos, content.str().find("INFO  sample milestone")) << content.str();
    EXPECT_EQ(std::string::npos, content.str().find("sample detail")) << content.str();
}

// The log names receivers and addresses: only its owner may read it, even
// when the program runs under a lax umask.
TEST_F(LogbookTest, LogFilesAreTheOwnersAlone) {
    // Under this umask a file created with the usual 0666 would be 0644, so the expected 0600 has
    // to come from the logger. The umask belongs to the whole process and is put back once the
    // file is open.
    const mode_t previous = umask(022);
    configure("INFO");
    umask(previous);
    trace(4, "a milestone");
    logFlush();
    EXPECT_EQ(fs::status(logFile()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LogbookTest, AStalledWriterHoldsUpOnlyTheReconfiguringCall) {
    // The writer stalls on the full pipe with lines still queued.
    int reader = -1;
    ASSERT_NO_FATAL_FAILURE(logIntoUnreadPipe(reader));
    const std::string padding(150, '.');
    const int pipeSize = fcntl(reader, F_GETPIPE_SZ);
    ASSERT_GT(pipeSize, 0);
    // Four times what the pipe holds: with 65536 bytes that is 1747 lines of more than 150 bytes
    // each.
    for (int n = 0; n < 4 * pipeSize / 150; ++n)
        trace(4, "before %d %s", n, padding.c_str());
    // Full: no room left for another whole line.
    int queuedInPipe = 0;
    // Close to full is enough, as a blocked line may leave some room unused: with a pipe of 65536
    // bytes and a PIPE_BUF of 4096, 61440 count as full. The loop gives up after about ten
    // seconds.
    for (int i = 0; i < 1000 && queuedInPipe < pipeSize - PIPE_BUF; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ioctl(reader, FIONREAD, &queuedInPipe);
    }
    EXPECT_GE(queuedInPipe, pipeSize - PIPE_BUF) << "the writer never filled the pipe";

    // A new configuration has to wait for those lines; the other threads'
    // traces must not.
    auto reconfigured = std::async(
        std::launch::async, [this] { return logModuleInitByConfigFile(writeProperties("INFO").c_str(), "unit"); });
    // A moment for the call to get under way; if it has not, the trace below
    // proves less, but nothing here fails wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto traced = std::async(std::launch::async, [] { return trace(4, "while reconfiguring"); });
    // The time limit turns a blocked trace into a failed check, and the test can still go on to
    // drain the pipe and free the writer.
    const bool tracedInTime = traced.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(tracedInTime) << "a trace waited for the stalled writer";
    EXPECT_NE(std::future_status::ready, reconfigured.wait_for(std::chrono::seconds(0)))
        << "configured before the old lines were written";

    // Reading the pipe frees the writer; the old lines went to the pipe, the
    // new one goes to the new set-up.
    std::string text;
    // Goes on draining until the reconfiguring call returns, since one emptying may not be enough
    // for all the queued lines. The inner loop ends when the pipe is empty for the moment.
    while (reconfigured.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        char chunk[65536];
        for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(got));
    }
    // Not before the call has returned: writing to a pipe without a reader raises SIGPIPE.
    close(reader);
    EXPECT_EQ(0, reconfigured.get());
    EXPECT_EQ(0, traced.get());
    EXPECT_EQ(std::string::npos, text.find("while reconfiguring"));
    EXPECT_EQ((std::vector<std::string>{"INFO while reconfiguring"}), loggedLines());
}

TEST_F(LogbookTest, AStalledWriterNeverHoldsUpTheCallerAndDropsAreReported) {
    // The pipe is read only once all lines are traced: the writer stalls on
    // the full pipe, the callers must not.
    int reader = -1;
    ASSERT_NO_FATAL_FAILURE(logIntoUnreadPipe(reader));

    // At more than 150 bytes a line this comes to over 4.5 MB, far beyond what the pipe takes.
    constexpr int kLines = 30000;
    const std::string padding(150, '.');
    const auto started = std::chrono::steady_clock::now();
    for (int n = 0; n < kLines; ++n)
        trace(4, "line %d %s", n, padding.c_str());
    // Measures the callers alone, as nothing has been read from the pipe yet.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    // Now read everything; the writer catches up and reports what it dropped.
    std::string text;
    int written = 0;
    unsigned long dropped = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dropped == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{reader, POLLIN, 0};
        // Waits at most 100 ms, so the deadline is looked at even when nothing arrives.
        poll(&p, 1, 100);
        char chunk[65536];
        for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(got));
        // Takes whole lines only; the rest of a line cut by the read stays in text until the next
        // chunk completes it.
        for (std::size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
            const std::string line = text.substr(0, end);
            // A find at position 0 is a test for the prefix. Another line changes dropped only if
            // it has the form of the report.
            if (line.rfind("INFO line ", 0) == 0)
                ++written;
            else
                std::sscanf(line.c_str(), "WARN logbook: %lu lines dropped", &dropped);
        }
    }
    close(reader);
    EXPECT_GT(dropped, 0u);
    // Reading stops soon after the first report, so the sum comes out only if that report covers
    // all the drops.
    EXPECT_EQ(static_cast<unsigned long>(kLines), written + dropped) << "each line written or counted";
}

}  // namespace
