/*
 * Finds the first usable RTCP sender report in a datagram and uses its pair of wall-clock and RTP
 * times to turn other RTP timestamps of that stream into the sender's time, in microseconds since
 * 1970.
 */
#include "SenderReport.h"

namespace {

constexpr uint8_t kVersion = 2;
constexpr uint8_t kSenderReportType = 200;
constexpr uint8_t kLastRtcpType = 207;
constexpr std::size_t kCommonHeader = 4;
// Header, SSRC, NTP time, RTP time, packet and octet counts.
constexpr std::size_t kSenderInfoEnd = 28;
// From 1900, where NTP counts, to 1970.
constexpr int64_t kNtpToUnixSeconds = 2208988800LL;
constexpr int64_t kMicrosPerSecond = 1000000;

uint32_t big32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

}  // namespace

std::optional<SenderReport> SenderReport::find(const uint8_t* datagram, std::size_t size) {
    std::size_t at = 0;
    while (at + kCommonHeader <= size) {
        const uint8_t* packet = datagram + at;
        if (packet[0] >> 6 != kVersion || packet[1] < kSenderReportType || packet[1] > kLastRtcpType)
            return std::nullopt;
        // The field counts 32-bit words less one, so 6 gives 28 bytes. The result is at least 4,
        // so the walk always advances.
        const std::size_t length = 4 * (std::size_t(packet[2] << 8 | packet[3]) + 1);
        if (at + length > size)
            return std::nullopt;
        if (packet[1] == kSenderReportType && length >= kSenderInfoEnd) {
            SenderReport report;
            report.ssrc = big32(packet + 4);
            report.ntp = uint64_t(big32(packet + 8)) << 32 | big32(packet + 12);
            report.rtpTimestamp = big32(packet + 16);
            return report;
        }
        at += length;
    }
    return std::nullopt;
}

int64_t SenderReport::senderMicrosAt(uint32_t rtp, int clockRate) const {
    const int64_t seconds = int64_t(ntp >> 32) - kNtpToUnixSeconds;
    // The fraction counts in units of 1/2^32 second: 0x80000000 gives 500000.
    const int64_t fraction = int64_t((ntp & 0xFFFFFFFFu) * kMicrosPerSecond >> 32);
    const int64_t reportMicros = seconds * kMicrosPerSecond + fraction;
    // The signed difference survives wrap-around and allows earlier times: 5 against 0xFFFFFFFB is
    // 10 ticks.
    const int32_t ticks = int32_t(rtp - rtpTimestamp);
    return reportMicros + int64_t(ticks) * kMicrosPerSecond / clockRate;
}
