/*
 * Turns signalling records into their big-endian byte layout and back, field by field at fixed
 * offsets, so struct padding and host byte order stay off the wire. Small record codecs are nested
 * into the body codecs, and the encodeMessage overloads put a body behind its header through
 * frame. Decoding takes two steps: decodeBase yields msgId, which tells the body decoder to use on
 * the bytes behind the header. No state is kept between calls.
 */
#include "OrvelPdu.h"

#include "EngineTrace.h"

#include <boost/endian/conversion.hpp>

#include <cstring>
#include <tuple>

namespace cm {

namespace {

using boost::endian::load_big_s32;
using boost::endian::load_big_u16;
using boost::endian::load_big_u32;
using boost::endian::store_big_s32;
using boost::endian::store_big_u16;
using boost::endian::store_big_u32;

// Writes a sequence of big-endian words from dst on.
void storeWords(uint8_t* dst, std::initializer_list<uint32_t> words) {
    for (uint32_t word : words) {
        store_big_u32(dst, word);
        dst += 4;
    }
}

// Whole message: zero-filled header plus body, header written, body encoded
// by the given body encoder right behind it.
template <class Body, class Encoder>
std::vector<uint8_t> frame(uint32_t msgId, size_t bodyLength, const Body& body, Encoder encodeBody) {
    // bodyLength must be the exact size encodeBody writes, since it both sizes the buffer and is
    // announced in the header. A login request gives 28 + 384 = 412 bytes.
    std::vector<uint8_t> message(kPduBaseSize + bodyLength, 0);
    PduBase header;
    header.msgId = msgId;
    header.bodyLength = static_cast<uint32_t>(bodyLength);
    encodeBase(message.data(), &header);
    // The return code can be ignored: neither pointer is null, and the sized encoders inside are
    // given room for a full record.
    encodeBody(message.data() + kPduBaseSize, &body);
    return message;
}

}  // namespace

// Compares loginId first and callNo second, so {1, 9} comes before {2, 0}. It must stay consistent
// with operator== if a field is added.
bool operator<(const CallBase& a, const CallBase& b) {
    return std::tie(a.loginId, a.callNo) < std::tie(b.loginId, b.callNo);
}

bool operator==(const CallBase& a, const CallBase& b) { return a.loginId == b.loginId && a.callNo == b.callNo; }

// Width and height of format2 come out equal to kFullscreenOn, so code building a modify request
// has to set them when that signal is not meant.
_MediaDesp clientMediaDesp() {
    constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
    const StreamFormat unsetFormat{kAllOnes, kAllOnes, kAllOnes, kAllOnes, kAllOnes, kAllOnes, kAllOnes};
    const StreamEndpoint unsetEndpoint{kAllOnes, kAllOnes, kAllOnes, kAllOnes};
    _MediaDesp media;
    media.format1 = media.format2 = unsetFormat;
    media.endpoint1 = media.endpoint2 = unsetEndpoint;
    std::memset(media.opaque1, 0xFF, sizeof media.opaque1);
    std::memset(media.opaque2, 0xFF, sizeof media.opaque2);
    media.type = kMediaDespTypeClient;
    return media;
}

// Only msgId and bodyLength are taken from src; the version, sender type and reserved fields are
// written as constants whatever src holds.
int encodeBase(uint8_t* dst, const PduBase* src) {
    if (!dst || !src)
        return kPduNoBuffer;
    store_big_u16(dst, kPduVersion);
    store_big_u16(dst + 2, 0);
    // Six words from byte 4 on end the header at 4 + 6 * 4 = 28 bytes, with bodyLength at byte 24.
    storeWords(dst + 4, {src->msgId, kSenderTypeClient, 0, 0, 0, src->bodyLength});
    return kPduOk;
}

// Checks only that the header is complete. The fields come out as received, and bodyLength is not
// compared with len, so a header can be decoded before its body has arrived.
int decodeBase(const uint8_t* src, size_t len, PduBase* dst) {
    if (!src || !dst)
        return kPduNoBuffer;
    if (len < kPduBaseSize)
        return kPduTooShort;
    dst->version = load_big_u16(src);
    dst->reserved0 = load_big_u16(src + 2);
    dst->msgId = load_big_u32(src + 4);
    dst->senderType = load_big_u32(src + 8);
    dst->reserved1 = load_big_u32(src + 12);
    dst->reserved2 = load_big_u32(src + 16);
    dst->reserved3 = load_big_u32(src + 20);
    dst->bodyLength = load_big_u32(src + 24);
    return kPduOk;
}

int encodeCallBase(uint8_t* dst, const CallBase* src) {
    if (!dst || !src)
        return kPduNoBuffer;
    storeWords(dst, {src->loginId, src->callNo});
    ENGINE_TRACE(kTraceDebug, "cm::encodeCallBase", "encode call:[%u:%u]", src->loginId, src->callNo);
    return kPduOk;
}

int decodeCallBase(const uint8_t* src, size_t len, CallBase* dst) {
    if (!src || !dst)
        return kPduNoBuffer;
    if (len < kCallBaseSize)
        return kPduTooShort;
    dst->loginId = load_big_u32(src);
    dst->callNo = load_big_u32(src + 4);
    ENGINE_TRACE(kTraceDebug, "cm::decodeCallBase", "decode call:[%u:%u]", dst->loginId, dst->callNo);
    return kPduOk;
}

int encodeCallInfo(uint8_t* dst, const _CallInfo* src) {
    if (!dst || !src)
        return kPduNoBuffer;
    // Fields are copied at full width, including what follows the terminator, so the second text
    // starts at 128 however short the first is.
    std::memcpy(dst, src->callText1, sizeof src->callText1);
    std::memcpy(dst + 128, src->callText2, sizeof src->callText2);
    return kPduOk;
}

int decodeCallInfo(const uint8_t* src, size_t len, _CallInfo* dst) {
    if (!src || !dst)
        return kPduNoBuffer;
    if (len < kCallInfoSize)
        return kPduTooShort;
    // A received text may lack its terminator; read it with textOf, which stops at the field's
    // end, not as a C string.
    std::memcpy(dst->callText1, src, sizeof dst->callText1);
    std::memcpy(dst->callText2, src + 128, sizeof dst->callText2);
    return kPduOk;
}

// room counts the bytes left from dst on, not the size of the whole buffer.
int encodeStreamFormat(uint8_t* dst, size_t room, const StreamFormat* src) {
    if (!dst || !src)
        return kPduNoBuffer;
    if (room < kStreamFormatSize)
        return kPduTooShort;
    storeWords(dst,
               {src->formatId, src->mode, src->formatParam, src->width, src->height, src->frameRate, src->maxBitrate});
    return kPduOk;
}

int decodeStreamFormat(const uint8_t* src, size_t len, StreamFormat* dst) {
    if (!src || !dst)
        return kPduNoBuffer;
    if (len < kStreamFormatSize)
        return kPduTooShort;
    // The offsets follow the order of the encoder's word list; a field moved in one has to move in
    // the other.
    dst->formatId = load_big_u32(src);
    dst->mode = load_big_u32(src + 4);
    dst->formatParam = load_big_u32(src + 8);
    dst->width = load_big_u32(src + 12);
    dst->height = load_big_u32(src + 16);
    dst->frameRate = load_big_u32(src + 20);
    dst->maxBitrate = load_big_u32(src + 24);
    return kPduOk;
}

int encodeStreamEndpoint(uint8_t* dst, size_t room, const StreamEndpoint* src) {
    if (!dst || !src)
        return kPduNoBuffer;
    if (room < kStreamEndpointSize)
        return kPduTooShort;
    storeWords(dst, {src->word0, src->word1, src->port, src->word3});
    return kPduOk;
}

int decodeStreamEndpoint(const uint8_t* src, size_t len, StreamEndpoint* dst) {
    if (!src || !dst)
        return kPduNoBuffer;
    if (len < kStreamEndpointSize)
        return kPduTooShort;
    dst->word0 = load_big_u32(src);
    dst->word1 = load_big_u32(src + 4);
    dst->port = load_big_u32(src + 8);
    dst->word3 = load_big_u32(src + 12);
    return kPduOk;
}

// Each offset is the previous one plus the previous record's size: type at 0, formats and
// endpoints at 4, 32, 48 and 76, opaque1 at 92, opaque2 at 92 + 1032 = 1124. The end is 1124 + 40
// = 1164, kMediaDespSize.
int encodeMediaDesp(uint8_t* dst, size_t room, const _MediaDesp* src) {
    if (!dst || !src)
        return kPduNoBuffer;
    if (room < kMediaDespSize)
        return kPduTooShort;
    store_big_u32(dst, src->type);
    // Each step runs only if those before it succeeded, so rc keeps the first failure.
    int rc = encodeStreamFormat(dst + 4, room - 4, &src->format1);
    if (rc == kPduOk)
        rc = encodeStreamEndpoint(dst + 32, room - 32, &src->endpoint1);
    if (rc == kPduOk)
        rc = encodeStreamFormat(dst + 48, room - 48, &src->format2);
    if (rc == kPduOk)
        rc = encodeStreamEndpoint(dst + 76, room - 76, &src->endpoint2);
    if (rc != kPduOk)
        return rc;
    // The opaque parts are plain bytes and are copied without any byte order conversion.
    std::memcpy(dst + 92, src->opaque1, sizeof src->opaque1);
    std::memcpy(dst + 1124, src->opaque2, sizeof src->opaque2);
    return kPduOk;
}

int decodeMediaDesp(const uint8_t* src, size_t len, _MediaDesp* dst) {
    if (!src || !dst)
        return kPduNoBuffer;
    // This check must stay ahead of the subtractions below: len is unsigned, so len - 76 on a
    // shorter input would wrap to a huge value and pass the nested check.
    if (len < kMediaDespSize)
        return kPduTooShort;
    dst->type = load_big_u32(src);
    int rc = decodeStreamFormat(src + 4, len - 4, &dst->format1);
    if (rc == kPduOk)
        rc = decodeStreamEndpoint(src + 32, len - 32, &dst->endpoint1);
    if (rc == kPduOk)
        rc = decodeStreamFormat(src + 48, len - 48, &dst->format2);
    if (rc == kPduOk)
        rc = decodeStreamEndpoint(src + 76, len - 76, &dst->endpoint2);
    if (rc != kPduOk)
        return rc;
    std::memcpy(dst->opaque1, src + 92, sizeof dst->opaque1);
    std::memcpy(dst->opaque2, src + 1124, sizeof dst->opaque2);
    return kPduOk;
}

int encodeEquipmentInfo(uint8_t* dst, const UserEquipmentInfo* src) {
    if (!dst || !src)
        return kPduNoBuffer;
    // The three texts take 256 + 40 + 52 = 348 bytes, which puts deviceKind, the one integer to
    // convert, at 348. versionText follows at 352 and extraText at 416, ending at 480.
    std::memcpy(dst, src->deviceName, sizeof src->deviceName);
    std::memcpy(dst + 256, src->ipAddress, sizeof src->ipAddress);
    std::memcpy(dst + 296, src->macAddress, sizeof src->macAddress);
    store_big_u32(dst + 348, src->deviceKind);
    std::memcpy(dst + 352, src->versionText, sizeof src->versionText);
    std::memcpy(dst + 416, src->extraText, sizeof src->extraText);
    return kPduOk;
}

int decodeEquipmentInfo(const uint8_t* src, size_t len, UserEquipmentInfo* dst) {
    if (!src || !dst)
        return kPduNoBuffer;
    if (len < kEquipmentInfoSize)
        return kPduTooShort;
    std::memcpy(dst->deviceName, src, sizeof dst->deviceName);
    std::memcpy(dst->ipAddress, src + 256, sizeof dst->ipAddress);
    std::memcpy(dst->macAddress, src + 296, sizeof dst->macAddress);
    dst->deviceKind = load_big_u32(src + 348);
    std::memcpy(dst->versionText, src + 352, sizeof dst->versionText);
    std::memcpy(dst->extraText, src + 416, sizeof dst->extraText);
    return kPduOk;
}

int encodeLoginRqst(uint8_t* dst, const LoginRqst* src) {
    if (!dst || !src)
        return kPduNoBuffer;
    std::memcpy(dst, src->user, sizeof src->user);
    std::memcpy(dst + 256, src->pin, sizeof src->pin);
    return kPduOk;
}

int decodeLoginRqst(const uint8_t* src, size_t len, LoginRqst* dst) {
    if (!src || !dst)
        return kPduNoBuffer;
    if (len < kLoginRqstSize)
        return kPduTooShort;
    std::memcpy(dst->user, src, sizeof dst->user);
    std::memcpy(dst->pin, src + 256, sizeof dst->pin);
    return kPduOk;
}

int encodeLoginRsp(uint8_t* dst, const LoginRsp* src) {
    if (!dst || !src)
        return kPduNoBuffer;
    store_big_s32(dst, src->result);
    // The result picks the form of the remaining 128 bytes: -9 sends the block, and any other
    // result, other refusals included, sends aux and loginId.
    if (src->result == kLoginRefusedWithBlock) {
        std::memcpy(dst + 4, src->block, sizeof src->block);
    } else {
        storeWords(dst + 4, {src->aux, src->loginId});
        // aux and loginId end at byte 12; zeroing the other 120 bytes gives both forms the same
        // 132 bytes and leaves no old buffer content in them.
        std::memset(dst + 12, 0, kLoginRspSize - 12);
    }
    return kPduOk;
}

int decodeLoginRsp(const uint8_t* src, size_t len, LoginRsp* dst) {
    if (!src || !dst)
        return kPduNoBuffer;
    if (len < kLoginRspSize)
        return kPduTooShort;
    dst->result = load_big_s32(src);
    // Only the fields of the received form are written. After -9, aux and loginId keep what dst
    // held before; otherwise block does.
    if (dst->result == kLoginRefusedWithBlock) {
        std::memcpy(dst->block, src + 4, sizeof dst->block);
    } else {
        dst->aux = load_big_u32(src + 4);
        dst->loginId = load_big_u32(src + 8);
    }
    return kPduOk;
}

int encodeSetupCallRqst(uint8_t* dst, const SetupCallRqst* src) {
    if (!dst || !src)
        return kPduNoBuffer;
    // The call takes 8 bytes and the info 256, so media starts at 264; its 1164 bytes put the
    // equipment at 1428.
    int rc = encodeCallBase(dst, &src->call);
    if (rc == kPduOk)
        rc = encodeCallInfo(dst + 8, &src->info);
    // The room passed is the record's own size, as this encoder assumes that dst holds the whole
    // body.
    if (rc == kPduOk)
        rc = encodeMediaDesp(dst + 264, kMediaDespSize, &src->media);
    if (rc == kPduOk)
        rc = encodeEquipmentInfo(dst + 1428, &src->equipment);
    return rc;
}

int decodeSetupCallRqst(const uint8_t* src, size_t len, SetupCallRqst* dst) {
    if (!src || !dst)
        return kPduNoBuffer;
    // One check of the full 1908 bytes keeps the subtractions below from wrapping. The last
    // remainder, 1908 - 1428 = 480, is exactly what the equipment record needs.
    if (len < kSetupCallRqstSize)
        return kPduTooShort;
    int rc = decodeCallBase(src, len, &dst->call);
    if (rc == kPduOk)
        rc = decodeCallInfo(src + 8, len - 8, &dst->info);
    if (rc == kPduOk)
        rc = decodeMediaDesp(src + 264, len - 264, &dst->media);
    if (rc == kPduOk)
        rc = decodeEquipmentInfo(src + 1428, len - 1428, &dst->equipment);
    return rc;
}

int encodeSetupCallRsp(uint8_t* dst, const SetupCallRsp* src) {
    if (!dst || !src)
        return kPduNoBuffer;
    int rc = encodeCallBase(dst, &src->call);
    // Needs no look at rc, since encodeCallBase fails only on a null pointer. The result's four
    // bytes move media to offset 12, against 8 in CallMediaBody.
    store_big_s32(dst + 8, src->result);
    if (rc == kPduOk)
        rc = encodeMediaDesp(dst + 12, kMediaDespSize, &src->media);
    return rc;
}

int decodeSetupCallRsp(const uint8_t* src, size_t len, SetupCallRsp* dst) {
    if (!src || !dst)
        return kPduNoBuffer;
    if (len < kSetupCallRspSize)
        return kPduTooShort;
    int rc = decodeCallBase(src, len, &dst->call);
    dst->result = load_big_s32(src + 8);
    if (rc == kPduOk)
        rc = decodeMediaDesp(src + 12, len - 12, &dst->media);
    return rc;
}

int encodeCallMediaBody(uint8_t* dst, const CallMediaBody* src) {
    if (!dst || !src)
        return kPduNoBuffer;
    int rc = encodeCallBase(dst, &src->call);
    if (rc == kPduOk)
        rc = encodeMediaDesp(dst + 8, kMediaDespSize, &src->media);
    return rc;
}

int decodeCallMediaBody(const uint8_t* src, size_t len, CallMediaBody* dst) {
    if (!src || !dst)
        return kPduNoBuffer;
    if (len < kCallMediaBodySize)
        return kPduTooShort;
    int rc = decodeCallBase(src, len, &dst->call);
    if (rc == kPduOk)
        rc = decodeMediaDesp(src + 8, len - 8, &dst->media);
    return rc;
}

int encodeCallOnlyBody(uint8_t* dst, const CallOnlyBody* src) {
    if (!dst || !src)
        return kPduNoBuffer;
    return encodeCallBase(dst, &src->call);
}

// dst is checked here because its call member is addressed below; decodeCallBase checks src and
// the length.
int decodeCallOnlyBody(const uint8_t* src, size_t len, CallOnlyBody* dst) {
    if (!dst)
        return kPduNoBuffer;
    return decodeCallBase(src, len, &dst->call);
}

std::vector<uint8_t> encodeMessage(const LoginRqst& body) {
    return frame(kLoginRqst, kLoginRqstSize, body, encodeLoginRqst);
}

std::vector<uint8_t> encodeMessage(const LoginRsp& body) {
    return frame(kLoginRsp, kLoginRspSize, body, encodeLoginRsp);
}

std::vector<uint8_t> encodeMessage(const SetupCallRqst& body) {
    return frame(kSetupCallRqst, kSetupCallRqstSize, body, encodeSetupCallRqst);
}

std::vector<uint8_t> encodeMessage(const SetupCallRsp& body) {
    return frame(kSetupCallRsp, kSetupCallRspSize, body, encodeSetupCallRsp);
}

// Naming CallMediaBody lets connect and modify requests share one frame instantiation. The derived
// types add no fields, so the two messages differ only in msgId and contents.
std::vector<uint8_t> encodeMessage(const ConnectCallRqst& body) {
    return frame<CallMediaBody>(kConnectCallRqst, kCallMediaBodySize, body, encodeCallMediaBody);
}

std::vector<uint8_t> encodeMessage(const ModifyCallRqst& body) {
    return frame<CallMediaBody>(kModifyCallRqst, kCallMediaBodySize, body, encodeCallMediaBody);
}

std::vector<uint8_t> encodeMessage(const HangupCallRqst& body) {
    return frame<CallOnlyBody>(kHangupCallRqst, kCallBaseSize, body, encodeCallOnlyBody);
}

std::vector<uint8_t> encodeMessage(const IFrameRqst& body) {
    return frame<CallOnlyBody>(kIFrameRqst, kCallBaseSize, body, encodeCallOnlyBody);
}

// Takes a plain integer so that ids straight from a decoded header can be passed. A new MsgId
// needs its case added here, or it is logged as "unknown".
const char* msgName(uint32_t msgId) {
    switch (msgId) {
        case kLoginRqst: return "LoginRqst";
        case kLoginRsp: return "LoginRsp";
        case kSetupCallRqst: return "SetupCallRqst";
        case kSetupCallRsp: return "SetupCallRsp";
        case kConnectCallRqst: return "ConnectCallRqst";
        case kModifyCallRqst: return "ModifyCallRqst";
        case kHangupCallRqst: return "HangupCallRqst";
        case kIFrameRqst: return "IFrameRqst";
        default: return "unknown";
    }
}

}  // namespace cm
