#pragma once

#include <QtGlobal>

// The UDP ports one call receives on. Each RTP port also uses the next port
// up for RTCP.
struct MediaPorts {
    quint16 video = 0;  // the screen stream (H.264)
    quint16 audio = 0;  // the second stream (Opus)
};
