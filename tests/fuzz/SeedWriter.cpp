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

std::string corpusRoot;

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

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

void putLittle32(Bytes& at, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[offset + i] = uint8_t(value >> (8 * i));
}

void putBig16(Bytes& at, std::size_t offset, uint16_t value) {
    at[offset] = uint8_t(value >> 8);
    at[offset + 1] = uint8_t(value);
}

void putText(Bytes& at, std::size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), at.begin() + std::ptrdiff_t(offset));
}

Bytes discoveryReply(std::size_t size, const std::string& serial, const std::string& name) {
    Bytes reply(size, 0);
    putLittle32(reply, 0, 0x01EFCDAB);
    putLittle32(reply, 8, 7);
    putText(reply, 12, serial.substr(0, 64));
    putText(reply, 76, name.substr(0, 296));
    putBig16(reply, 372, 8288);
    putBig16(reply, 374, 2);
    putBig16(reply, 376, 1);
    putBig16(reply, 378, 15);
    if (size >= 384)
        reply[383] = 1;
    return reply;
}

void discoverySeeds() {
    const std::string room = "\xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4";  // a Chinese room name
    writeSeed("discovery_reply", "reply-with-mask", discoveryReply(384, "TV-0001", "Tavi " + room));
    writeSeed("discovery_reply", "reply-without-mask", discoveryReply(380, "TV-0002", "Meeting room"));
    std::string longName;
    while (longName.size() < 296)
        longName += room;
    writeSeed("discovery_reply", "reply-long-texts", discoveryReply(384, std::string(64, 'S'), longName));
    writeSeed("discovery_reply", "request-echo", Bytes{0xFF, 0xFE, 0xFD, 0xFC, 0, 0, 0, 0, 7, 0, 0, 0});
}

void modeSettingsSeeds() {
    const std::string mode = "framerate=30\npreset=veryfast\nrf=23\nmaxbitrate=6000\nwidth=1920\nheight=1080\n";
    writeSeed("mode_settings", "all-modes",
              textBytes("; modes\n[General]\n" + mode + "[Screensharing]\n" + mode + "[RealtimeVideo]\n" + mode +
                        "[Performance]\n" + mode));
    writeSeed("mode_settings", "missing-key", textBytes("[General]\nframerate=30\npreset=fast\n"));
    writeSeed("mode_settings", "bad-values",
              textBytes("[Performance]\nframerate=sixty\npreset=\nrf=-1\n"
                        "maxbitrate=99999999999\nwidth=0x500\nheight= 720\n"));
    writeSeed("mode_settings", "duplicate-section", textBytes("[General]\n" + mode + "[General]\n" + mode));
    writeSeed("mode_settings", "no-section", textBytes("framerate=30\n"));
}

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
    writeSeed("history_file", "wrong-types",
              historyFile(QJsonArray{QJsonObject{{"ipv4", 7}, {"port", "x"}, {"name", QJsonArray{}}}, 3, "text"}));
    writeSeed("history_file", "object-not-list", historyFile(QJsonObject{{"ipv4", "192.0.2.11"}}));
    writeSeed("history_file", "plain-json", textBytes("[{\"ipv4\":\"192.0.2.11\",\"port\":8288}]"));
}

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
    cm::HangupCallRqst strangerHangup;
    strangerHangup.call = {0x2B, 9};
    cm::LoginRsp refused;
    refused.result = cm::kLoginRefusedWithBlock;

    const Bytes accepted = cm::encodeMessage(setupAnswer(0));
    const Bytes placesFull = cm::encodeMessage(setupAnswer(cm::kResultPlacesFull));
    const Bytes modify = cm::encodeMessage(fullscreen);
    const Bytes iframe = cm::encodeMessage(keyFrame);
    const Bytes bye = cm::encodeMessage(hangup);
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
    huge.resize(cm::kPduBaseSize + hugeBody, 0);
    for (int i = 0; i < 4; ++i)
        huge[24 + i] = uint8_t(hugeBody >> (8 * (3 - i)));
    writeSeed("session_stream", "one-read", joined({Bytes{0}, accepted, modify, iframe}));
    writeSeed("session_stream", "small-cuts", joined({Bytes{1}, accepted, iframe, bye}));
    writeSeed("session_stream", "longer-than-buffer-cut", joined({Bytes{3}, huge, iframe}));
    writeSeed("session_stream", "longer-than-buffer-whole", joined({Bytes{0}, huge, iframe}));
    writeSeed("session_stream", "header-only", joined({Bytes{5}, Bytes(iframe.begin(), iframe.begin() + 28)}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    corpusRoot = argv[1];
    mkdir(corpusRoot.c_str(), 0755);
    discoverySeeds();
    modeSettingsSeeds();
    historySeeds();
    signallingSeeds();
    return 0;
}
