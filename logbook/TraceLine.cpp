#include "TraceLine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Characters that may stand between '%' and the conversion letter.
bool isConversionModifier(char c) { return std::strchr("-+ #0123456789.*'hlLqjzt", c) != nullptr; }

// The format with every %@ conversion rewritten as %p; "%%" stays literal.
std::string withPointerConversions(const char* format) {
    std::string out(format);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '%')
            continue;
        std::size_t j = i + 1;
        while (j < out.size() && isConversionModifier(out[j]))
            ++j;
        if (j < out.size() && out[j] == '@')
            out[j] = 'p';
        i = j;  // also steps over the second '%' of "%%"
    }
    return out;
}

}  // namespace

void TraceLine::format(const char* format, va_list args) {
    if (std::strchr(format, '@') == nullptr) {
        finish(std::vsnprintf(buffer_, sizeof buffer_, format, args));
        return;
    }
    const std::string rewritten = withPointerConversions(format);
    finish(std::vsnprintf(buffer_, sizeof buffer_, rewritten.c_str(), args));
}

void TraceLine::compose(const char* source, const char* text) {
    if (source != nullptr && *source != '\0')
        finish(std::snprintf(buffer_, sizeof buffer_, "%s: %s", source, text));
    else
        finish(std::snprintf(buffer_, sizeof buffer_, "%s", text));
}

void TraceLine::finish(int wanted) {
    if (wanted < 0) {  // an encoding error leaves the buffer unspecified
        buffer_[0] = '\0';
        return;
    }
    // The layout ends every line itself; a format's own line feed would leave
    // an empty line behind.
    std::size_t length = std::min(static_cast<std::size_t>(wanted), kMaxText);
    while (length > 0 && (buffer_[length - 1] == '\n' || buffer_[length - 1] == '\r'))
        buffer_[--length] = '\0';
}
