// The engine's public interface: the only thing the client knows of discovery,
// signalling and the media pipeline. createSteward is the library's one export.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MirrorMode.h"
#include "StreamerIntf.h"

#if defined(STEWARD_BUILD)
#define STEWARD_API __attribute__((visibility("default")))
#else
#define STEWARD_API
#endif

// Why a call ended or was refused: the receiver's code (-15 no free screen
// place, 2 hung up) or a negative engine-side reason (-6 connection closed).
typedef int32_t Reason;

// A receiver as discovery reports it. Texts are NUL-terminated UTF-8 and the
// widths include the terminator. The layout is shared byte for byte.
struct _ServerInfo {
    char serial[64];
    char ip[16];
    uint16_t port;  // signalling (TCP) port, host order
    char name[38];
    uint32_t version;  // major << 24 | minor << 16 | build
    uint32_t mask;     // bit 0: a casting PIN is required
};
static_assert(sizeof(_ServerInfo) == 128, "_ServerInfo is 128 bytes");
static_assert(offsetof(_ServerInfo, serial) == 0, "serial at 0");
static_assert(offsetof(_ServerInfo, ip) == 64, "ip at 64");
static_assert(offsetof(_ServerInfo, port) == 80, "port at 80");
static_assert(offsetof(_ServerInfo, name) == 82, "name at 82");
static_assert(offsetof(_ServerInfo, version) == 120, "version at 120");
static_assert(offsetof(_ServerInfo, mask) == 124, "mask at 124");

enum : uint32_t { kServerMaskPinRequired = 1u };

// Callbacks from the engine's own threads. Implementations must not call back
// into the engine from them; they hand the work over to their own thread.
class StewardNotify {
public:
    virtual void onServerDetected(const _ServerInfo* info) = 0;
    virtual void onCallEnd(const Reason& reason) = 0;
    virtual void onCallUpdate(bool fullscreen) = 0;
    // During a call: the receiver's link has carried nothing for a few
    // seconds (true; the call ends if it stays so), or answers again (false).
    virtual void onLinkSilent(bool /*silent*/) {}
    // The media library did not start, or stopped streaming by itself; why
    // is its own last failure line (English, may be empty), valid during the
    // call. Comes before the failed start returns or the call's end.
    virtual void onMediaFailure(const char* /*why*/) {}

protected:
    ~StewardNotify() = default;
};

// Called from the client's threads (its GUI thread and its engine worker,
// also both at once), never from a StewardNotify callback.
class StewardIntf {
public:
    // The engine may be destroyed while another thread is inside one of its
    // operations, so that quitting never waits for the network: a wait for
    // the receiver (login, startMirror) ends at once and returns -1, an
    // operation called meanwhile returns -1 at once, and the destructor
    // returns once the operation under way has left the engine. Nothing may
    // call the engine once the destructor has returned, nor use the object
    // that streamer() gave once it has begun.
    virtual ~StewardIntf() = default;

    virtual int startServerDetecting() = 0;
    virtual int stopServerDetecting() = 0;
    virtual int detectServer(const _ServerInfo* host) = 0;
    virtual int login(const char* ip, unsigned short port, const char* pin) = 0;
    virtual int login(const char* ip, unsigned short port) = 0;
    // mode is a MirrorMode. -1 for another number, or when its section of
    // the settings file cannot be read (the settings are then unchanged).
    virtual int setMirrorMode(int mode) = 0;
    virtual int onDisplayChange() = 0;
    virtual int screenCount() = 0;
    virtual int setScreen(int index) = 0;
    virtual int audioDeviceCount() = 0;
    virtual int audioDeviceName(int index, char* name) = 0;
    virtual int setAudioDevice(int id) = 0;
    virtual int startMirror() = 0;
    virtual int stopMirror() = 0;
    virtual int requestFullscreen() = 0;
    virtual int exitFullscreen() = 0;
    virtual StreamerIntf* streamer() = 0;
    // What setMirrorMode(mode) would hand the media library (the mode's
    // section of the settings file, within what the encoder and the receiver
    // take), written to settings; changes nothing. 0, or -1 as setMirrorMode
    // gives it (settings are then left as they were).
    virtual int modeSettings(int mode, _EncoderSettings* settings) = 0;
    // The media library's name of screen index (StreamerIntf::screenName).
    virtual int screenName(int index, char* name) = 0;
    // Holds the running stream (StreamerIntf::setHold); 0, or -1 for a hold
    // that is no StreamerHold.
    virtual int setHold(int hold) = 0;
    // Sharing one window instead of a screen: the media library's
    // windowChoice, windowCount, windowInfo and setWindow. setWindow during a
    // call switches the capture as setScreen does.
    virtual int windowChoice() = 0;
    virtual int windowCount() = 0;
    virtual int windowInfo(int index, _WindowInfo* info) = 0;
    virtual int setWindow(uint32_t id) = 0;
};

extern "C" STEWARD_API StewardIntf* createSteward(StewardNotify* notify);
