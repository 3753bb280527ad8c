// A stand-in engine for driving the client's windows without a network: it
// records every call, answers sweeps with the receivers it is told about and
// returns the results a test sets. Like the real engine, its login and
// startMirror can be made to wait, may be called from another thread, and its
// destruction ends those waits (the operation returns -1).
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "CallLog.h"
#include "StewardIntf.h"

class FakeStreamer : public StreamerIntf {
public:
    void init() override {}
    int screenCount() override { return 1; }
    int setScreen(int) override { return 0; }
    int audioDeviceCount() override { return 0; }
    int audioDeviceName(int, char*) override { return -1; }
    int screenName(int, char*) override { return -1; }
    int setHold(int) override { return 0; }
    int windowChoice() override { return kWindowsNone; }
    int windowCount() override { return 0; }
    int windowInfo(int, _WindowInfo*) override { return -1; }
    int setWindow(uint32_t) override { return -1; }
    int setAudioDevice(int) override { return 0; }
    void setEncoderSettings(const _EncoderSettings*) override {}
    void setDestination(const char*, unsigned short, unsigned short) override {}
    int start() override { return 0; }
    void stop() override {}
    void requestIFrame() override {}
    int isRunning() override { return 0; }
    void setVideoMode(bool changeDriven) override { videoModes.append(changeDriven); }
    void onDisplayChange(const _EncoderSettings*) override {}

    QVector<bool> videoModes;
};

class FakeSteward : public StewardIntf {
public:
    explicit FakeSteward(StewardNotify* notify) : notify_(notify) {}
    // Ends the waits of held operations and returns once they have left.
    ~FakeSteward() override;

    // Receivers that answer sweeps (and probes of their address).
    QVector<_ServerInfo> receivers;
    QStringList audioDevices;
    int screens = 1;
    std::atomic<int> loginResult{0};
    std::atomic<int> startResult{0};
    QString acceptedPin;  // when set, a login with another PIN fails with -3
    // false: sweeps and probes are noted but not answered (the test answers
    // for the receivers itself, late).
    std::atomic<bool> answersSweeps{true};

    // Every call so far, one line each, for example "login 192.0.2.11 8080 pin".
    QStringList calls() const { return calls_.lines(); }
    void clearCalls() { calls_.clear(); }

    // While held, the operation ("login", "startMirror" or "stopMirror") waits, as for a
    // receiver that does not answer, until released or until 10 s passed.
    void hold(const QString& operation);
    void release(const QString& operation);

    static _ServerInfo receiver(const char* ip, const char* name, uint32_t version = 0x01000008, uint32_t mask = 0,
                                uint16_t port = 8191);

    int startServerDetecting() override;
    int stopServerDetecting() override;
    int detectServer(const _ServerInfo* host) override;
    int login(const char* ip, unsigned short port, const char* pin) override;
    int login(const char* ip, unsigned short port) override;
    int setMirrorMode(int mode) override;
    int onDisplayChange() override;
    int screenCount() override;
    int setScreen(int index) override;
    int audioDeviceCount() override;
    int audioDeviceName(int index, char* name) override;
    int setAudioDevice(int id) override;
    int startMirror() override;
    int stopMirror() override;
    int requestFullscreen() override;
    int exitFullscreen() override;
    StreamerIntf* streamer() override { return &streamer_; }
    // From modes (mode 1 at index 0), -1 for a mode it has not.
    int modeSettings(int mode, _EncoderSettings* settings) override;
    // From screenNames; -1 past its end.
    int screenName(int index, char* name) override;
    int setHold(int hold) override;
    // As windowChoice and windows say; setWindow is recorded ("setWindow 7")
    // and answers setWindowResult.
    int windowChoice() override { return windowChoiceValue; }
    int windowCount() override;
    int windowInfo(int index, _WindowInfo* info) override;
    int setWindow(uint32_t id) override;
    // A window the fake lists: its icon one ARGB colour (none when 0).
    struct Window {
        uint32_t id;
        QString title;
        uint32_t iconArgb;
        int iconSize;
    };
    int windowChoiceValue = kWindowsNone;
    std::atomic<int> setWindowResult{0};  // where windows are offered
    QVector<Window> windows;              // listed with kWindowsListed
    QStringList screenNames;
    QVector<_EncoderSettings> modes;

    FakeStreamer& fakeStreamer() { return streamer_; }
    // The calls whose line starts with prefix.
    QStringList callsStartingWith(const QString& prefix) const;

private:
    // Waits while operation is held; false when the engine is being
    // destroyed meanwhile (the operation then touches nothing more).
    bool waitForRelease(const QString& operation);

    StewardNotify* notify_;
    FakeStreamer streamer_;
    std::mutex lock_;  // guards held_, waiting_ and closing_
    std::condition_variable released_;
    std::condition_variable left_;
    QStringList held_;
    int waiting_ = 0;
    bool closing_ = false;
    CallLog calls_;
};
