// The media library as the engine's threads share it. The library expects
// its operations one at a time, and besides the client's thread the IO
// thread now stops it when a call ends; so every operation, from the engine
// and from the client (which reaches the library through the engine), runs
// under one lock here.
#pragma once

#include "StreamerIntf.h"

#include <memory>
#include <mutex>

class SerializedStreamer : public StreamerIntf {
public:
    // Takes the library object; null gives an object that does nothing.
    explicit SerializedStreamer(StreamerIntf* library);

    void init() override;
    int screenCount() override;
    int setScreen(int index) override;
    int audioDeviceCount() override;
    int audioDeviceName(int index, char* name) override;
    int setAudioDevice(int id) override;
    void setEncoderSettings(const _EncoderSettings* settings) override;
    void setDestination(const char* ip, unsigned short screenPort, unsigned short secondPort) override;
    int start() override;
    void stop() override;
    void requestIFrame() override;
    int isRunning() override;
    void setVideoMode(bool changeDriven) override;
    void onDisplayChange(const _EncoderSettings* settings) override;

    // Stops the library if it streams; false when it did not.
    bool stopIfRunning();

private:
    // Runs operation on the library under the lock; fallback without one.
    template <class Result, class Operation>
    Result locked(Operation operation, Result fallback);
    template <class Operation>
    void locked(Operation operation);

    std::mutex lock_;
    const std::unique_ptr<StreamerIntf> library_;
};
