/*
 * Defines the trace function that the code under test calls, formats each line and appends it to
 * one list shared by the whole program. Lines arrive from IO threads while the test thread
 * searches, so each access to the list takes the lock. Tests clear the list first, then use
 * count(), find() or waitFor() on parts of the text.
 */
#include "TraceRecorder.h"

#include "Logbook.h"

#include <cstdarg>
#include <cstdio>
#include <thread>

namespace cmtest {

TraceRecorder& TraceRecorder::instance() {
    static TraceRecorder recorder;
    return recorder;
}

void TraceRecorder::record(int level, const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    recorded.push_back(TraceLine{level, text});
}

void TraceRecorder::mark(const std::string& text) { record(0, text); }

void TraceRecorder::clear() {
    std::lock_guard<std::mutex> guard(lock);
    recorded.clear();
}

std::vector<TraceLine> TraceRecorder::lines() const {
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
}

int TraceRecorder::count(const std::string& part) const {
    std::lock_guard<std::mutex> guard(lock);
    int found = 0;
    for (const TraceLine& line : recorded)
        found += line.text.find(part) != std::string::npos;
    return found;
}

int TraceRecorder::find(const std::string& part, int from) const {
    std::lock_guard<std::mutex> guard(lock);
    // Passing an earlier hit's index plus one as from finds the next matching line, which lets a
    // test check an order.
    for (std::size_t i = from; i < recorded.size(); ++i)
        if (recorded[i].text.find(part) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

bool TraceRecorder::waitFor(const std::string& part, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looks before it checks the deadline, so a line already recorded succeeds even with a zero
    // time-out. count() releases the lock before the sleep, so other threads can record meanwhile.
    while (count(part) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void TraceRecorder::print() const {
    // Works on the copy from lines(), so the lock is not held during the output.
    for (const TraceLine& line : lines())
        std::fprintf(stderr, "  trace %d: %s\n", line.level, line.text.c_str());
}

}  // namespace cmtest

// Takes the place of the trace library's function for the code under test.
extern "C" int trace(int level, const char* format, ...) {
    if (!format)
        return -1;
    if (cmtest::TraceRecorder::instance().isSilenced())
        return 0;
    std::string printfFormat(format);
    // ACE's pointer directive %@ is unknown to vsnprintf, so it becomes %p, which takes the same
    // argument.
    for (std::size_t at = printfFormat.find("%@"); at != std::string::npos; at = printfFormat.find("%@", at))
        printfFormat.replace(at, 2, "%p");
    char text[4096];
    va_list arguments;
    va_start(arguments, format);
    // Cuts a line at 4095 characters plus the terminator.
    std::vsnprintf(text, sizeof text, printfFormat.c_str(), arguments);
    va_end(arguments);
    cmtest::TraceRecorder::instance().record(level, text);
    return 0;
}
