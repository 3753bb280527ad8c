// The engine object behind StewardIntf: discovery, mirror control and the
// media library it drives.
#pragma once

#include "ServerDetector.h"
#include "StewardIntf.h"

#include <memory>

class Steward : public StewardIntf {
public:
    explicit Steward(StewardNotify* notify);
    ~Steward() override;
    Steward(const Steward&) = delete;
    Steward& operator=(const Steward&) = delete;

    // Discovery.
    int startServerDetecting() override;
    int stopServerDetecting() override;
    int detectServer(const _ServerInfo* host) override;

    // Mirror control.
    int login(const char* ip, unsigned short port, const char* pin) override;
    int login(const char* ip, unsigned short port) override;
    int setMirrorMode(int mode) override;
    int onDisplayChange() override;
    int startMirror() override;
    int stopMirror() override;
    int requestFullscreen() override;
    int exitFullscreen() override;

    // Capture sources, passed on to the media library.
    int screenCount() override;
    int setScreen(int index) override;
    int audioDeviceCount() override;
    int audioDeviceName(int index, char* name) override;
    int setAudioDevice(int id) override;
    StreamerIntf* streamer() override;

private:
    int notAvailable(const char* function);

    StewardNotify* notify_;  // not owned
    std::unique_ptr<StreamerIntf> streamer_;
    _EncoderSettings encoderSettings_{};  // of the current mirror mode
    int modeCode_ = 0;                    // the mode value sent to the receiver
    // Last: its receive thread calls notify_ until the detector is gone.
    std::unique_ptr<ServerDetector> detector_;
};
