/*
 * Checks the encoder preset table in both directions, number to name and name to number, and the
 * fallback for values outside it.
 */
#include "EncoderPreset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EncoderPreset, NamesAndNumbersGoBothWays) {
    const char* names[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                           "medium",    "slow",      "slower",   "veryslow", "placebo"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(i, EncoderPreset::number(names[i]));
        EXPECT_TRUE(EncoderPreset::isKnown(i));
        EXPECT_STREQ(names[i], EncoderPreset::name(i));
    }
}

TEST(EncoderPreset, WhatTheTableDoesNotHoldStandsForFast) {
    // "Medium" and "fast " show that case and trailing blanks count in the comparison.
    for (const char* name : {"Medium", "", "fast ", "insane"})
        EXPECT_EQ(EncoderPreset::kFallback, EncoderPreset::number(name)) << name;
    // -1 and 10 are the nearest numbers outside the valid range 0 to 9.
    for (int number : {-1, 10, 1000}) {
        EXPECT_FALSE(EncoderPreset::isKnown(number));
        EXPECT_STREQ("fast", EncoderPreset::name(number)) << number;
    }
}

}  // namespace
