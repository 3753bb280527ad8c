// Texts cut to the fixed-size fields of records and buffers without splitting
// a UTF-8 character: a character that does not fit whole is left out whole.
#pragma once

#include <cstddef>
#include <string_view>

class Utf8Text {
public:
    // The length of the longest start of text that fits in limit bytes and
    // ends at a character boundary.
    static std::size_t fittingLength(std::string_view text, std::size_t limit);

    // Copies as much of text as fits into field together with its
    // terminator and zero-fills the rest.
    static void copyToField(char* field, std::size_t fieldSize, std::string_view text);

    template <std::size_t N>
    static void copyToField(char (&field)[N], std::string_view text) {
        copyToField(field, N, text);
    }
};
