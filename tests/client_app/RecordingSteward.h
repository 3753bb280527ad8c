// Wraps the real engine and notes the client's settings calls with their
// results, so a test can tell that a choice reached the engine and that the
// engine took it. Everything is passed on unchanged.
#pragma once

#include <QStringList>
#include <memory>

#include "CallLog.h"
#include "StewardIntf.h"

// Stands in front of the engine's streamer. Only setVideoMode leaves an entry; the other calls go
// straight through, so a test cannot find them in this log.
class RecordingStreamer : public StreamerIntf {
public:
    // The pointer is used without a check in every call, so it must not be null and must outlive
    // this object.
    explicit RecordingStreamer(StreamerIntf* real) : real_(real) {}

    void init() override { real_->init(); }
    int screenCount() override { return real_->screenCount(); }
    int setScreen(int index) override { return real_->setScreen(index); }
    int audioDeviceCount() override { return real_->audioDeviceCount(); }
    int audioDeviceName(int index, char* name) override { return real_->audioDeviceName(index, name); }
    int screenName(int index, char* name) override { return real_->screenName(index, name); }
    int setHold(int hold) override { return real_->setHold(hold); }
    int windowChoice() override { return real_->windowChoice(); }
    int windowCount() override { return real_->windowCount(); }
    int windowInfo(int index, _WindowInfo* info) override { return real_->windowInfo(index, info); }
    int setWindow(uint32_t id) override { return real_->setWindow(id); }
    int setAudioDevice(int id) override { return real_->setAudioDevice(id); }
    void setEncoderSettings(const _EncoderSettings* settings) override { real_->setEncoderSettings(settings); }
    void setDestination(const char* ip, unsigned short screenPort, unsigned short secondPort) override {
        real_->setDestination(ip, screenPort, secondPort);
    }
    int prepare() override { return real_->prepare(); }
    int start() override { return real_->start(); }
    void stop() override { real_->stop(); }
    void requestIFrame() override { real_->requestIFrame(); }
    int isRunning() override { return real_->isRunning(); }
    // Adds an entry such as "setVideoMode true" to this object's own log, with no arrow or result.
    void setVideoMode(bool changeDriven) override;
    void onDisplayChange(const _EncoderSettings* settings) override { real_->onDisplayChange(settings); }

    // Separate from RecordingSteward::calls, so the order of a streamer call and a steward call
    // cannot be read from the two logs.
    CallLog calls;

private:
    // Not owned: inside RecordingSteward it comes from the engine that real_ there keeps alive.
    StreamerIntf* real_;
};

class RecordingSteward : public StewardIntf {
public:
    // The engine gets notify directly, so its notifications reach the client without passing
    // through this wrapper and are not logged.
    explicit RecordingSteward(StewardNotify* notify);

    int startServerDetecting() override { return real_->startServerDetecting(); }
    int stopServerDetecting() override { return real_->stopServerDetecting(); }
    int detectServer(const _ServerInfo* host) override { return real_->detectServer(host); }
    int login(const char* ip, unsigned short port, const char* pin) override { return real_->login(ip, port, pin); }
    int login(const char* ip, unsigned short port) override { return real_->login(ip, port); }
    int setMirrorMode(int mode) override;
    int onDisplayChange() override;
    int screenCount() override { return real_->screenCount(); }
    int setScreen(int index) override;
    int audioDeviceCount() override { return real_->audioDeviceCount(); }
    int audioDeviceName(int index, char* name) override { return real_->audioDeviceName(index, name); }
    int screenName(int index, char* name) override { return real_->screenName(index, name); }
    int setHold(int hold) override { return real_->setHold(hold); }
    int windowChoice() override { return real_->windowChoice(); }
    int windowCount() override { return real_->windowCount(); }
    int windowInfo(int index, _WindowInfo* info) override { return real_->windowInfo(index, info); }
    int setWindow(uint32_t id) override;
    int setAudioDevice(int id) override;
    int startMirror() override { return real_->startMirror(); }
    int stopMirror() override { return real_->stopMirror(); }
    int requestFullscreen() override { return real_->requestFullscreen(); }
    int exitFullscreen() override { return real_->exitFullscreen(); }
    // Hands out the wrapper instead of the engine's own streamer; otherwise setVideoMode calls
    // made through it would go unrecorded. The pointer is valid only as long as this object.
    StreamerIntf* streamer() override { return &streamer_; }
    int modeSettings(int mode, _EncoderSettings* settings) override { return real_->modeSettings(mode, settings); }

    // "setMirrorMode 1 -> 0": the call and the engine's result.
    CallLog calls;
    // The same object as streamer() returns, but with its concrete type, so that a test can read
    // its log.
    RecordingStreamer& recordingStreamer() { return streamer_; }

private:
    // The engine call is written as the result argument, so it has finished by the time the entry
    // is added.
    int note(const QString& call, int result);

    // Must stay declared before streamer_: members are initialised in this order, and streamer_ is
    // built from real_->streamer(). Destruction runs in reverse, so the wrapper goes before the
    // engine it points into.
    std::unique_ptr<StewardIntf> real_;
    RecordingStreamer streamer_;
};
