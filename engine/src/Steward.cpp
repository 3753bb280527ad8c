#include "Steward.h"

#include "EngineTrace.h"

namespace {

// Result of an operation whose needed object is missing.
constexpr int kMissingObject = -2;

}  // namespace

Steward::Steward(StewardNotify* notify)
    : notify_(notify)
    , streamer_(createStreamer())
{
    ENGINE_TRACE(4, "Steward::Steward", "");
    if (streamer_)
        streamer_->init();
    detector_ = std::make_unique<ServerDetector>(notify_);
}

Steward::~Steward()
{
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

int Steward::login(const char* /*ip*/, unsigned short /*port*/, const char* /*pin*/)
{
    return notAvailable("Steward::login");
}

int Steward::login(const char* ip, unsigned short port)
{
    return login(ip, port, "");
}

int Steward::setMirrorMode(int /*mode*/)
{
    return notAvailable("Steward::setMirrorMode");
}

int Steward::onDisplayChange()
{
    return notAvailable("Steward::onDisplayChange");
}

int Steward::startMirror()
{
    return notAvailable("Steward::startMirror");
}

int Steward::stopMirror()
{
    return notAvailable("Steward::stopMirror");
}

int Steward::requestFullscreen()
{
    return notAvailable("Steward::requestFullscreen");
}

int Steward::exitFullscreen()
{
    return notAvailable("Steward::exitFullscreen");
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

int Steward::notAvailable(const char* function)
{
    ENGINE_TRACE(2, function, "not available");
    return -1;
}
