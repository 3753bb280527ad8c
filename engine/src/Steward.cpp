#include "Steward.h"

#include "Call.h"
#include "ClientSession.h"
#include "ClientSessionManager.h"
#include "EngineTrace.h"
#include "Ipv4Address.h"
#include "ModeSettingsFile.h"
#include "SessionAddress.h"
#include "SessionUserLink.h"
#include "platform/LocalHost.h"

#include <optional>

namespace {

// Result of an operation whose needed object is missing.
constexpr int kMissingObject = -2;
// A receiver that does not answer in time counts as a closed connection.
constexpr int kNoAnswer = -6;

constexpr const char* kLoginUser = "pc-client";
constexpr const char* kSettingsFile = "TaviClient.ini";

// The section of each mirror mode and the mode code it sets (-1: unchanged).
struct ModeEntry {
    const char* section;
    int modeCode;
};
constexpr ModeEntry kModes[] = {{"General", -1}, {"Screensharing", 0}, {"RealtimeVideo", 2}, {"Performance", 0}};

cm::UserEquipmentInfo localEquipment()
{
    cm::UserEquipmentInfo equipment;
    cm::setText(equipment.deviceName, platform::LocalHost::name());
    cm::setText(equipment.ipAddress, "127.0.0.1");
    cm::setText(equipment.macAddress, "00-00-00-00-00-00");
    equipment.deviceKind = 5;
    cm::setText(equipment.versionText, "0.0.00000");
    cm::setText(equipment.extraText, "0.0.0.0");
    return equipment;
}

}  // namespace

Steward::Steward(StewardNotify* notify)
    : notify_(notify)
    , sessionManager_(cm::ClientSessionManager::instance())
    , streamer_(createStreamer())
{
    ENGINE_TRACE(4, "Steward::Steward", "");
    if (streamer_)
        streamer_->init();
    detector_ = std::make_unique<ServerDetector>(notify_);
}

Steward::~Steward()
{
    abandonSession();
    // No callback of the old session may reach a half-destroyed engine.
    sessionManager_->waitUntilIdle();
    // The receive thread is joined before anything it reaches is released.
    detector_.reset();
    streamer_.reset();
}

int Steward::startServerDetecting()
{
    return detector_->startSweep();
}

int Steward::stopServerDetecting()
{
    return detector_->stop();
}

int Steward::detectServer(const _ServerInfo* host)
{
    return detector_->detect(host);
}

int Steward::login(const char* ip, unsigned short port, const char* pin)
{
    const std::optional<uint32_t> address = ip ? Ipv4Address::parse(ip) : std::nullopt;
    if (!address) {
        ENGINE_TRACE(2, "Steward::login", "not an IPv4 address: %s", ip ? ip : "(null)");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(signallingLock_);
        loginAddress_ = ip;
    }
    cm::SessionAddress server;
    server.ipv4 = *address;
    server.port = port;

    const bool wasStreaming = streamer_ && streamer_->isRunning();
    if (wasStreaming)
        stopMirror();

    int result = 0;
    cutSessionLink();
    sessionLink_.reset(new SessionUserLink(this));
    {
        std::lock_guard<std::mutex> lock(signallingLock_);
        sessionManager_->destroySession(session_);
        call_.reset();
        session_ = sessionManager_->createSession(sessionLink_, this, nullptr, &server);
        if (!session_)
            return kMissingObject;
        reply_.arm();
        session_->login(kLoginUser, pin ? pin : "");
    }
    if (!reply_.wait(kReplyTimeoutSeconds, result)) {
        ENGINE_TRACE(2, "Steward::login", "no login answer within %d s", kReplyTimeoutSeconds);
        abandonSession();
        return kNoAnswer;
    }
    if (result == 0) {
        std::lock_guard<std::mutex> lock(signallingLock_);
        call_ = session_ ? session_->createCall(this) : boost::shared_ptr<cm::Call>();
        if (!call_)
            return -1;
    }
    reply_.arm();
    if (result == 0 && wasStreaming)
        result = startMirror();
    return result;
}

int Steward::login(const char* ip, unsigned short port)
{
    return login(ip, port, "");
}

int Steward::setMirrorMode(int mode)
{
    ENGINE_TRACE(4, "Steward::setMirrorMode", "%d", mode);
    if (mode < 0 || mode > 3)
        return -1;
    const ModeEntry& entry = kModes[mode];
    _EncoderSettings settings{};
    std::string error;
    if (!ModeSettingsFile::read(kSettingsFile, entry.section, settings, error)) {
        ENGINE_TRACE(2, "Steward::setMirrorMode", "%s [%s]: %s", kSettingsFile, entry.section, error.c_str());
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(signallingLock_);
        encoderSettings_ = settings;
        if (entry.modeCode >= 0)
            modeCode_ = entry.modeCode;
    }
    if (streamer_)
        streamer_->setEncoderSettings(&encoderSettings_);
    const auto call = currentCall();
    return call ? call->update(updateRecord()) : 0;
}

int Steward::onDisplayChange()
{
    ENGINE_TRACE(4, "Steward::onDisplayChange", "onDisplayChange");
    if (streamer_)
        streamer_->onDisplayChange(&encoderSettings_);
    return 0;
}

int Steward::startMirror()
{
    ENGINE_TRACE(4, "Steward::startMirror", "");
    boost::shared_ptr<cm::Call> call;
    cm::_MediaDesp media = cm::clientMediaDesp();
    {
        std::lock_guard<std::mutex> lock(signallingLock_);
        if (!session_ || !call_)
            return -1;
        call = call_;
        media.format2.mode = uint32_t(modeCode_);
    }
    call->setup(cm::_CallInfo{}, media, localEquipment());
    int result = 0;
    if (!reply_.wait(kReplyTimeoutSeconds, result)) {
        ENGINE_TRACE(2, "Steward::startMirror", "no call answer within %d s", kReplyTimeoutSeconds);
        abandonSession();
        notify_->onCallEnd(kNoAnswer);
        return kNoAnswer;
    }
    if (result != 0)
        return result;
    return startStreaming();
}

int Steward::startStreaming()
{
    if (!streamer_)
        return kMissingObject;
    MediaDestination destination;
    {
        std::lock_guard<std::mutex> lock(signallingLock_);
        destination = destination_;
    }
    streamer_->setDestination(destination.ip, destination.screenPort, destination.secondPort);
    streamer_->setEncoderSettings(&encoderSettings_);
    const int started = streamer_->start();
    if (started != 0) {
        // The receiver waits for a stream that will not come: end the call.
        ENGINE_TRACE(2, "Steward::startMirror", "media library did not start: %d", started);
        if (const auto call = currentCall())
            call->hangUp();
        return started;
    }
    return 0;
}

int Steward::stopMirror()
{
    if (!streamer_ || !streamer_->isRunning())
        return 0;
    ENGINE_TRACE(4, "Steward::stopMirror", "");
    streamer_->stop();
    if (const auto call = currentCall())
        call->hangUp();
    return 0;
}

int Steward::requestFullscreen()
{
    return sendFullscreen("Steward::requestFullscreen", true);
}

int Steward::exitFullscreen()
{
    return sendFullscreen("Steward::exitFullscreen", false);
}

int Steward::sendFullscreen(const char* function, bool on)
{
    ENGINE_TRACE(4, function, "");
    const auto call = currentCall();
    if (!call)
        return -1;
    fullscreen_ = on;
    return call->update(updateRecord());
}

int Steward::screenCount()
{
    if (!streamer_)
        return 0;
    const int count = streamer_->screenCount();
    ENGINE_TRACE(4, "Steward::screenCount", "%d", count);
    return count;
}

int Steward::setScreen(int index)
{
    if (!streamer_)
        return kMissingObject;
    const int result = streamer_->setScreen(index);
    ENGINE_TRACE(4, "Steward::setScreen", "%d", index);
    return result;
}

int Steward::audioDeviceCount()
{
    return streamer_ ? streamer_->audioDeviceCount() : 0;
}

int Steward::audioDeviceName(int index, char* name)
{
    return streamer_ ? streamer_->audioDeviceName(index, name) : kMissingObject;
}

int Steward::setAudioDevice(int id)
{
    return streamer_ ? streamer_->setAudioDevice(id) : kMissingObject;
}

StreamerIntf* Steward::streamer()
{
    return streamer_.get();
}

void Steward::onLogin(uint32_t /*loginId*/, uint32_t /*aux*/, const int& result)
{
    ENGINE_TRACE(4, "Steward::onLogin", "result = %d", result);
    reply_.deliver(result);
}

void Steward::onError(const int& reason)
{
    ENGINE_TRACE(4, "Steward::onError", "reason = %d", reason);
    {
        std::lock_guard<std::mutex> lock(signallingLock_);
        sessionManager_->destroySession(session_);
        session_ = nullptr;
    }
    reply_.deliver(reason);
}

void Steward::onCallIn(boost::shared_ptr<cm::Call>, const cm::_CallInfo&, const cm::_MediaDesp&)
{
    ENGINE_TRACE(4, "Steward::onCallIn", "");
}

void Steward::onCallAccepted(boost::shared_ptr<cm::Call> call, const cm::_MediaDesp& media)
{
    if (!isCurrentCall(call))
        return;
    cm::_MediaDesp record;
    {
        std::lock_guard<std::mutex> lock(signallingLock_);
        cm::setText(destination_.ip, loginAddress_);
        destination_.screenPort = uint16_t(media.endpoint2.port & 0xFFFF);
        destination_.secondPort = uint16_t(media.endpoint1.port & 0xFFFF);
        ENGINE_TRACE(4, "Steward::onCallAccepted", "ip = %s, port = %d", destination_.ip,
                     int(destination_.screenPort));
        record = connectRecord();
    }
    // A new call starts in the receiver's shared view, whatever the last one did.
    fullscreen_ = false;
    call->connect(record);
    reply_.deliver(0);
}

void Steward::onCallRejected(boost::shared_ptr<cm::Call> call, const int& reason)
{
    ENGINE_TRACE(4, "Steward::onCallRejected", "reason = %d", reason);
    if (!isCurrentCall(call))
        return;
    reply_.deliver(reason);
    notify_->onCallEnd(reason);
}

void Steward::onConnectCall(boost::shared_ptr<cm::Call>, const cm::_MediaDesp&)
{
    ENGINE_TRACE(4, "Steward::onConnectCall", "");
}

void Steward::onCallEnd(boost::shared_ptr<cm::Call> call, const int& reason)
{
    ENGINE_TRACE(4, "Steward::onCallEnd", "reason = %d", reason);
    {
        std::lock_guard<std::mutex> lock(signallingLock_);
        // An earlier call's end (after a time-out or a new login) was
        // already dealt with.
        if (!call || call != call_)
            return;
        if (reason < 0) {
            if (session_)
                session_->destroyCall(call_);
            call_.reset();
        }
    }
    notify_->onCallEnd(reason);
}

void Steward::onCallUpdate(boost::shared_ptr<cm::Call> call, const cm::_MediaDesp& media)
{
    ENGINE_TRACE(4, "Steward::onCallUpdate", "width = %d", int(media.format2.width));
    if (!isCurrentCall(call))
        return;
    const bool fullscreen = media.format2.width != 0;
    fullscreen_ = fullscreen;
    notify_->onCallUpdate(fullscreen);
}

void Steward::onRequestIFrame(boost::shared_ptr<cm::Call>)
{
    if (streamer_)
        streamer_->requestIFrame();
    ENGINE_TRACE(4, "Steward::onRequestIFrame", "");
}

boost::shared_ptr<cm::Call> Steward::currentCall()
{
    std::lock_guard<std::mutex> lock(signallingLock_);
    return call_;
}

bool Steward::isCurrentCall(const boost::shared_ptr<cm::Call>& call)
{
    return call && call == currentCall();
}

void Steward::cutSessionLink()
{
    if (sessionLink_)
        sessionLink_->cut();
}

void Steward::abandonSession()
{
    cutSessionLink();
    std::lock_guard<std::mutex> lock(signallingLock_);
    if (call_ && session_)
        session_->destroyCall(call_);
    call_.reset();
    sessionManager_->destroySession(session_);
    session_ = nullptr;
}

cm::_MediaDesp Steward::updateRecord()
{
    cm::_MediaDesp media = cm::clientMediaDesp();
    std::lock_guard<std::mutex> lock(signallingLock_);
    media.format2.mode = uint32_t(modeCode_);
    media.format2.width = media.format2.height = fullscreen_ ? cm::kFullscreenOn : cm::kFullscreenOff;
    return media;
}

// Caller holds signallingLock_.
cm::_MediaDesp Steward::connectRecord()
{
    cm::_MediaDesp media = cm::clientMediaDesp();
    media.format2.formatId = 12;
    media.format2.formatParam = 96;
    media.format2.width = uint32_t(encoderSettings_.width);
    media.format2.height = uint32_t(encoderSettings_.height);
    media.format2.frameRate = uint32_t(encoderSettings_.framerate);
    media.format2.maxBitrate = uint32_t(encoderSettings_.maxbitrate);
    return media;
}
