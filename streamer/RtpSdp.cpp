/*
 * Writes a session description with one video and one audio section, taking the payload types from
 * the sender's constants so that both ends agree.
 */
#include "RtpSdp.h"

#include "RtpSender.h"

#include <sstream>

namespace streamer {

std::string rtpSdp(const std::string& ip, uint16_t videoPort, uint16_t audioPort) {
    std::ostringstream sdp;
    // Order matters: an attribute belongs to the m= line above it, which is why rtcp-mux appears
    // twice. SDP lines end in CRLF.
    sdp << "v=0\r\n"
        << "o=- 0 0 IN IP4 " << ip << "\r\n"
        << "s=Streamer\r\n"
        << "c=IN IP4 " << ip << "\r\n"
        << "t=0 0\r\n"
        << "m=video " << videoPort << " RTP/AVP " << kVideoPayloadType << "\r\n"
        << "a=rtpmap:" << kVideoPayloadType << " H264/90000\r\n"
        << "a=fmtp:" << kVideoPayloadType << " packetization-mode=1\r\n"
        << "a=rtcp-mux\r\n"
        << "m=audio " << audioPort << " RTP/AVP " << kAudioPayloadType << "\r\n"
        << "a=rtpmap:" << kAudioPayloadType << " opus/48000/2\r\n"
        << "a=fmtp:" << kAudioPayloadType << " sprop-stereo=1\r\n"
        << "a=rtcp-mux\r\n";
    return sdp.str();
}

}  // namespace streamer
