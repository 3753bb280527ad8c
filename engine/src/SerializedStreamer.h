// The media library as the engine's threads share it. The library expects
// its operations one at a time, and besides the client's thread the IO
// thread now stops it when a call ends; so every operation, from the engine
// and from the client (which reaches the library through the engine), takes
// its turn here. A start or a screen change may wait a minute for the user
// in the desktop's screen-cast dialog; the IO thread must not wait that long,
// so its stop can be left to such an operation, which does it once it
// returns.
#pragma once

#include "StreamerIntf.h"

#include <condition_variable>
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
    int screenName(int index, char* name) override;
    int setAudioDevice(int id) override;
    void setEncoderSettings(const _EncoderSettings* settings) override;
    void setDestination(const char* ip, unsigned short screenPort, unsigned short secondPort) override;
    int prepare() override;
    int start() override;
    void stop() override;
    void requestIFrame() override;
    int isRunning() override;
    void setVideoMode(bool changeDriven) override;
    void onDisplayChange(const _EncoderSettings* settings) override;
    int setHold(int hold) override;
    int windowChoice() override;
    int windowCount() override;
    int windowInfo(int index, _WindowInfo* info) override;
    int setWindow(uint32_t id) override;

    // Stops the library if it streams; false when it did not.
    bool stopIfRunning();
    // Stops the library, or, while a start or a screen change waits for the
    // user, leaves the stop to it: it stops the library once it returns, and
    // a start then fails. Never waits for the user.
    void stopWithoutWaiting();
    // Whether the library streams; true while a start or a screen change
    // waits for the user (ask again later). Never waits for the user.
    bool runningOrWaitingForUser();

private:
    enum class Turn { Short, MayWaitForUser };

    // prepare or start, which may wait for the user: a stop left to it
    // meanwhile fails it.
    int startingStep(int (StreamerIntf::*step)());

    // Runs operation on the library in its turn; fallback without one.
    template <class Result, class Operation>
    Result locked(Operation operation, Result fallback, Turn turn = Turn::Short);
    template <class Operation>
    void locked(Operation operation);

    // Waits until no other operation holds the library, then holds it.
    void takeTurn(Turn turn);
    // Holds the library unless an operation that may wait for the user
    // holds it; false then, and the stop, if leaveStop, is left to it.
    bool takeTurnUnlessUserWaits(bool leaveStop);
    // Gives the library back, stopping it first if a stop was left to this
    // turn; true when it did.
    bool endTurn();

    std::mutex lock_;  // guards the turn's state below
    std::condition_variable turnChanged_;
    bool busy_ = false;            // an operation holds the library
    bool waitsForUser_ = false;    // and it may wait for the user
    bool stopLeftToTurn_ = false;  // and stops the library when it returns
    const std::unique_ptr<StreamerIntf> library_;
};
