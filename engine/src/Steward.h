// The engine object behind StewardIntf: discovery, mirror control and the
// media library it drives. The client calls the StewardIntf operations from
// its GUI thread and its engine worker, possibly at once (a sweep while a
// login waits); the session and call callbacks come on the IO thread, the
// stream's end from the stream watch.
#pragma once

#include "ICallUser.h"
#include "IClientSessionUser.h"
#include "LoginAttempt.h"
#include "OperationGate.h"
#include "SerializedStreamer.h"
#include "ServerDetector.h"
#include "StewardIntf.h"
#include "StreamWatch.h"

#include <memory>
#include <atomic>
#include <mutex>
#include <string>

namespace cm {
class Call;
class ClientSession;
class ClientSessionManager;
}  // namespace cm

class Steward : public StewardIntf, public cm::IClientSessionUser, public cm::ICallUser {
public:
    explicit Steward(StewardNotify* notify);
    // May run while another thread is inside an operation (as the interface
    // allows): closes the gate, which ends a wait for the receiver at once,
    // and goes on once that operation has left.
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
    int modeSettings(int mode, _EncoderSettings* settings) override;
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
    int screenName(int index, char* name) override;
    int setHold(int hold) override;
    int windowChoice() override;
    int windowCount() override;
    int windowInfo(int index, _WindowInfo* info) override;
    int setWindow(uint32_t id) override;
    int setAudioDevice(int id) override;
    StreamerIntf* streamer() override;

    // Session and call callbacks, on the IO thread.
    void onLogin(uint32_t loginId, uint32_t aux, const int& result) override;
    void onError(const int& reason) override;
    void onLinkSilent(bool silent) override;
    void onCallIn(std::shared_ptr<cm::Call> call, const cm::_CallInfo& info, const cm::_MediaDesp& media) override;
    void onCallAccepted(std::shared_ptr<cm::Call> call, const cm::_MediaDesp& media) override;
    void onCallRejected(std::shared_ptr<cm::Call> call, const int& reason) override;
    void onConnectCall(std::shared_ptr<cm::Call> call, const cm::_MediaDesp& media) override;
    void onCallEnd(std::shared_ptr<cm::Call> call, const int& reason) override;
    void onCallUpdate(std::shared_ptr<cm::Call> call, const cm::_MediaDesp& media) override;
    void onRequestIFrame(std::shared_ptr<cm::Call> call) override;

    // Ends the call as a connection that the receiver closed ends it: the
    // media stops, the receiver is sent a hang-up if the link still carries
    // one, the session is given up, the client hears onCallEnd(reason), and
    // later requests are refused for want of a call. Whatever gives the
    // call up (a failing session, a wait that timed out, the media library)
    // ends it here. false when there was no call (or another thread ended
    // it first): a call ends once. Safe from any thread but the media
    // library's own, whose threads stopping the library joins.
    bool endCall(int reason);

    // How long login and startMirror wait for the receiver.
    static constexpr int kReplyTimeoutSeconds = 10;

    // The current mirror mode's settings and code, for the thread that
    // changes the mode.
    const _EncoderSettings& encoderSettings() const { return encoderSettings_; }
    int modeCode() const { return modeCode_; }

private:
    struct MediaDestination {
        char ip[16] = {};
        uint16_t screenPort = 0;
        uint16_t secondPort = 0;
    };

    std::shared_ptr<LoginAttempt> currentAttempt();
    std::shared_ptr<cm::Call> currentCall();
    // The current attempt, if any, is given up and replaced by next (login's
    // thread, or the destructor's).
    void replaceAttempt(const std::shared_ptr<LoginAttempt>& next);
    cm::_MediaDesp updateRecord();
    cm::_MediaDesp connectRecord();
    int sendFullscreen(const char* function, bool on);
    int startStreaming(LoginAttempt& attempt, const std::shared_ptr<cm::Call>& call);

    // Passed by every operation; closed first by the destructor.
    OperationGate gate_;
    StewardNotify* notify_;  // not owned
    // Process-wide, before the media library; never destroyed here.
    cm::ClientSessionManager* sessionManager_;
    SerializedStreamer streamer_;
    // Ends the call when the stream stops by itself.
    std::unique_ptr<StreamWatch> streamWatch_;
    _EncoderSettings encoderSettings_{};  // of the current mirror mode
    int modeCode_ = 0;                    // the mode value sent to the receiver
    // Guards what the IO thread's callbacks share with the client's threads: the
    // current attempt, the login address, the media destination and the
    // settings the connect record is built from.
    std::mutex signallingLock_;
    // The last login and its session and call; replaced whole by the next.
    std::shared_ptr<LoginAttempt> attempt_;
    std::string loginAddress_;
    MediaDestination destination_;
    std::atomic<bool> fullscreen_{false};
    // Last: its receive thread calls notify_ until the detector is gone.
    std::unique_ptr<ServerDetector> detector_;
};
