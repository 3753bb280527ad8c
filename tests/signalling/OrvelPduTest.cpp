/*
 * Checks the wire format of the signalling messages without a network. Messages are encoded and
 * compared with literal bytes or with words at known offsets, then decoded again to see that the
 * fields survive. A message is a 28-byte header followed by a body, with numbers stored most
 * significant byte first, so offsets written as 28 + n mean byte n of the body. The last tests
 * feed decoders and encoders too few bytes or null pointers and check the error code.
 */
#include "OrvelPdu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using namespace cm;

namespace {

using Bytes = std::vector<uint8_t>;

// Neighbouring bytes differ, so a field read from the wrong place gives a wrong value. The count
// wraps from 255 to 0 in longer buffers.
Bytes countingBytes(size_t n, uint8_t first = 1) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

Bytes slice(const Bytes& bytes, size_t from, size_t n) { return Bytes(bytes.begin() + from, bytes.begin() + from + n); }

// True for an empty range. The range must lie inside the buffer, as nothing here checks it.
bool allBytesAre(const Bytes& bytes, size_t from, size_t n, uint8_t value) {
    for (size_t i = from; i < from + n; ++i)
        if (bytes[i] != value)
            return false;
    return true;
}

uint32_t wordAt(const Bytes& bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Gives the fields that are checked distinct values, so two swapped fields cannot pass. The opaque
// areas get running patterns, which makes a shifted copy visible.
_MediaDesp sampleMedia() {
    _MediaDesp media = clientMediaDesp();
    media.format2.mode = 2;
    media.format2.width = 1920;
    media.format2.height = 1080;
    media.format2.frameRate = 30;
    media.format2.maxBitrate = 8000;
    media.endpoint1.port = 5006;
    media.endpoint2.port = 5004;
    for (size_t i = 0; i < sizeof media.opaque1; ++i)
        media.opaque1[i] = uint8_t(i * 7);
    for (size_t i = 0; i < sizeof media.opaque2; ++i)
        media.opaque2[i] = uint8_t(200 + i);
    return media;
}

}  // namespace

TEST(OrvelPduHeader, HangupHeaderIsGolden) {
    const auto message = encodeMessage(HangupCallRqst{{{1, 5}}});
    // Spelled out byte by byte because a round trip would miss a mistake shared by encoder and
    // decoder. The order is version 1, a reserved half word, the id 0x1500B, sender type 3, three
    // reserved words and the body length 8, followed by the key {1, 5}.
    const Bytes expected = {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x50, 0x0B, 0x00, 0x00, 0x00, 0x03,
                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                            0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05};
    EXPECT_EQ(message, expected);
}

TEST(OrvelPduHeader, EncodeIgnoresCallerVersionAndSenderType) {
    PduBase header;
    header.version = 9;
    header.senderType = 9;
    header.reserved1 = 9;
    header.msgId = kModifyCallRqst;
    header.bodyLength = 1172;
    // Filled with 0xAA so that a field the encoder skipped would decode as a wrong value instead
    // of a lucky zero.
    Bytes bytes(kPduBaseSize, 0xAA);
    ASSERT_EQ(encodeBase(bytes.data(), &header), kPduOk);
    PduBase decoded;
    ASSERT_EQ(decodeBase(bytes.data(), bytes.size(), &decoded), kPduOk);
    // Version and sender type are set by the encoder and the reserved fields are zeroed, whatever
    // the caller stored. Only the id and the body length come from the caller's header.
    EXPECT_EQ(decoded.version, 1);
    EXPECT_EQ(decoded.reserved0, 0);
    EXPECT_EQ(decoded.msgId, uint32_t(kModifyCallRqst));
    EXPECT_EQ(decoded.senderType, 3u);
    // The three values joined by OR are zero only if each of them is zero.
    EXPECT_EQ(decoded.reserved1 | decoded.reserved2 | decoded.reserved3, 0u);
    EXPECT_EQ(decoded.bodyLength, 1172u);
}

TEST(OrvelPduHeader, DecodeReadsEveryField) {
    const Bytes bytes = countingBytes(kPduBaseSize);
    PduBase header;
    ASSERT_EQ(decodeBase(bytes.data(), bytes.size(), &header), kPduOk);
    // The decoder takes the header as it finds it. A version of 0x0102 is returned with kPduOk, so
    // judging the version is left to its caller.
    EXPECT_EQ(header.version, 0x0102);
    EXPECT_EQ(header.reserved0, 0x0304);
    EXPECT_EQ(header.msgId, 0x05060708u);
    EXPECT_EQ(header.senderType, 0x090A0B0Cu);
    EXPECT_EQ(header.reserved1, 0x0D0E0F10u);
    EXPECT_EQ(header.reserved2, 0x11121314u);
    EXPECT_EQ(header.reserved3, 0x15161718u);
    EXPECT_EQ(header.bodyLength, 0x191A1B1Cu);
}

TEST(OrvelPduCallBase, EncodesMostSignificantFirst) {
    Bytes bytes(kCallBaseSize);
    const CallBase call{0x01020304, 5};
    ASSERT_EQ(encodeCallBase(bytes.data(), &call), kPduOk);
    EXPECT_EQ(bytes, (Bytes{0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x05}));
}

TEST(OrvelPduCallBase, KeysOrderByLoginIdThenUnsignedCallNo) {
    EXPECT_TRUE((CallBase{1, 0xFFFFFFFF}) < (CallBase{2, 0}));
    // Compared as signed numbers, 0x80000000 would be negative and sort before 1. The last check
    // asks the same of the login id, and the one between them that a key is not less than itself,
    // which ordered containers rely on.
    EXPECT_TRUE((CallBase{2, 1}) < (CallBase{2, 0x80000000}));
    EXPECT_FALSE((CallBase{2, 1}) < (CallBase{2, 1}));
    EXPECT_TRUE((CallBase{0x7FFFFFFF, 0}) < (CallBase{0x80000000, 0}));
}

TEST(OrvelPduLogin, RequestBodyCarriesUserAndPin) {
    LoginRqst body;
    setText(body.user, "pc-client");
    setText(body.pin, "1234");
    const auto message = encodeMessage(body);
    ASSERT_EQ(message.size(), 412u);
    EXPECT_EQ(wordAt(message, 4), uint32_t(kLoginRqst));
    EXPECT_EQ(wordAt(message, 24), 384u);
    EXPECT_EQ(std::memcmp(message.data() + 28, "pc-client\0", 10), 0);
    // The text and its terminator take 10 bytes, so the zeros run from 28 + 10 = 38 for the
    // remaining 246 bytes of the field. The pin is checked in the same way, with 5 bytes used of
    // 128.
    EXPECT_TRUE(allBytesAre(message, 38, 256 - 10, 0));
    EXPECT_EQ(std::memcmp(message.data() + 28 + 256, "1234\0", 5), 0);
    EXPECT_TRUE(allBytesAre(message, 28 + 261, 128 - 5, 0));

    LoginRqst decoded;
    ASSERT_EQ(decodeLoginRqst(message.data() + 28, 384, &decoded), kPduOk);
    EXPECT_EQ(textOf(decoded.user), "pc-client");
    EXPECT_EQ(textOf(decoded.pin), "1234");
}

TEST(OrvelPduLogin, OverlongTextsAreCutAtTheFieldWidth) {
    LoginRqst body;
    setText(body.user, std::string(400, 'u'));
    setText(body.pin, std::string(300, '9'));
    // The last byte of a field is kept for the terminator, which leaves 255 of 256 bytes for the
    // user and 127 of 128 for the pin.
    EXPECT_EQ(textOf(body.user), std::string(255, 'u'));
    EXPECT_EQ(textOf(body.pin), std::string(127, '9'));
    const auto message = encodeMessage(body);
    EXPECT_EQ(message[28 + 255], 0);
    EXPECT_EQ(message[28 + 256], '9');
    EXPECT_EQ(message[28 + 256 + 127], 0);

    // The device name goes on the wire as the receiver will show it: a
    // character across the field's end is left out whole, not half sent.
    UserEquipmentInfo equipment;
    // The three bytes form one UTF-8 character. Only one of them would fit after 254 letters, so
    // the result ends at the letters.
    setText(equipment.deviceName, std::string(254, 'd') + "\xE4\xBC\x9A");
    EXPECT_EQ(textOf(equipment.deviceName), std::string(254, 'd'));
}

TEST(OrvelPduLogin, ResponseDecodesResultAuxAndLoginId) {
    Bytes body(kLoginRspSize, 0);
    // Bytes 7 and 11 are the low bytes of the second and third words, which are aux and loginId.
    body[7] = 7;
    body[11] = 42;
    LoginRsp rsp;
    ASSERT_EQ(decodeLoginRsp(body.data(), body.size(), &rsp), kPduOk);
    EXPECT_EQ(rsp.result, 0);
    EXPECT_EQ(rsp.aux, 7u);
    EXPECT_EQ(rsp.loginId, 42u);

    // As a signed word FF FF FF F7 is -9. With a result other than 0 the 128 bytes after it are
    // taken as one block, and these are the same bytes that held aux and loginId above.
    body[0] = body[1] = body[2] = 0xFF;
    body[3] = 0xF7;  // -9
    LoginRsp refused;
    ASSERT_EQ(decodeLoginRsp(body.data(), body.size(), &refused), kPduOk);
    EXPECT_EQ(refused.result, -9);
    EXPECT_EQ(Bytes(refused.block, refused.block + 128), slice(body, 4, 128));
}

TEST(OrvelPduLogin, LongerResponseIgnoresTheTail) {
    // The body is 68 bytes longer than the 132 needed. The first twelve are cleared because they
    // hold the result, aux and loginId; the rest must not disturb the decoding.
    Bytes body(200, 0xEE);
    std::memset(body.data(), 0, 12);
    body[11] = 42;
    LoginRsp rsp;
    ASSERT_EQ(decodeLoginRsp(body.data(), body.size(), &rsp), kPduOk);
    EXPECT_EQ(rsp.loginId, 42u);
}

TEST(OrvelPduLogin, ResponseRoundTripsBothForms) {
    LoginRsp accepted;
    accepted.aux = 7;
    accepted.loginId = 42;
    const auto message = encodeMessage(accepted);
    ASSERT_EQ(message.size(), 28u + 132u);
    LoginRsp decoded;
    ASSERT_EQ(decodeLoginRsp(message.data() + 28, 132, &decoded), kPduOk);
    EXPECT_EQ(decoded.aux, 7u);
    EXPECT_EQ(decoded.loginId, 42u);

    LoginRsp refused;
    refused.result = -9;
    refused.block[0] = 0x11;
    // Setting the first and the last byte of the block shows that it is carried over its full
    // length.
    refused.block[127] = 0x22;
    const auto refusal = encodeMessage(refused);
    ASSERT_EQ(decodeLoginRsp(refusal.data() + 28, 132, &decoded), kPduOk);
    EXPECT_EQ(decoded.result, -9);
    EXPECT_EQ(decoded.block[0], 0x11);
    EXPECT_EQ(decoded.block[127], 0x22);
}

TEST(OrvelPduMedia, ClientDescriptionFillsUnsetBytesWithFF) {
    _MediaDesp media = clientMediaDesp();
    media.format2.mode = 2;
    Bytes bytes(kMediaDespSize, 0);
    ASSERT_EQ(encodeMediaDesp(bytes.data(), bytes.size(), &media), kPduOk);
    EXPECT_EQ(wordAt(bytes, 0), 3u);
    // Bytes the client leaves unset go out as FF and not as zero. Here only the type at 0 and the
    // mode at 52 hold real values.
    EXPECT_TRUE(allBytesAre(bytes, 4, 48, 0xFF));
    EXPECT_EQ(wordAt(bytes, 52), 2u);
    EXPECT_TRUE(allBytesAre(bytes, 56, kMediaDespSize - 56, 0xFF));
}

TEST(OrvelPduMedia, FieldsSitAtTheirOffsets) {
    const _MediaDesp media = sampleMedia();
    Bytes bytes(kMediaDespSize);
    ASSERT_EQ(encodeMediaDesp(bytes.data(), bytes.size(), &media), kPduOk);
    // These offsets are counted from the start of the media description, not of a message. format2
    // fills 28 bytes from 48 and endpoint2 the 16 from 76, so opaque1 starts at 92 and its byte 3
    // is 3 * 7 = 21.
    EXPECT_EQ(wordAt(bytes, 40), 5006u);
    EXPECT_EQ(wordAt(bytes, 52), 2u);
    EXPECT_EQ(wordAt(bytes, 60), 1920u);
    EXPECT_EQ(wordAt(bytes, 64), 1080u);
    EXPECT_EQ(wordAt(bytes, 68), 30u);
    EXPECT_EQ(wordAt(bytes, 72), 8000u);
    EXPECT_EQ(wordAt(bytes, 84), 5004u);
    EXPECT_EQ(bytes[92 + 3], 21);
    EXPECT_EQ(bytes[1124], 200);
}

TEST(OrvelPduMedia, RoundTripsUnchangedOpaqueAreasIncluded) {
    const _MediaDesp media = sampleMedia();
    Bytes bytes(kMediaDespSize);
    ASSERT_EQ(encodeMediaDesp(bytes.data(), bytes.size(), &media), kPduOk);
    _MediaDesp decoded;
    ASSERT_EQ(decodeMediaDesp(bytes.data(), bytes.size(), &decoded), kPduOk);
    Bytes again(kMediaDespSize);
    ASSERT_EQ(encodeMediaDesp(again.data(), again.size(), &decoded), kPduOk);
    // Comparing the encoded bytes covers fields that are not checked by name. An area dropped in
    // both directions could still match, which is why the opaque areas are also compared with the
    // source below.
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(decoded.format2.width, 1920u);
    EXPECT_EQ(std::memcmp(decoded.opaque1, media.opaque1, sizeof media.opaque1), 0);
    EXPECT_EQ(std::memcmp(decoded.opaque2, media.opaque2, sizeof media.opaque2), 0);
}

TEST(OrvelPduMedia, SizedEncodersRefuseTooLittleRoom) {
    const _MediaDesp media = sampleMedia();
    Bytes bytes(kMediaDespSize, 0x5A);
    EXPECT_EQ(encodeMediaDesp(bytes.data(), kMediaDespSize - 1, &media), kPduTooShort);
    EXPECT_EQ(encodeStreamFormat(bytes.data(), 27, &media.format2), kPduTooShort);
    EXPECT_EQ(encodeStreamEndpoint(bytes.data(), 15, &media.endpoint2), kPduTooShort);
    // The size is checked before the first write, so a refused call leaves the buffer exactly as
    // it was.
    EXPECT_TRUE(allBytesAre(bytes, 0, kMediaDespSize, 0x5A));
}

TEST(OrvelPduSetup, RequestLaysOutItsRecords) {
    SetupCallRqst body;
    body.call = {42, 1};
    body.media = sampleMedia();
    setText(body.equipment.deviceName, std::string(255, 'd'));
    setText(body.equipment.ipAddress, "127.0.0.1");
    setText(body.equipment.macAddress, "00-00-00-00-00-00");
    body.equipment.deviceKind = 5;
    setText(body.equipment.versionText, "0.0.00000");
    setText(body.equipment.extraText, "0.0.0.0");
    const auto message = encodeMessage(body);
    ASSERT_EQ(message.size(), 1936u);
    EXPECT_EQ(wordAt(message, 24), 1908u);
    EXPECT_EQ(wordAt(message, 28), 42u);
    EXPECT_EQ(wordAt(message, 32), 1u);
    // The call information of 256 bytes follows the key and stays zero because the test never
    // fills it.
    EXPECT_TRUE(allBytesAre(message, 36, 256, 0));
    EXPECT_EQ(wordAt(message, 28 + 264), 3u);
    EXPECT_EQ(wordAt(message, 28 + 264 + 60), 1920u);
    // The equipment record comes after the key, the call information and the media: 8 + 256 + 1164
    // = 1428. Its 480 bytes end the body at 1908.
    const size_t equipment = 28 + 1428;
    EXPECT_TRUE(allBytesAre(message, equipment, 255, 'd'));
    EXPECT_EQ(message[equipment + 255], 0);  // 255 characters and the terminator fill it exactly
    // The compared length includes the terminator, 10 bytes for 9 characters, so leftover text
    // behind the value would fail. The other texts are compared the same way.
    EXPECT_EQ(std::memcmp(message.data() + equipment + 256, "127.0.0.1", 10), 0);
    EXPECT_EQ(std::memcmp(message.data() + equipment + 296, "00-00-00-00-00-00", 18), 0);
    EXPECT_EQ(wordAt(message, equipment + 348), 5u);
    EXPECT_EQ(std::memcmp(message.data() + equipment + 352, "0.0.00000", 10), 0);
    EXPECT_EQ(std::memcmp(message.data() + equipment + 416, "0.0.0.0", 8), 0);

    SetupCallRqst decoded;
    ASSERT_EQ(decodeSetupCallRqst(message.data() + 28, 1908, &decoded), kPduOk);
    EXPECT_EQ(decoded.call, body.call);
    EXPECT_EQ(textOf(decoded.equipment.deviceName), std::string(255, 'd'));
    EXPECT_EQ(decoded.equipment.deviceKind, 5u);
    EXPECT_EQ(decoded.media.endpoint2.port, 5004u);
}

TEST(OrvelPduSetup, ResponseCarriesSignedResultAndMedia) {
    SetupCallRsp body;
    body.call = {42, 3};
    body.result = kResultPlacesFull;
    body.media = sampleMedia();
    const auto message = encodeMessage(body);
    ASSERT_EQ(message.size(), 28u + 1176u);
    // -15 in two's complement. The result sits between the key and the media, which makes the body
    // 8 + 4 + 1164 = 1176 bytes.
    EXPECT_EQ(wordAt(message, 36), 0xFFFFFFF1u);
    SetupCallRsp decoded;
    ASSERT_EQ(decodeSetupCallRsp(message.data() + 28, 1176, &decoded), kPduOk);
    EXPECT_EQ(decoded.call, body.call);
    EXPECT_EQ(decoded.result, -15);
    EXPECT_EQ(decoded.media.endpoint1.port, 5006u);
    EXPECT_EQ(decoded.media.endpoint2.port, 5004u);
}

TEST(OrvelPduCall, ConnectModifyHangupAndIFrameUseTheirIds) {
    const CallBase call{42, 1};
    ConnectCallRqst connect;
    connect.call = call;
    ModifyCallRqst modify;
    modify.call = call;
    modify.media.format2.width = kFullscreenOn;
    // Connect and modify share one body layout, key plus media, while hang-up and I-frame carry
    // the key alone. The id in the header is what tells the messages of a pair apart.
    struct Case {
        std::vector<uint8_t> message;
        uint32_t msgId;
        size_t bodyLength;
    } cases[] = {
        {encodeMessage(connect), kConnectCallRqst, 1172},
        {encodeMessage(modify), kModifyCallRqst, 1172},
        {encodeMessage(HangupCallRqst{{call}}), kHangupCallRqst, 8},
        {encodeMessage(IFrameRqst{{call}}), kIFrameRqst, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(msgName(c.msgId));
        ASSERT_EQ(c.message.size(), 28 + c.bodyLength);
        PduBase header;
        ASSERT_EQ(decodeBase(c.message.data(), c.message.size(), &header), kPduOk);
        EXPECT_EQ(header.msgId, c.msgId);
        EXPECT_EQ(header.bodyLength, c.bodyLength);
        EXPECT_EQ(wordAt(c.message, 28), 42u);
        EXPECT_EQ(wordAt(c.message, 32), 1u);
    }
    ModifyCallRqst decoded;
    ASSERT_EQ(decodeCallMediaBody(cases[1].message.data() + 28, 1172, &decoded), kPduOk);
    EXPECT_EQ(decoded.media.format2.width, kFullscreenOn);
}

// Every decoder fails cleanly one byte short of its minimum and succeeds at
// it. The bytes are copied into a buffer of exactly that size, so a decoder
// reading past it shows up under the address sanitizer.
TEST(OrvelPduDecoders, ShortBodiesFailWithTooShort) {
    struct Case {
        const char* name;
        size_t minimum;
        // Lambdas without captures convert to plain function pointers. Each one hides its own
        // record type, so one loop can drive all the decoders.
        int (*decode)(const uint8_t*, size_t);
    } cases[] = {
        {"PduBase", 28,
         [](const uint8_t* p, size_t n) {
             PduBase r;
             return decodeBase(p, n, &r);
         }},
        {"CallBase", 8,
         [](const uint8_t* p, size_t n) {
             CallBase r;
             return decodeCallBase(p, n, &r);
         }},
        {"CallInfo", 256,
         [](const uint8_t* p, size_t n) {
             _CallInfo r;
             return decodeCallInfo(p, n, &r);
         }},
        {"StreamFormat", 28,
         [](const uint8_t* p, size_t n) {
             StreamFormat r;
             return decodeStreamFormat(p, n, &r);
         }},
        {"StreamEndpoint", 16,
         [](const uint8_t* p, size_t n) {
             StreamEndpoint r;
             return decodeStreamEndpoint(p, n, &r);
         }},
        {"MediaDesp", 1164,
         [](const uint8_t* p, size_t n) {
             _MediaDesp r;
             return decodeMediaDesp(p, n, &r);
         }},
        {"EquipmentInfo", 480,
         [](const uint8_t* p, size_t n) {
             UserEquipmentInfo r;
             return decodeEquipmentInfo(p, n, &r);
         }},
        {"LoginRqst", 384,
         [](const uint8_t* p, size_t n) {
             LoginRqst r;
             return decodeLoginRqst(p, n, &r);
         }},
        {"LoginRsp", 132,
         [](const uint8_t* p, size_t n) {
             LoginRsp r;
             return decodeLoginRsp(p, n, &r);
         }},
        {"SetupCallRqst", 1908,
         [](const uint8_t* p, size_t n) {
             SetupCallRqst r;
             return decodeSetupCallRqst(p, n, &r);
         }},
        {"SetupCallRsp", 1176,
         [](const uint8_t* p, size_t n) {
             SetupCallRsp r;
             return decodeSetupCallRsp(p, n, &r);
         }},
        {"ModifyCallRqst", 1172,
         [](const uint8_t* p, size_t n) {
             ModifyCallRqst r;
             return decodeCallMediaBody(p, n, &r);
         }},
        {"HangupCallRqst", 8,
         [](const uint8_t* p, size_t n) {
             HangupCallRqst r;
             return decodeCallOnlyBody(p, n, &r);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The contents are arbitrary numbers, yet decoding at the minimum must succeed: the
        // decoders judge the length and not the values.
        const Bytes exact = countingBytes(c.minimum);
        const Bytes shorter = slice(exact, 0, c.minimum - 1);
        EXPECT_EQ(c.decode(shorter.data(), shorter.size()), kPduTooShort);
        EXPECT_EQ(c.decode(exact.data(), exact.size()), kPduOk);
        EXPECT_EQ(c.decode(exact.data(), 0), kPduTooShort);
        // The length given is sufficient, so the null pointer alone has to cause the failure, with
        // its own code.
        EXPECT_EQ(c.decode(nullptr, c.minimum), kPduNoBuffer);
    }
}

TEST(OrvelPduDecoders, MissingRecordsGiveNoBuffer) {
    // Larger than the longest body, 1908 bytes, so a missing record cannot be mistaken for a lack
    // of room.
    Bytes bytes(2000);
    EXPECT_EQ(decodeBase(bytes.data(), bytes.size(), nullptr), kPduNoBuffer);
    EXPECT_EQ(decodeLoginRsp(bytes.data(), bytes.size(), nullptr), kPduNoBuffer);
    EXPECT_EQ(encodeBase(nullptr, nullptr), kPduNoBuffer);
    EXPECT_EQ(encodeSetupCallRqst(bytes.data(), nullptr), kPduNoBuffer);
    EXPECT_EQ(encodeMediaDesp(nullptr, 2000, nullptr), kPduNoBuffer);
}
