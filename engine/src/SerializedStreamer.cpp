#include "SerializedStreamer.h"

namespace {

// Result of an operation without a library object behind it.
constexpr int kMissingObject = -2;

}  // namespace

SerializedStreamer::SerializedStreamer(StreamerIntf* library)
    : library_(library)
{
}

template <class Result, class Operation>
Result SerializedStreamer::locked(Operation operation, Result fallback)
{
    std::lock_guard<std::mutex> lock(lock_);
    return library_ ? operation(*library_) : fallback;
}

template <class Operation>
void SerializedStreamer::locked(Operation operation)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (library_)
        operation(*library_);
}

void SerializedStreamer::init()
{
    locked([](StreamerIntf& s) { s.init(); });
}

int SerializedStreamer::screenCount()
{
    return locked([](StreamerIntf& s) { return s.screenCount(); }, 0);
}

int SerializedStreamer::setScreen(int index)
{
    return locked([index](StreamerIntf& s) { return s.setScreen(index); }, kMissingObject);
}

int SerializedStreamer::audioDeviceCount()
{
    return locked([](StreamerIntf& s) { return s.audioDeviceCount(); }, 0);
}

int SerializedStreamer::audioDeviceName(int index, char* name)
{
    return locked([index, name](StreamerIntf& s) { return s.audioDeviceName(index, name); }, kMissingObject);
}

int SerializedStreamer::setAudioDevice(int id)
{
    return locked([id](StreamerIntf& s) { return s.setAudioDevice(id); }, kMissingObject);
}

void SerializedStreamer::setEncoderSettings(const _EncoderSettings* settings)
{
    locked([settings](StreamerIntf& s) { s.setEncoderSettings(settings); });
}

void SerializedStreamer::setDestination(const char* ip, unsigned short screenPort, unsigned short secondPort)
{
    locked([=](StreamerIntf& s) { s.setDestination(ip, screenPort, secondPort); });
}

int SerializedStreamer::start()
{
    return locked([](StreamerIntf& s) { return s.start(); }, kMissingObject);
}

void SerializedStreamer::stop()
{
    locked([](StreamerIntf& s) { s.stop(); });
}

void SerializedStreamer::requestIFrame()
{
    // The library takes this one from any thread: a key frame request is
    // not held up behind a start or a stop.
    if (library_)
        library_->requestIFrame();
}

int SerializedStreamer::isRunning()
{
    return locked([](StreamerIntf& s) { return s.isRunning(); }, 0);
}

void SerializedStreamer::setVideoMode(bool changeDriven)
{
    locked([changeDriven](StreamerIntf& s) { s.setVideoMode(changeDriven); });
}

void SerializedStreamer::onDisplayChange(const _EncoderSettings* settings)
{
    locked([settings](StreamerIntf& s) { s.onDisplayChange(settings); });
}

bool SerializedStreamer::stopIfRunning()
{
    return locked(
        [](StreamerIntf& s) {
            if (!s.isRunning())
                return false;
            s.stop();
            return true;
        },
        false);
}
