// One trace line, formatted printf-style into a fixed buffer.
// Formatted on the tracing thread, before the line is queued.
#pragma once

#include <cstdarg>
#include <cstddef>

class TraceLine {
public:
    // Bytes of text a line keeps; a longer line is cut to this length.
    static constexpr std::size_t kMaxText = 4095;

    // Formats like vsnprintf, with %@ taken as a pointer (printed as %p).
    void format(const char* format, va_list args);
    // "source: text", or just the text when source is null or empty.
    void compose(const char* source, const char* text);

    const char* text() const { return buffer_; }

private:
    void finish(int wanted);

    char buffer_[kMaxText + 1] = {};
};
