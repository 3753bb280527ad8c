/*
 * Checks that the address parser takes four plain decimal parts and refuses other spellings, such
 * as leading zeros, hex or blanks.
 */
#include "Ipv4Address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Ipv4Address, OnlyPlainDottedDecimalIsAnAddress) {
    // The first part lands in the highest byte: 192, 0, 2, 11 become C0, 00, 02, 0B.
    EXPECT_EQ(Ipv4Address::parse("192.0.2.11"), 0xC000020Bu);
    EXPECT_EQ(Ipv4Address::parse("0.0.0.0"), 0u);
    EXPECT_EQ(Ipv4Address::parse("255.255.255.255"), 0xFFFFFFFFu);

    const std::string withNul(
        "192.0.2.1\0"
        "1",
        11);
    for (const std::string& text :
         {std::string(), std::string("1.2.3"), std::string("1.2.3.4.5"), std::string("256.1.1.1"),
          std::string("192.0.2.031"), std::string("010.1.1.1"), std::string("10.1"), std::string("0x7f.0.0.1"),
          std::string(" 192.0.2.11"), std::string("192.0.2.11 "), std::string("192.0.2.11x"),
          std::string("host.example"), std::string("1..2.3"), std::string("::1"), std::string("1.2.3.4444"),
          std::string("192.000.002.011"), withNul}) {
        EXPECT_FALSE(Ipv4Address::parse(text)) << text;
        EXPECT_FALSE(Ipv4Address::isValid(text)) << text;
    }
}

}  // namespace
