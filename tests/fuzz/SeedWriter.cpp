// Writes the seed corpora of the fuzz targets: well-formed inputs of every
// kind each parser meets, plus the near misses that lead the fuzzer to the
// edges (short bodies, cut texts, a message longer than the reassembly
// buffer). Run by "scripts/fuzz seeds"; the output is committed.
//
//   fuzz_seed_writer <corpus directory>
#include "OrvelPdu.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Set by main before the first seed function runs; writeSeed builds every path from it.
std::string corpusRoot;

// Replaces one seed file, so a rerun refreshes the corpus. The mkdir result is not needed: a
// directory that exists already is fine, and one that could not be made lets the open fail, which
// the check after the write turns into exit status 1.
void writeSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string directory = corpusRoot + "/" + target;
    mkdir(directory.c_str(), 0755);
    std::ofstream out(directory + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::perror(name.c_str());
        std::exit(1);
    }
}

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Keeps the order of the parts with nothing between them, which is how messages follow each other
// in a stream and how a control byte gets in front of one.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Least significant byte first: 0x01EFCDAB is stored as AB CD EF 01. The buffer is not grown, so
// offset + 4 must lie within it.
void putLittle32(Bytes& at, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[offset + i] = uint8_t(value >> (8 * i));
}

// Most significant byte first, unlike putLittle32: port 8288 (0x2060) is stored as 20 60.
void putBig16(Bytes& at, std::size_t offset, uint16_t value) {
    at[offset] = uint8_t(value >> 8);
    at[offset + 1] = uint8_t(value);
}

// Copies neither a terminator nor a length. The caller cuts the text to its field, and the zeros
// already in the buffer pad a shorter one.
void putText(Bytes& at, std::size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), at.begin() + std::ptrdiff_t(offset));
}

// The size must be at least 380, because the last 16-bit field is written at 378 whatever the size
// is.
Bytes discoveryReply(std::size_t size, const std::string& serial, const std::string& name) {
    Bytes reply(size, 0);
    putLittle32(reply, 0, 0x01EFCDAB);
    putLittle32(reply, 8, 7);
    // The text fields touch: 64 bytes from 12 end at 76, where the name starts, and its 296 bytes
    // end at 372, where the port starts. A text that fills its field therefore has no zero byte
    // behind it.
    putText(reply, 12, serial.substr(0, 64));
    putText(reply, 76, name.substr(0, 296));
    putBig16(reply, 372, 8288);
    putBig16(reply, 374, 2);
    putBig16(reply, 376, 1);
    putBig16(reply, 378, 15);
    // The four bytes from 380 exist only in the longer form; the last of them becomes 1 and the
    // others stay zero.
    if (size >= 384)
        reply[383] = 1;
    return reply;
}

void discoverySeeds() {
    const std::string room = "\xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4";  // a Chinese room name
    writeSeed("discovery_reply", "reply-with-mask", discoveryReply(384, "TV-0001", "Tavi " + room));
    writeSeed("discovery_reply", "reply-without-mask", discoveryReply(380, "TV-0002", "Meeting room"));
    // The room name takes 9 bytes, so the loop stops at 33 copies, 297 bytes. The cut to 296 then
    // leaves the last character with two of its three bytes: a full field that ends in broken
    // UTF-8.
    std::string longName;
    while (longName.size() < 296)
        longName += room;
    writeSeed("discovery_reply", "reply-long-texts", discoveryReply(384, std::string(64, 'S'), longName));
    // Has the same 7 at offset 8 as the replies but other leading bytes, and ends at byte 12,
    // where a reply's serial would start.
    writeSeed("discovery_reply", "request-echo", Bytes{0xFF, 0xFE, 0xFD, 0xFC, 0, 0, 0, 0, 7, 0, 0, 0});
}

void modeSettingsSeeds() {
    // Shared by the sections so that the seeds using it differ in their section headers and not in
    // their keys.
    const std::string mode = "framerate=30\npreset=veryfast\nrf=23\nmaxbitrate=6000\nwidth=1920\nheight=1080\n";
    writeSeed("mode_settings", "all-modes",
              textBytes("; modes\n[General]\n" + mode + "[Screensharing]\n" + mode + "[RealtimeVideo]\n" + mode +
                        "[Performance]\n" + mode));
    writeSeed("mode_settings", "missing-key", textBytes("[General]\nframerate=30\npreset=fast\n"));
    // Each line spoils its value in another way: a word, nothing, a negative number, one too large
    // for 32 bits, a hexadecimal prefix and a leading space.
    writeSeed("mode_settings", "bad-values",
              textBytes("[Performance]\nframerate=sixty\npreset=\nrf=-1\n"
                        "maxbitrate=99999999999\nwidth=0x500\nheight= 720\n"));
    writeSeed("mode_settings", "duplicate-section", textBytes("[General]\n" + mode + "[General]\n" + mode));
    writeSeed("mode_settings", "no-section", textBytes("framerate=30\n"));
}

// A JSON document has an array or an object at its root. Anything that is not an array goes
// through toObject, which gives an empty object for a value of another type.
Bytes historyFile(const QJsonValue& document) {
    const QJsonDocument doc =
        document.isArray() ? QJsonDocument(document.toArray()) : QJsonDocument(document.toObject());
    // The history file keeps Qt's binary JSON, which Qt has deprecated.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QByteArray binary = doc.toBinaryData();
    QT_WARNING_POP
    return Bytes(binary.begin(), binary.end());
}

QJsonObject historyEntry(const char* ip, int port, const QString& name, const char* serial) {
    return QJsonObject{{"ipv4", ip}, {"port", port}, {"name", name}, {"serial", serial}};
}

void historySeeds() {
    writeSeed(
        "history_file", "two-receivers",
        historyFile(QJsonArray{historyEntry("192.0.2.11", 8288, QString::fromUtf8("\xE4\xBC\x9A\xE8\xAE\xAE"), "TV-1"),
                               historyEntry("192.0.2.12", 8288, "Hall", "TV-2")}));
    writeSeed("history_file", "empty-list", historyFile(QJsonArray{}));
    // The document itself is well-formed, so it decodes; the wrong types are in the fields of the
    // first element and in the two elements that are no objects at all.
    writeSeed("history_file", "wrong-types",
              historyFile(QJsonArray{QJsonObject{{"ipv4", 7}, {"port", "x"}, {"name", QJsonArray{}}}, 3, "text"}));
    writeSeed("history_file", "object-not-list", historyFile(QJsonObject{{"ipv4", "192.0.2.11"}}));
    // Skips historyFile on purpose: a believable entry, but as JSON text and not in the binary
    // form.
    writeSeed("history_file", "plain-json", textBytes("[{\"ipv4\":\"192.0.2.11\",\"port\":8288}]"));
}

// The login id 0x2A is the one the signalling fuzzer logs its session in with, so the answer can
// name that session's call. A result of 0 accepts the call.
cm::SetupCallRsp setupAnswer(int32_t result) {
    cm::SetupCallRsp rsp;
    rsp.call = {0x2A, 1};
    rsp.result = result;
    rsp.media = cm::clientMediaDesp();
    rsp.media.endpoint2.port = 5004;
    rsp.media.endpoint1.port = 5006;
    return rsp;
}

void signallingSeeds() {
    cm::ModifyCallRqst fullscreen;
    fullscreen.call = {0x2A, 1};
    fullscreen.media = cm::clientMediaDesp();
    fullscreen.media.format2.width = cm::kFullscreenOn;
    fullscreen.media.format2.height = cm::kFullscreenOn;
    cm::IFrameRqst keyFrame;
    keyFrame.call = {0x2A, 1};
    cm::HangupCallRqst hangup;
    hangup.call = {0x2A, 1};
    // Differs from the known call in both the login id and the call number.
    cm::HangupCallRqst strangerHangup;
    strangerHangup.call = {0x2B, 9};
    cm::LoginRsp refused;
    refused.result = cm::kLoginRefusedWithBlock;

    const Bytes accepted = cm::encodeMessage(setupAnswer(0));
    const Bytes placesFull = cm::encodeMessage(setupAnswer(cm::kResultPlacesFull));
    const Bytes modify = cm::encodeMessage(fullscreen);
    const Bytes iframe = cm::encodeMessage(keyFrame);
    const Bytes bye = cm::encodeMessage(hangup);
    // The cut and the length byte have to change together: with a length of 4 over 4 body bytes
    // the framing still holds, and the key frame request joined behind it starts where a reader
    // expects it.
    Bytes shortBody = cm::encodeMessage(keyFrame);
    shortBody.resize(cm::kPduBaseSize + 4);
    shortBody[27] = 4;  // bodyLength 4: a call id cut in half

    writeSeed("signalling_message", "accepted-fullscreen-iframe-hangup", joined({accepted, modify, iframe, bye}));
    writeSeed("signalling_message", "places-full", placesFull);
    writeSeed("signalling_message", "unknown-call", cm::encodeMessage(strangerHangup));
    writeSeed("signalling_message", "short-body", joined({shortBody, iframe}));
    writeSeed("signalling_message", "login-refused", cm::encodeMessage(refused));

    // Stream seeds: the first byte picks the cuts between reads (0: one read).
    Bytes huge = cm::encodeMessage(fullscreen);
    const uint32_t hugeBody = 9000;
    // The added zeros make the body really as long as the header says. The length is big-endian in
    // bytes 24 to 27, so 9000 (0x2328) becomes 00 00 23 28.
    huge.resize(cm::kPduBaseSize + hugeBody, 0);
    for (int i = 0; i < 4; ++i)
        huge[24 + i] = uint8_t(hugeBody >> (8 * (3 - i)));
    writeSeed("session_stream", "one-read", joined({Bytes{0}, accepted, modify, iframe}));
    writeSeed("session_stream", "small-cuts", joined({Bytes{1}, accepted, iframe, bye}));
    // The same overlong message comes in pieces here and in a single read below. The request
    // behind it matters: the session must either hand up both messages or end.
    writeSeed("session_stream", "longer-than-buffer-cut", joined({Bytes{3}, huge, iframe}));
    writeSeed("session_stream", "longer-than-buffer-whole", joined({Bytes{0}, huge, iframe}));
    // 28 bytes reach just past the length field, so the header announces a body that never comes
    // and no message may be handed up.
    writeSeed("session_stream", "header-only", joined({Bytes{5}, Bytes(iframe.begin(), iframe.begin() + 28)}));
}

// A sender's side of a whole mirroring session with the receiver (its first
// connection has the login id 1001), and the near misses.
void receiverSignallingSeeds() {
    cm::LoginRqst login;
    cm::setText(login.user, "pc-client");
    cm::setText(login.pin, "1234");
    // Copied once the user is set, so only the PIN differs from the good login.
    cm::LoginRqst wrongPin = login;
    cm::setText(wrongPin.pin, "0000");
    const cm::CallBase call{1001, 1};
    cm::SetupCallRqst setup;
    setup.call = call;
    setup.media = cm::clientMediaDesp();
    setup.media.format2.mode = 2;
    cm::setText(setup.equipment.deviceName, "PC-1");
    // Only the call number changes in the copies, so the places-full seed asks for three calls
    // under one login.
    cm::SetupCallRqst second = setup;
    second.call.callNo = 2;
    cm::SetupCallRqst third = setup;
    third.call.callNo = 3;
    cm::ConnectCallRqst connect;
    connect.call = call;
    connect.media = setup.media;
    cm::ModifyCallRqst fullscreen;
    fullscreen.call = call;
    fullscreen.media = setup.media;
    // A real picture size, where signallingSeeds puts kFullscreenOn in both fields.
    fullscreen.media.format2.width = 1920;
    fullscreen.media.format2.height = 1080;
    cm::IFrameRqst keyFrame;
    keyFrame.call = call;
    cm::HangupCallRqst hangup;
    hangup.call = call;

    const Bytes loggedIn = cm::encodeMessage(login);
    const Bytes session =
        joined({loggedIn, cm::encodeMessage(setup), cm::encodeMessage(connect), cm::encodeMessage(fullscreen),
                cm::encodeMessage(keyFrame), cm::encodeMessage(hangup)});
    // Cut and relabelled alike, to 100 body bytes, so the framing is consistent and the body alone
    // is short.
    Bytes shortSetup = cm::encodeMessage(setup);
    shortSetup.resize(cm::kPduBaseSize + 100);
    for (int i = 0; i < 4; ++i)
        shortSetup[24 + i] = uint8_t(100u >> (8 * (3 - i)));
    // Only the header claims 9000 bytes here; unlike the huge message in signallingSeeds, the body
    // is not extended to match.
    Bytes oversized = cm::encodeMessage(keyFrame);
    for (int i = 0; i < 4; ++i)
        oversized[24 + i] = uint8_t(9000u >> (8 * (3 - i)));

    writeSeed("receiver_signalling", "session", session);
    writeSeed("receiver_signalling", "wrong-pin-then-setup",
              joined({cm::encodeMessage(wrongPin), cm::encodeMessage(setup)}));
    writeSeed("receiver_signalling", "places-full",
              joined({loggedIn, cm::encodeMessage(setup), cm::encodeMessage(second), cm::encodeMessage(third)}));
    writeSeed("receiver_signalling", "short-setup", joined({loggedIn, shortSetup}));
    writeSeed("receiver_signalling", "oversized", joined({loggedIn, oversized}));
    // A well-formed message going the wrong way: the answer a receiver would send, arriving at the
    // receiver.
    writeSeed("receiver_signalling", "answer-not-request", joined({loggedIn, cm::encodeMessage(setupAnswer(0))}));
}

// One record of the receiver's RTP input: port and time, length, datagram.
Bytes rtpRecord(bool audio, int elapsedMs, const Bytes& datagram) {
    // The low bit picks the port and the seven bits above it hold the time, so elapsedMs must stay
    // within 0 to 127. Sound after 2 ms gives 2 * 2 + 1 = 5, and its 15-byte datagram makes the
    // record start 05 00 0F.
    Bytes record{uint8_t((elapsedMs << 1) | (audio ? 1 : 0)), uint8_t(datagram.size() >> 8), uint8_t(datagram.size())};
    record.insert(record.end(), datagram.begin(), datagram.end());
    return record;
}

Bytes rtpDatagram(uint8_t payloadType, uint16_t sequence, uint32_t timestamp, bool marker, const Bytes& payload) {
    // A plain 12-byte RTP header: version 2, no extension and one fixed source id for all streams.
    // The marker shares its byte with the payload type, which must stay below 128: 96 with the
    // marker is 0xE0.
    Bytes datagram{0x80,
                   uint8_t((marker ? 0x80 : 0) | payloadType),
                   uint8_t(sequence >> 8),
                   uint8_t(sequence),
                   uint8_t(timestamp >> 24),
                   uint8_t(timestamp >> 16),
                   uint8_t(timestamp >> 8),
                   uint8_t(timestamp),
                   0x12,
                   0x34,
                   0x56,
                   0x78};
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    return datagram;
}

// Screen packets of each packetization (single unit, STAP-A, FU-A) out of
// order and with a gap, a sender report on the same port, and sound.
void receiverRtpSeeds() {
    const Bytes sps{0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF, 0xE5, 0x84, 0x00, 0x00, 0x03, 0x00, 0x04};
    const Bytes pps{0x68, 0xCE, 0x3C, 0x80};
    // Each unit follows its own two-byte size: 00 0F and 15 bytes, then 00 04 and 4 bytes, 24 with
    // the leading byte. The single-byte casts hold for units under 256 bytes.
    Bytes stap{0x78, 0x00, uint8_t(sps.size())};
    stap.insert(stap.end(), sps.begin(), sps.end());
    stap.insert(stap.end(), {0x00, uint8_t(pps.size())});
    stap.insert(stap.end(), pps.begin(), pps.end());
    // The fragments are told apart by the top bits of their second byte: 0x80 marks the start,
    // 0x40 the end.
    const Bytes idrStart{0x7C, 0x85, 0x88, 0x84, 0x00, 0x33, 0xFF};
    const Bytes idrEnd{0x7C, 0x45, 0x10, 0x20, 0x30};
    const Bytes slice{0x41, 0x9A, 0x02, 0x04, 0x08};
    // The length field counts 32-bit words less one: 6 stands for 28 bytes. The source id is that
    // of rtpDatagram, and the RTP time is 3000 (0x0BB8), the same as the first slices'.
    const Bytes senderReport{0x80, 200,  0x00, 0x06, 0x12, 0x34, 0x56, 0x78, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x0B, 0xB8, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x64};
    const Bytes opus{0xFC, 0xFF, 0xFE};
    // Screen packets arrive as 1, 2, 3, 5, 4, 8: one swap to put right, then 6 and 7 missing for
    // good after a pause of 120 ms. The sound has its own numbering.
    writeSeed("receiver_rtp", "key-frame-then-slices",
              joined({rtpRecord(false, 0, rtpDatagram(96, 1, 0, false, stap)),
                      rtpRecord(false, 1, rtpDatagram(96, 2, 0, false, idrStart)),
                      rtpRecord(false, 1, rtpDatagram(96, 3, 0, true, idrEnd)),
                      rtpRecord(true, 2, rtpDatagram(111, 1, 960, true, opus)),
                      rtpRecord(false, 30, rtpDatagram(96, 5, 3000, true, slice)),
                      rtpRecord(false, 2, rtpDatagram(96, 4, 3000, false, slice)), rtpRecord(false, 3, senderReport),
                      rtpRecord(false, 120, rtpDatagram(96, 8, 6000, true, slice))}));
    // The next packet already has a new timestamp and is a whole unit, so the fragment begun in
    // the first one can never be completed.
    writeSeed("receiver_rtp", "fragment-without-end",
              joined({rtpRecord(false, 0, rtpDatagram(96, 1, 0, false, idrStart)),
                      rtpRecord(false, 1, rtpDatagram(96, 2, 3000, true, slice))}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    corpusRoot = argv[1];
    // mkdir makes one level only: the parent of the root must exist, and the root must be there
    // before writeSeed adds the target directories.
    mkdir(corpusRoot.c_str(), 0755);
    discoverySeeds();
    modeSettingsSeeds();
    historySeeds();
    signallingSeeds();
    receiverSignallingSeeds();
    receiverRtpSeeds();
    return 0;
}
