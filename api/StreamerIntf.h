// The media library: captures a screen and an audio source, encodes them and
// streams them over RTP to the receiver. Operations come one at a time but
// from several threads (the engine serialises them: the client's GUI thread
// and engine worker, the engine's IO thread and stream watch);
// requestIFrame alone may come at any time, from any thread, also while
// another operation runs.
#pragma once

#include <cstdint>
#include <functional>

#if defined(STREAMER_BUILD)
#define STREAMER_API __attribute__((visibility("default")))
#else
#define STREAMER_API
#endif

// Encoder settings of one mirror mode. The engine hands a pointer to its own
// instance; the field order is part of the interface.
struct _EncoderSettings {
    int32_t framerate;   // frames per second
    int32_t width;       // output width; 0 or less: the monitor's own
    int32_t height;      // output height; 0 or less: the monitor's own
    int32_t preset;      // x264 speed preset, 0 ultrafast .. 9 placebo
    int32_t rf;          // constant rate factor
    int32_t maxbitrate;  // VBV maximum rate, kbit/s
};
static_assert(sizeof(_EncoderSettings) == 24, "_EncoderSettings is six 32-bit integers");

// Audio source ids accepted by setAudioDevice besides the enumerated 0..n-1.
enum StreamerAudioId {
    kAudioNone = -4,
    kAudioDefaultPlayback = -3,
    kAudioDefaultRecording = -2,
    kAudioDefaultCommunication = -1,
};

// What setHold holds the stream at. While held the encoder does no work:
// the receiver gets skip frames at the rate and silence.
enum StreamerHold {
    kHoldNone = 0,   // the stream follows the screen and the sound
    kHoldPause = 1,  // the last picture stays
    kHoldBlank = 2,  // a black picture
};

// How the user picks a window to share alone (windowChoice).
enum StreamerWindowChoice {
    kWindowsNone = 0,       // this desktop cannot share a single window
    kWindowsListed = 1,     // from windowInfo's list (X11: the window manager's top-level windows)
    kWindowsByDesktop = 2,  // in the desktop's own screen-cast dialog (Wayland), which offers windows too
};

// A top-level window that can be shared alone. Texts are NUL-terminated UTF-8.
struct _WindowInfo {
    uint32_t id;             // the display server's id of the window
    char title[256];         // its title, cut at a character boundary
    int32_t iconSize;        // side of icon in pixels (at most 32); 0: the window has none
    uint32_t icon[32 * 32];  // ARGB, not premultiplied, iconSize rows of iconSize pixels
};

class StreamerIntf {
public:
    virtual ~StreamerIntf() = default;

    // Chooses the capture (the desktop portal in a Wayland session, the X
    // display otherwise), connects to the sound server and enumerates devices.
    virtual void init() = 0;
    virtual int screenCount() = 0;
    // Returns 0, or -1 for an index outside 0..screenCount()-1.
    virtual int setScreen(int index) = 0;
    virtual int audioDeviceCount() = 0;
    // Writes the device's UTF-8 name, NUL-terminated, into a 128-byte buffer.
    // Returns 0, or -1 for a bad index (the buffer is then left untouched).
    virtual int audioDeviceName(int index, char* name) = 0;
    // Returns 0, or -1 for an id below -4 or past the enumerated devices.
    virtual int setAudioDevice(int id) = 0;
    virtual void setEncoderSettings(const _EncoderSettings* settings) = 0;
    virtual void setDestination(const char* ip, unsigned short screenPort, unsigned short secondPort) = 0;
    // Opens the capture ahead of a call, where that may ask the user: on
    // Wayland the desktop's screen-cast session, with its dialog. Returns 0,
    // or negative when the capture cannot start (the cause is traced). The
    // next start streams from it; stop lets it go. Elsewhere it does nothing.
    virtual int prepare() { return 0; }
    // Returns 0 once streaming has started, negative on failure.
    virtual int start() = 0;
    virtual void stop() = 0;
    virtual void requestIFrame() = 0;
    // 1 from start to stop, but 0 once the stream gave up by itself (the
    // desktop ended the screen cast, or the encoder failed); stop tidies up.
    virtual int isRunning() = 0;
    // false: constant-rate capture; true: capture only when the screen changed.
    virtual void setVideoMode(bool changeDriven) = 0;
    virtual void onDisplayChange(const _EncoderSettings* settings) = 0;
    // Writes screen index's name as the display server knows it (the RandR
    // monitor on X11, the compositor's output on Wayland: "DP-1"), UTF-8 and
    // NUL-terminated, into a 128-byte buffer. Returns 0, or -1 for a bad
    // index (the buffer is then left untouched).
    virtual int screenName(int index, char* name) = 0;
    // hold is a StreamerHold, kept until the next setHold or stop. Returns
    // 0, or -1 for another number.
    virtual int setHold(int hold) = 0;
    // A StreamerWindowChoice for this desktop; valid after init.
    virtual int windowChoice() = 0;
    // Lists the windows anew and returns how many there are (0 unless
    // windowChoice is kWindowsListed).
    virtual int windowCount() = 0;
    // Fills info for window index of the last windowCount. Returns 0, or -1
    // for a bad index (info is then left untouched).
    virtual int windowInfo(int index, _WindowInfo* info) = 0;
    // Shares one window instead of a screen from the next start, until
    // setScreen: the window of that id (kWindowsListed), or whatever the
    // desktop's dialog offers besides screens (kWindowsByDesktop; id is not
    // used). The receiver gets it centred on black at the mode's size. A
    // shared window that closes keeps its last picture a moment, then the
    // stream ends by itself with the trace line "capture: the shared window
    // was closed". Returns 0, or -1 for a window that is not there or a
    // desktop that shares no single window.
    virtual int setWindow(uint32_t id) = 0;
};

// The trace hook: (level, source, text). level follows the trace library's
// scale (2 failure .. 6 per-packet detail); source names the emitting part of
// the library (for example "capture" or "encoder"); text is the formatted line,
// NUL-terminated, owned by the caller and valid only during the call.
using StreamerTraceFun = std::function<void(unsigned int, const char*, char*)>;

STREAMER_API StreamerIntf* createStreamer();
STREAMER_API void set_streamer_tracefun(StreamerTraceFun fun);
