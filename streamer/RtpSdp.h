// The session description a receiver uses to decode what the library sends
// to ip: H.264 on videoPort and Opus on audioPort, with the fixed payload
// types and RTCP on the same ports. Link streamer_core to use it.
// libavformat's SDP reader ignores rtcp-mux and listens on each port + 1 as
// well, so with it the two ports must not be neighbours.
// A plain function: any thread.
#pragma once

#include <cstdint>
#include <string>

namespace streamer {

std::string rtpSdp(const std::string& ip, uint16_t videoPort, uint16_t audioPort);

}  // namespace streamer
