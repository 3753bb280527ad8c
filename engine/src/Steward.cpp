#include "Steward.h"

#include "Call.h"
#include "EncoderLimits.h"
#include "ClientSession.h"
#include "ClientSessionManager.h"
#include "EngineTrace.h"
#include "Ipv4Address.h"
#include "MediaFailureNote.h"
#include "ModeSettingsFile.h"
#include "SessionAddress.h"
#include "platform/LocalHost.h"
#include "platform/MemoryRelease.h"

#include <memory>
#include <optional>

namespace {

// Result of an operation whose needed object is missing.
constexpr int kMissingObject = -2;
// A receiver that does not answer in time counts as a closed connection.
constexpr int kNoAnswer = -6;
// The media library stopped streaming by itself.
constexpr int kStreamEnded = -1;
// An operation turned away, or a wait ended, because the engine is being destroyed.
constexpr int kCancelled = ReplyWaiter::kCancelled;

constexpr const char* kLoginUser = "pc-client";
constexpr const char* kSettingsFile = "TaviClient.ini";

// The screen format's mode code that the receiver is told in set-up and
// update records: 2 for video, 0 for screen content.
constexpr int kModeCodeScreen = 0;
constexpr int kModeCodeVideo = 2;
constexpr int kModeCodeUnchanged = -1;

// Each mirror mode's section of the settings file and the mode code it sets.
struct ModeEntry {
    MirrorMode mode;
    const char* section;
    int modeCode;
};
constexpr ModeEntry kModes[] = {
    {kMirrorModeGeneral, "General", kModeCodeUnchanged},
    {kMirrorModeOffice, "Screensharing", kModeCodeScreen},
    {kMirrorModeVideo, "RealtimeVideo", kModeCodeVideo},
    {kMirrorModePerformance, "Performance", kModeCodeScreen},
};

const ModeEntry* modeEntry(int mode) {
    for (const ModeEntry& entry : kModes) {
        if (entry.mode == mode)
            return &entry;
    }
    return nullptr;
}

cm::UserEquipmentInfo localEquipment() {
    cm::UserEquipmentInfo equipment;
    cm::setText(equipment.deviceName, platform::LocalHost::name());
    cm::setText(equipment.ipAddress, "127.0.0.1");
    cm::setText(equipment.macAddress, "00-00-00-00-00-00");
    equipment.deviceKind = 5;
    cm::setText(equipment.versionText, "0.0.00000");
    cm::setText(equipment.extraText, "0.0.0.0");
    return equipment;
}

// The mode's section of the settings file, within what the encoder and
// the receiver take; false when the file would not give it.
bool readModeSettings(const ModeEntry& entry, _EncoderSettings& settings) {
    std::string error;
    if (!ModeSettingsFile::read(kSettingsFile, entry.section, settings, error)) {
        ENGINE_TRACE(kTraceError, "Steward::setMirrorMode", "%s [%s]: %s", kSettingsFile, entry.section, error.c_str());
        return false;
    }
    for (const EncoderLimits::Clamp& clamp : EncoderLimits::apply(settings))
        ENGINE_TRACE(kTraceWarning, "Steward::setMirrorMode",
                     "%s [%s] %s=%d is beyond what the encoder and the receiver take: %d used", kSettingsFile,
                     entry.section, clamp.key, int(clamp.from), int(clamp.to));
    return true;
}

}  // namespace

Steward::Steward(StewardNotify* notify)
    : notify_(notify), sessionManager_(cm::ClientSessionManager::instance()), streamer_(createStreamer()) {
    platform::MemoryRelease::configure();
    // tests/engine_boundary reads this line.
    ENGINE_TRACE(kTraceInfo, "Steward::Steward", "");
    streamer_.init();
    streamWatch_ = std::make_unique<StreamWatch>(streamer_, [this] {
        ENGINE_TRACE(kTraceError, "Steward::endCall", "the media library stopped streaming by itself");
        notify_->onMediaFailure(MediaFailureNote::take().c_str());
        endCall(kStreamEnded);
    });
    detector_ = std::make_unique<ServerDetector>(notify_);
}

Steward::~Steward() {
    // Another thread may be inside an operation, perhaps waiting for the
    // receiver: its wait ends now, and nothing below runs before it has left.
    gate_.close([this] {
        if (const auto attempt = currentAttempt())
            attempt->reply().cancel();
    });
    // Once given up, nothing the session still says (it goes on the IO
    // thread, perhaps much later) reaches this engine.
    replaceAttempt(nullptr);
    // After the attempt: a report that runs until then may still use it.
    streamWatch_.reset();
    // The receive thread is joined before anything it reaches is released.
    detector_.reset();
}

int Steward::startServerDetecting() {
    const OperationGate::Pass pass(gate_);
    return pass ? detector_->startSweep() : kCancelled;
}

int Steward::stopServerDetecting() {
    const OperationGate::Pass pass(gate_);
    return pass ? detector_->stop() : kCancelled;
}

int Steward::detectServer(const _ServerInfo* host) {
    const OperationGate::Pass pass(gate_);
    return pass ? detector_->detect(host) : kCancelled;
}

int Steward::login(const char* ip, unsigned short port, const char* pin) {
    const OperationGate::Pass pass(gate_);
    if (!pass)
        return kCancelled;
    const std::optional<uint32_t> address = ip ? Ipv4Address::parse(ip) : std::nullopt;
    if (!address) {
        ENGINE_TRACE(kTraceError, "Steward::login", "not an IPv4 address: %s", ip ? ip : "(null)");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(signallingLock_);
        loginAddress_ = ip;
    }
    cm::SessionAddress server;
    server.ipv4 = *address;
    server.port = port;

    const bool wasStreaming = streamer_.isRunning();
    if (wasStreaming)
        stopMirror();

    const auto attempt = std::make_shared<LoginAttempt>(this, this, sessionManager_);
    replaceAttempt(attempt);
    // The destructor may have looked for an attempt to cancel just before
    // this one took its place.
    if (gate_.closed())
        attempt->reply().cancel();
    if (!attempt->login(server, kLoginUser, pin ? pin : ""))
        return kMissingObject;
    int result = 0;
    if (!attempt->reply().wait(kReplyTimeoutSeconds, result)) {
        ENGINE_TRACE(kTraceError, "Steward::login", "no login answer within %d s", kReplyTimeoutSeconds);
        attempt->giveUp();
        return kNoAnswer;
    }
    if (result == 0 && !attempt->makeCall())
        return -1;
    if (result == 0 && wasStreaming)
        result = startMirror();
    return result;
}

int Steward::login(const char* ip, unsigned short port) { return login(ip, port, ""); }

int Steward::setMirrorMode(int mode) {
    const OperationGate::Pass pass(gate_);
    if (!pass)
        return kCancelled;
    ENGINE_TRACE(kTraceInfo, "Steward::setMirrorMode", "%d", mode);
    const ModeEntry* found = modeEntry(mode);
    if (!found)
        return -1;
    const ModeEntry& entry = *found;
    _EncoderSettings settings{};
    if (!readModeSettings(entry, settings))
        return -1;
    {
        std::lock_guard<std::mutex> lock(signallingLock_);
        encoderSettings_ = settings;
        if (entry.modeCode != kModeCodeUnchanged)
            modeCode_ = entry.modeCode;
    }
    streamer_.setEncoderSettings(&encoderSettings_);
    const auto call = currentCall();
    return call ? call->update(updateRecord()) : 0;
}

int Steward::modeSettings(int mode, _EncoderSettings* settings) {
    const OperationGate::Pass pass(gate_);
    if (!pass)
        return kCancelled;
    const ModeEntry* entry = modeEntry(mode);
    _EncoderSettings read{};
    if (!entry || !settings || !readModeSettings(*entry, read))
        return -1;
    *settings = read;
    return 0;
}

int Steward::onDisplayChange() {
    const OperationGate::Pass pass(gate_);
    if (!pass)
        return kCancelled;
    ENGINE_TRACE(kTraceInfo, "Steward::onDisplayChange", "onDisplayChange");
    streamer_.onDisplayChange(&encoderSettings_);
    return 0;
}

int Steward::startMirror() {
    const OperationGate::Pass pass(gate_);
    if (!pass)
        return kCancelled;
    ENGINE_TRACE(kTraceInfo, "Steward::startMirror", "");
    const auto attempt = currentAttempt();
    const auto call = attempt ? attempt->call() : nullptr;
    if (!call)
        return -1;
    // The desktop's screen-cast dialog comes before the receiver sets up a
    // place: a cancelled dialog or a desktop without the service costs the
    // receiver nothing.
    MediaFailureNote::take();
    const int prepared = streamer_.prepare();
    if (prepared != 0) {
        ENGINE_TRACE(kTraceError, "Steward::startMirror", "media library cannot capture: %d", prepared);
        notify_->onMediaFailure(MediaFailureNote::take().c_str());
        return kStreamEnded;
    }
    cm::_MediaDesp media = cm::clientMediaDesp();
    {
        std::lock_guard<std::mutex> lock(signallingLock_);
        media.format2.mode = uint32_t(modeCode_);
    }
    attempt->reply().expect(ReplyWaiter::Answer::CallSetup);
    call->setup(cm::_CallInfo{}, media, localEquipment());
    int result = 0;
    if (!attempt->reply().wait(kReplyTimeoutSeconds, result)) {
        ENGINE_TRACE(kTraceError, "Steward::startMirror", "no call answer within %d s", kReplyTimeoutSeconds);
        streamer_.stop();
        endCall(kNoAnswer);
        return kNoAnswer;
    }
    if (result != 0) {
        streamer_.stop();  // lets the prepared capture go
        return result;
    }
    return startStreaming(*attempt, call);
}

int Steward::startStreaming(LoginAttempt& attempt, const std::shared_ptr<cm::Call>& call) {
    MediaDestination destination;
    {
        std::lock_guard<std::mutex> lock(signallingLock_);
        destination = destination_;
    }
    streamer_.setDestination(destination.ip, destination.screenPort, destination.secondPort);
    streamer_.setEncoderSettings(&encoderSettings_);
    int started = streamer_.start();
    // The call's end does not wait for a start (which may wait for the user
    // in the screen-cast dialog): a call that ended meanwhile gets no stream.
    if (started == 0 && attempt.call() != call) {
        streamer_.stop();
        started = kStreamEnded;
    }
    if (started != 0) {
        // The receiver waits for a stream that will not come: end the call.
        ENGINE_TRACE(kTraceError, "Steward::startMirror", "media library did not start: %d", started);
        notify_->onMediaFailure(MediaFailureNote::take().c_str());
        call->hangUp();
        return started;
    }
    streamWatch_->watch();
    return 0;
}

int Steward::stopMirror() {
    const OperationGate::Pass pass(gate_);
    if (!pass)
        return kCancelled;
    streamWatch_->unwatch();
    if (!streamer_.stopIfRunning())
        return 0;
    platform::MemoryRelease::giveBackFreed();
    ENGINE_TRACE(kTraceInfo, "Steward::stopMirror", "");
    if (const auto call = currentCall())
        call->hangUp();
    return 0;
}

bool Steward::endCall(int reason) {
    const auto attempt = currentAttempt();
    const auto call = attempt ? attempt->takeCall() : nullptr;
    if (!call)
        return false;
    ENGINE_TRACE(kTraceInfo, "Steward::endCall", "reason = %d", reason);
    // Unconditionally: a library that gave up by itself says it does not
    // stream while parts of it may still be running. A start that waits for
    // the user stops it once it returns, without holding this thread up.
    streamWatch_->unwatch();
    streamer_.stopWithoutWaiting();
    platform::MemoryRelease::giveBackFreed();
    call->hangUp();
    attempt->giveUp();
    // A caller waiting for the receiver's answer has it now.
    attempt->reply().fail(reason);
    notify_->onCallEnd(reason);
    return true;
}

int Steward::requestFullscreen() { return sendFullscreen("Steward::requestFullscreen", true); }

int Steward::exitFullscreen() { return sendFullscreen("Steward::exitFullscreen", false); }

int Steward::sendFullscreen(const char* function, bool on) {
    const OperationGate::Pass pass(gate_);
    if (!pass)
        return kCancelled;
    ENGINE_TRACE(kTraceInfo, function, "");
    const auto call = currentCall();
    if (!call)
        return -1;
    fullscreen_ = on;
    return call->update(updateRecord());
}

int Steward::screenCount() {
    const OperationGate::Pass pass(gate_);
    if (!pass)
        return kCancelled;
    const int count = streamer_.screenCount();
    // tests/engine_boundary reads this line.
    ENGINE_TRACE(kTraceInfo, "Steward::screenCount", "%d", count);
    return count;
}

int Steward::screenName(int index, char* name) {
    const OperationGate::Pass pass(gate_);
    return pass ? streamer_.screenName(index, name) : kCancelled;
}

int Steward::setHold(int hold) {
    const OperationGate::Pass pass(gate_);
    return pass ? streamer_.setHold(hold) : kCancelled;
}

int Steward::windowChoice() {
    const OperationGate::Pass pass(gate_);
    return pass ? streamer_.windowChoice() : kCancelled;
}

int Steward::windowCount() {
    const OperationGate::Pass pass(gate_);
    return pass ? streamer_.windowCount() : kCancelled;
}

int Steward::windowInfo(int index, _WindowInfo* info) {
    const OperationGate::Pass pass(gate_);
    return pass ? streamer_.windowInfo(index, info) : kCancelled;
}

// A running stream switches its capture to the window, as for a screen.
int Steward::setWindow(uint32_t id) {
    const OperationGate::Pass pass(gate_);
    if (!pass)
        return kCancelled;
    const int result = streamer_.setWindow(id);
    ENGINE_TRACE(kTraceInfo, "Steward::setWindow", "0x%x: %d", unsigned(id), result);
    return result;
}

int Steward::setScreen(int index) {
    const OperationGate::Pass pass(gate_);
    if (!pass)
        return kCancelled;
    const int result = streamer_.setScreen(index);
    // tests/engine_boundary reads this line.
    ENGINE_TRACE(kTraceInfo, "Steward::setScreen", "%d", index);
    return result;
}

int Steward::audioDeviceCount() {
    const OperationGate::Pass pass(gate_);
    return pass ? streamer_.audioDeviceCount() : kCancelled;
}

int Steward::audioDeviceName(int index, char* name) {
    const OperationGate::Pass pass(gate_);
    return pass ? streamer_.audioDeviceName(index, name) : kCancelled;
}

int Steward::setAudioDevice(int id) {
    const OperationGate::Pass pass(gate_);
    return pass ? streamer_.setAudioDevice(id) : kCancelled;
}

StreamerIntf* Steward::streamer() { return &streamer_; }

// The callbacks come through the current attempt, which passes on nothing
// once it has been given up: what they find in attempt_ is their own.

void Steward::onLogin(uint32_t /*loginId*/, uint32_t /*aux*/, const int& result) {
    ENGINE_TRACE(kTraceInfo, "Steward::onLogin", "result = %d", result);
    if (const auto attempt = currentAttempt())
        attempt->reply().deliver(ReplyWaiter::Answer::Login, result);
}

void Steward::onError(const int& reason) {
    ENGINE_TRACE(kTraceInfo, "Steward::onError", "reason = %d", reason);
    if (endCall(reason))
        return;
    if (const auto attempt = currentAttempt()) {
        attempt->giveUp();
        attempt->reply().fail(reason);
    }
}

void Steward::onLinkSilent(bool silent) {
    ENGINE_TRACE(kTraceInfo, "Steward::onLinkSilent", "%s",
                 silent ? "the receiver is not answering" : "the receiver answers again");
    notify_->onLinkSilent(silent);
}

void Steward::onCallIn(std::shared_ptr<cm::Call>, const cm::_CallInfo&, const cm::_MediaDesp&) {
    ENGINE_TRACE(kTraceInfo, "Steward::onCallIn", "");
}

void Steward::onCallAccepted(std::shared_ptr<cm::Call> call, const cm::_MediaDesp& media) {
    cm::_MediaDesp record;
    {
        std::lock_guard<std::mutex> lock(signallingLock_);
        cm::setText(destination_.ip, loginAddress_);
        destination_.screenPort = uint16_t(media.endpoint2.port & 0xFFFF);
        destination_.secondPort = uint16_t(media.endpoint1.port & 0xFFFF);
        ENGINE_TRACE(kTraceInfo, "Steward::onCallAccepted", "ip = %s, port = %d", destination_.ip,
                     int(destination_.screenPort));
        record = connectRecord();
    }
    // A new call starts in the receiver's shared view, whatever the last one did.
    fullscreen_ = false;
    const auto attempt = currentAttempt();
    if (call->connect(record) != 0) {
        ENGINE_TRACE(kTraceError, "Steward::onCallAccepted", "connect request not sent");
        endCall(kNoAnswer);
        return;
    }
    // A send that broke the connection has ended the call and said why.
    if (attempt && attempt->call() == call)
        attempt->reply().deliver(ReplyWaiter::Answer::CallSetup, 0);
}

void Steward::onCallRejected(std::shared_ptr<cm::Call>, const int& reason) {
    ENGINE_TRACE(kTraceInfo, "Steward::onCallRejected", "reason = %d", reason);
    if (const auto attempt = currentAttempt())
        attempt->reply().deliver(ReplyWaiter::Answer::CallSetup, reason);
    notify_->onCallEnd(reason);
}

void Steward::onConnectCall(std::shared_ptr<cm::Call>, const cm::_MediaDesp&) {
    ENGINE_TRACE(kTraceInfo, "Steward::onConnectCall", "");
}

void Steward::onCallEnd(std::shared_ptr<cm::Call>, const int& reason) {
    ENGINE_TRACE(kTraceInfo, "Steward::onCallEnd", "reason = %d", reason);
    // The receiver hung up: the call stays, and the client's stop answers
    // with a hang-up. Any other end takes the call and the session.
    if (reason >= 0)
        notify_->onCallEnd(reason);
    else
        endCall(reason);
}

void Steward::onCallUpdate(std::shared_ptr<cm::Call>, const cm::_MediaDesp& media) {
    ENGINE_TRACE(kTraceInfo, "Steward::onCallUpdate", "width = %d", int(media.format2.width));
    const bool fullscreen = media.format2.width != 0;
    fullscreen_ = fullscreen;
    notify_->onCallUpdate(fullscreen);
}

void Steward::onRequestIFrame(std::shared_ptr<cm::Call>) {
    streamer_.requestIFrame();
    ENGINE_TRACE_REPEATED(kTraceInfo, "Steward::onRequestIFrame", "");
}

std::shared_ptr<LoginAttempt> Steward::currentAttempt() {
    std::lock_guard<std::mutex> lock(signallingLock_);
    return attempt_;
}

std::shared_ptr<cm::Call> Steward::currentCall() {
    const auto attempt = currentAttempt();
    return attempt ? attempt->call() : nullptr;
}

void Steward::replaceAttempt(const std::shared_ptr<LoginAttempt>& next) {
    std::shared_ptr<LoginAttempt> previous;
    {
        std::lock_guard<std::mutex> lock(signallingLock_);
        previous = attempt_;
        attempt_ = next;
    }
    if (previous)
        previous->giveUp();
}

cm::_MediaDesp Steward::updateRecord() {
    cm::_MediaDesp media = cm::clientMediaDesp();
    std::lock_guard<std::mutex> lock(signallingLock_);
    media.format2.mode = uint32_t(modeCode_);
    media.format2.width = media.format2.height = fullscreen_ ? cm::kFullscreenOn : cm::kFullscreenOff;
    return media;
}

// Caller holds signallingLock_.
cm::_MediaDesp Steward::connectRecord() {
    cm::_MediaDesp media = cm::clientMediaDesp();
    media.format2.formatId = 12;
    media.format2.formatParam = 96;
    media.format2.width = uint32_t(encoderSettings_.width);
    media.format2.height = uint32_t(encoderSettings_.height);
    media.format2.frameRate = uint32_t(encoderSettings_.framerate);
    media.format2.maxBitrate = uint32_t(encoderSettings_.maxbitrate);
    return media;
}
