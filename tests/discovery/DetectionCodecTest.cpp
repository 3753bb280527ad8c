/*
 * Checks the byte layout of the discovery request and of the reply that a device sends back. The
 * reply() helper builds a blank reply with a valid head, and each test then writes the fields it
 * is about at their fixed offsets and decodes the result. The decoder gets the sequence number of
 * the current sweep and the sender's address along with the bytes. The sequence is little-endian,
 * while the port, version parts and mask are big-endian.
 */
#include "DetectionCodec.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> reply(std::size_t size, uint32_t sequence) {
    std::vector<uint8_t> bytes(size, 0);
    const uint8_t head[] = {0xAB, 0xCD, 0xEF, 0x01, 0xEE, 0xEE, 0xEE, 0xEE};
    std::memcpy(bytes.data(), head, sizeof head);
    // Lowest byte first, at offsets 8 to 11: sequence 7 becomes 07 00 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[8 + i] = static_cast<uint8_t>(sequence >> (8 * i));
    return bytes;
}

uint32_t address(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    // Left in network byte order, as inet_pton stores it.
    return a.s_addr;
}

TEST(DetectionCodec, RequestIsEightyBytesWithLittleEndianMagicAndSequence) {
    const auto request = DetectionCodec::encodeRequest(0x01020304);
    std::vector<uint8_t> expected(80, 0);
    const uint8_t head[] = {0xFF, 0xFE, 0xFD, 0xFC, 0, 0, 0, 0, 0x04, 0x03, 0x02, 0x01};
    std::memcpy(expected.data(), head, sizeof head);
    EXPECT_EQ(expected, std::vector<uint8_t>(request.begin(), request.end()));
}

TEST(DetectionCodec, ReplyFieldsWithTheirByteOrders) {
    auto bytes = reply(384, 7);
    std::strcpy(reinterpret_cast<char*>(&bytes[12]), "SN-0042");
    std::strcpy(reinterpret_cast<char*>(&bytes[76]), "\xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4");  // 会议室
    // Big-endian from offset 372: port 0x1F90 = 8080, major 2, minor 5, build 0x012C = 300, then
    // the mask in four bytes.
    const uint8_t tail[] = {0x1F, 0x90, 0x00, 0x02, 0x00, 0x05, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x01};
    std::memcpy(&bytes[372], tail, sizeof tail);

    const auto info = DetectionCodec::decodeReply(bytes.data(), bytes.size(), 7, address("192.0.2.11"));
    ASSERT_TRUE(info);
    EXPECT_STREQ("SN-0042", info->serial);
    // The address comes from the sender argument, as no bytes were written for it in the reply.
    EXPECT_STREQ("192.0.2.11", info->ip);
    EXPECT_EQ(8080, info->port);
    EXPECT_STREQ("\xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4", info->name);
    EXPECT_EQ(0x0205012Cu, info->version);  // major 2, minor 5, build 300
    EXPECT_EQ(1u, info->mask);
}

TEST(DetectionCodec, OnlyTheLengthsFrom380To384AreRepliesAndOnly384CarriesTheMask) {
    struct Case {
        std::size_t size;
        bool accepted;
        uint32_t mask;
    };
    // The mask takes bytes 380 to 383, so a reply needs all 384 bytes to carry it. At 383 it would
    // be incomplete, and the reply is accepted with mask 0.
    const Case cases[] = {{379, false, 0}, {380, true, 0}, {383, true, 0}, {384, true, 0x01020304}, {385, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto bytes = reply(c.size, 1);
        // Also fills the 385-byte case, which must still be refused for its length alone.
        if (bytes.size() >= 384)
            std::memcpy(&bytes[380], "\x01\x02\x03\x04", 4);
        const auto info = DetectionCodec::decodeReply(bytes.data(), bytes.size(), 1, address("192.0.2.11"));
        ASSERT_EQ(c.accepted, info.has_value());
        if (info) {
            EXPECT_EQ(c.mask, info->mask);
        }
    }
}

TEST(DetectionCodec, WrongMagicOrAnotherSweepIsDropped) {
    auto wrongMagic = reply(384, 3);
    // Changes the last of the four magic bytes and leaves the sequence right, so only the magic
    // can cause the refusal.
    wrongMagic[3] = 0x02;
    EXPECT_FALSE(DetectionCodec::decodeReply(wrongMagic.data(), wrongMagic.size(), 3, 0));
    // A correct reply to sweep 2 that arrives while sweep 3 is running.
    const auto stale = reply(384, 2);
    EXPECT_FALSE(DetectionCodec::decodeReply(stale.data(), stale.size(), 3, 0));
}

TEST(DetectionCodec, VersionPacksMajorMinorBuild) {
    struct Case {
        uint16_t major, minor, build;
        uint32_t version;
    };
    // Major and minor keep only their low byte: major 0x0102 counts as 0x02, so with minor 3 and
    // build 7 the version is 0x02030007.
    const Case cases[] = {
        {1, 2, 3, 0x01020003}, {255, 255, 65535, 0xFFFFFFFF}, {0, 0, 0, 0}, {0x0102, 0x03, 7, 0x02030007}};
    for (const auto& c : cases) {
        auto bytes = reply(380, 0);
        const uint8_t v[] = {uint8_t(c.major >> 8), uint8_t(c.major),      uint8_t(c.minor >> 8),
                             uint8_t(c.minor),      uint8_t(c.build >> 8), uint8_t(c.build)};
        // Starts at 374, behind the two port bytes.
        std::memcpy(&bytes[374], v, sizeof v);
        const auto info = DetectionCodec::decodeReply(bytes.data(), bytes.size(), 0, 0);
        ASSERT_TRUE(info);
        EXPECT_EQ(c.version, info->version) << c.major << "." << c.minor << "." << c.build;
    }
}

TEST(DetectionCodec, ALongNameIsCutToTheRecordAtACharacterBoundary) {
    auto bytes = reply(380, 0);
    // The record holds 37 bytes of name plus the terminator. 35 letters and the 3-byte character
    // make 38, so the whole character goes and 35 bytes stay.
    const std::string name = std::string(35, 'a') +
                             "\xE4\xBC\x9A"
                             "b";  // a 3-byte letter across the end
    std::memcpy(&bytes[76], name.data(), name.size());
    const auto info = DetectionCodec::decodeReply(bytes.data(), bytes.size(), 0, 0);
    ASSERT_TRUE(info);
    EXPECT_EQ(std::string(35, 'a'), info->name);
}

TEST(DetectionCodec, AnUnterminatedTextStopsAtItsField) {
    auto bytes = reply(380, 0);
    std::memset(&bytes[12], 'S', 64);   // serial without terminator
    // The fields touch: the serial takes bytes 12 to 75 and the name 76 to 371. A decoder that
    // searched for a terminator past the field would run from the serial into the name.
    std::memset(&bytes[76], 'N', 296);  // name without terminator
    const auto info = DetectionCodec::decodeReply(bytes.data(), bytes.size(), 0, 0);
    ASSERT_TRUE(info);
    // The 64-byte serial loses its last byte to the terminator; the name is cut to the 37 bytes of
    // the record.
    EXPECT_EQ(std::string(63, 'S'), info->serial);
    EXPECT_EQ(std::string(37, 'N'), info->name);
}

}  // namespace
