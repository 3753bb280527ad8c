#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Utf8Text, TextsAreCutToTheFieldAtACharacterBoundary) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string a35(35, 'a');
    const Case cases[] = {
        {std::string(37, 'n'), std::string(37, 'n')},  // fits exactly
        {std::string(60, 'n'), std::string(37, 'n')},  // plain bytes cut at the width
        {a35 + "a\xC3\xA9", a35 + "a"},                // a 2-byte letter across the end
        {a35 + "\xC3\xA9", a35 + "\xC3\xA9"},          // ends exactly on it
        {"a" + a35.substr(2) +
             "\xE4\xBC\x9A"
             "b",
         "a" + a35.substr(2) + "\xE4\xBC\x9A"},
        {a35 + "\xE4\xBC\x9A", a35},                          // a 3-byte letter across the end
        {a35.substr(1) + "\xF0\x9F\x98\x80", a35.substr(1)},  // a 4-byte letter
        {std::string(40, '\x80'), std::string(37, '\x80')},   // no UTF-8: cut at the byte
        {"", ""},
    };
    for (const auto& c : cases) {
        char field[38];
        std::memset(field, 'X', sizeof field);
        Utf8Text::copyToField(field, c.text);
        EXPECT_EQ(c.expected, std::string(field)) << c.text;
        for (std::size_t i = c.expected.size(); i < sizeof field; ++i)
            EXPECT_EQ('\0', field[i]) << "byte " << i << " of " << c.text;
    }
}

TEST(Utf8Text, AFieldWithRoomForTheTerminatorOnlyStaysEmpty) {
    char field[1] = {'X'};
    Utf8Text::copyToField(field, "\xC3\xA9");
    EXPECT_EQ('\0', field[0]);
    EXPECT_EQ(0u, Utf8Text::fittingLength("\xC3\xA9", 1));
}

}  // namespace
