// Signalling messages between the engine and a Tavi receiver, and their
// byte-exact encoding.
//
// Every message is a 28-byte PduBase header followed by bodyLength body
// bytes. All integers travel big-endian; in memory the records hold them in
// host order and the helpers below convert every integer field. Text fields
// are fixed-width, NUL-terminated inside the field, and copied byte for byte;
// a text too long for its field is cut at a UTF-8 character boundary.
//
// Helpers return 0 on success, kPduNoBuffer when a pointer is missing and
// kPduTooShort when a decoder (or a sized encoder) has fewer bytes than the
// record needs. Unsized encoders assume the destination holds the whole
// record. Nothing here does IO; the receiver emulator shares this codec.
// Plain functions and records: any thread (the engine's IO thread, the
// emulator's).
#pragma once

#include "Utf8Text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cm {

constexpr int kPduOk = 0;
constexpr int kPduNoBuffer = -2;
constexpr int kPduTooShort = -8;

// Result and reason codes carried by or derived from the messages.
constexpr int kResultNotSupported = -5;
constexpr int kResultConnectionFailed = -6;
constexpr int kLoginRefusedWithBlock = -9;
constexpr int kReasonBadBody = -11;
constexpr int kReasonUnknownCall = -13;
constexpr int kResultPlacesFull = -15;
constexpr int kReasonPeerHangup = 2;

enum MsgId : uint32_t {
    kLoginRqst = 0x15001,
    kLoginRsp = 0x15002,
    kSetupCallRqst = 0x15005,
    kSetupCallRsp = 0x15006,
    kConnectCallRqst = 0x15007,
    kModifyCallRqst = 0x15009,
    kHangupCallRqst = 0x1500B,
    kIFrameRqst = 0x1500D,
};

constexpr uint16_t kPduVersion = 1;
constexpr uint32_t kSenderTypeClient = 3;
constexpr uint32_t kMediaDespTypeClient = 3;
// Full-screen signal in a modify request's screen format width and height.
constexpr uint32_t kFullscreenOn = 0xFFFFFFFFu;
constexpr uint32_t kFullscreenOff = 0;

struct PduBase {
    uint16_t version = 0;
    uint16_t reserved0 = 0;
    uint32_t msgId = 0;
    uint32_t senderType = 0;
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint32_t reserved3 = 0;
    uint32_t bodyLength = 0;
};
constexpr size_t kPduBaseSize = 28;

struct CallBase {
    uint32_t loginId = 0;
    uint32_t callNo = 0;
};
constexpr size_t kCallBaseSize = 8;

bool operator<(const CallBase& a, const CallBase& b);
bool operator==(const CallBase& a, const CallBase& b);

struct _CallInfo {
    char callText1[128] = {};
    char callText2[128] = {};
};
constexpr size_t kCallInfoSize = 256;

struct StreamFormat {
    uint32_t formatId = 0;
    uint32_t mode = 0;
    uint32_t formatParam = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameRate = 0;
    uint32_t maxBitrate = 0;
};
constexpr size_t kStreamFormatSize = 28;

struct StreamEndpoint {
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    uint32_t port = 0;
    uint32_t word3 = 0;
};
constexpr size_t kStreamEndpointSize = 16;

struct _MediaDesp {
    uint32_t type = 0;
    StreamFormat format1;
    StreamEndpoint endpoint1;
    StreamFormat format2;      // the screen stream
    StreamEndpoint endpoint2;  // the screen stream
    uint8_t opaque1[1032] = {};
    uint8_t opaque2[40] = {};
};
constexpr size_t kMediaDespSize = 1164;

struct UserEquipmentInfo {
    char deviceName[256] = {};
    char ipAddress[40] = {};
    char macAddress[52] = {};
    uint32_t deviceKind = 0;
    char versionText[64] = {};
    char extraText[64] = {};
};
constexpr size_t kEquipmentInfoSize = 480;

// Message bodies.

struct LoginRqst {
    char user[256] = {};
    char pin[128] = {};
};
constexpr size_t kLoginRqstSize = 384;

struct LoginRsp {
    int32_t result = 0;
    uint32_t aux = 0;         // meaningful when result is 0
    uint32_t loginId = 0;     // meaningful when result is 0
    uint8_t block[128] = {};  // present instead of aux/loginId when result is -9
};
constexpr size_t kLoginRspSize = 132;

struct SetupCallRqst {
    CallBase call;
    _CallInfo info;
    _MediaDesp media;
    UserEquipmentInfo equipment;
};
constexpr size_t kSetupCallRqstSize = 1908;

struct SetupCallRsp {
    CallBase call;
    int32_t result = 0;
    _MediaDesp media;
};
constexpr size_t kSetupCallRspSize = 1176;

struct CallMediaBody {
    CallBase call;
    _MediaDesp media;
};
constexpr size_t kCallMediaBodySize = 1172;
struct ConnectCallRqst : CallMediaBody {};
struct ModifyCallRqst : CallMediaBody {};

struct CallOnlyBody {
    CallBase call;
};
struct HangupCallRqst : CallOnlyBody {};
struct IFrameRqst : CallOnlyBody {};

// Copies text into a fixed field, cut so that the terminator always fits and
// no character is split: the receiver shows these texts.
template <size_t N>
void setText(char (&field)[N], const std::string& text) {
    Utf8Text::copyToField(field, text);
}

// Reads a field's text, stopping at the field's end even without terminator.
template <size_t N>
std::string textOf(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != '\0')
        ++n;
    return std::string(field, n);
}

// A media description as this client builds it: every byte 0xFF, type 3.
_MediaDesp clientMediaDesp();

// Record helpers.
int encodeBase(uint8_t* dst, const PduBase* src);
int decodeBase(const uint8_t* src, size_t len, PduBase* dst);
int encodeCallBase(uint8_t* dst, const CallBase* src);
int decodeCallBase(const uint8_t* src, size_t len, CallBase* dst);
int encodeCallInfo(uint8_t* dst, const _CallInfo* src);
int decodeCallInfo(const uint8_t* src, size_t len, _CallInfo* dst);
int encodeStreamFormat(uint8_t* dst, size_t room, const StreamFormat* src);
int decodeStreamFormat(const uint8_t* src, size_t len, StreamFormat* dst);
int encodeStreamEndpoint(uint8_t* dst, size_t room, const StreamEndpoint* src);
int decodeStreamEndpoint(const uint8_t* src, size_t len, StreamEndpoint* dst);
int encodeMediaDesp(uint8_t* dst, size_t room, const _MediaDesp* src);
int decodeMediaDesp(const uint8_t* src, size_t len, _MediaDesp* dst);
int encodeEquipmentInfo(uint8_t* dst, const UserEquipmentInfo* src);
int decodeEquipmentInfo(const uint8_t* src, size_t len, UserEquipmentInfo* dst);

// Body helpers. Decoders check the body's minimum length and ignore bytes
// beyond the records.
int encodeLoginRqst(uint8_t* dst, const LoginRqst* src);
int decodeLoginRqst(const uint8_t* src, size_t len, LoginRqst* dst);
int encodeLoginRsp(uint8_t* dst, const LoginRsp* src);
int decodeLoginRsp(const uint8_t* src, size_t len, LoginRsp* dst);
int encodeSetupCallRqst(uint8_t* dst, const SetupCallRqst* src);
int decodeSetupCallRqst(const uint8_t* src, size_t len, SetupCallRqst* dst);
int encodeSetupCallRsp(uint8_t* dst, const SetupCallRsp* src);
int decodeSetupCallRsp(const uint8_t* src, size_t len, SetupCallRsp* dst);
int encodeCallMediaBody(uint8_t* dst, const CallMediaBody* src);
int decodeCallMediaBody(const uint8_t* src, size_t len, CallMediaBody* dst);
int encodeCallOnlyBody(uint8_t* dst, const CallOnlyBody* src);
int decodeCallOnlyBody(const uint8_t* src, size_t len, CallOnlyBody* dst);

// Whole messages, header included, ready for the transport.
std::vector<uint8_t> encodeMessage(const LoginRqst& body);
std::vector<uint8_t> encodeMessage(const LoginRsp& body);
std::vector<uint8_t> encodeMessage(const SetupCallRqst& body);
std::vector<uint8_t> encodeMessage(const SetupCallRsp& body);
std::vector<uint8_t> encodeMessage(const ConnectCallRqst& body);
std::vector<uint8_t> encodeMessage(const ModifyCallRqst& body);
std::vector<uint8_t> encodeMessage(const HangupCallRqst& body);
std::vector<uint8_t> encodeMessage(const IFrameRqst& body);

// Name of a message id for log lines ("unknown" for others).
const char* msgName(uint32_t msgId);

}  // namespace cm
