#include "Utf8Text.h"

#include <cstring>

namespace {

// A character is at most four bytes: the lead byte and three continuations.
constexpr std::size_t kMaxContinuationBytes = 3;

bool isContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::size_t Utf8Text::fittingLength(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text.size();
    // The byte just past the limit starts the first character left out,
    // unless it continues one that began within the limit.
    for (std::size_t back = 0; back <= kMaxContinuationBytes && back <= limit; ++back) {
        if (!isContinuation(text[limit - back]))
            return limit - back;
    }
    return limit;  // not UTF-8 there: cut at the byte
}

void Utf8Text::copyToField(char* field, std::size_t fieldSize, std::string_view text) {
    if (fieldSize == 0)
        return;
    const std::size_t length = fittingLength(text, fieldSize - 1);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, fieldSize - length);
}
