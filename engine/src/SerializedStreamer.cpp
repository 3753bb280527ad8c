/*
 * Lends the library to one operation at a time. The turn is the busy_ flag, not the mutex: lock_
 * is held only to change the flags, so while an operation runs other threads can still see whether
 * it may wait for the user and leave a stop with it. Each turn taken must be given back through
 * endTurn, which carries out such a stop. An operation that waits for the turn must not be called
 * from inside the one holding it, since it would wait for itself.
 */
#include "SerializedStreamer.h"

namespace {

// Result of an operation without a library object behind it.
constexpr int kMissingObject = -2;
// A start whose stream was stopped as it returned.
constexpr int kStoppedWhileStarting = -1;

}  // namespace

SerializedStreamer::SerializedStreamer(StreamerIntf* library) : library_(library) {}

template <class Result, class Operation>
Result SerializedStreamer::locked(Operation operation, Result fallback, Turn turn) {
    if (!library_)
        return fallback;
    takeTurn(turn);
    // Runs with lock_ free but busy_ set, which keeps other turns out.
    const Result result = operation(*library_);
    endTurn();
    return result;
}

template <class Operation>
void SerializedStreamer::locked(Operation operation) {
    // Returns a dummy 0 so that operations without a result can share the version above.
    locked(
        [&operation](StreamerIntf& s) {
            operation(s);
            return 0;
        },
        0);
}

void SerializedStreamer::takeTurn(Turn turn) {
    std::unique_lock<std::mutex> lock(lock_);
    turnChanged_.wait(lock, [this] { return !busy_; });
    busy_ = true;
    waitsForUser_ = turn == Turn::MayWaitForUser;
    // A stop waiting for the turn need not wait for this one.
    if (waitsForUser_)
        turnChanged_.notify_all();
}

bool SerializedStreamer::takeTurnUnlessUserWaits(bool leaveStop) {
    std::unique_lock<std::mutex> lock(lock_);
    // Wakes when the library is free or its holder may wait for the user; a short operation is
    // simply waited out.
    turnChanged_.wait(lock, [this] { return !busy_ || waitsForUser_; });
    // Still busy after the wait means that the holder may be waiting for the user.
    if (busy_) {
        // Combined with or, so a mere query, which passes false, does not erase a stop another
        // thread has left.
        stopLeftToTurn_ = stopLeftToTurn_ || leaveStop;
        return false;
    }
    // waitsForUser_ is already false here, because endTurn clears it before it frees the library.
    busy_ = true;
    return true;
}

bool SerializedStreamer::endTurn() {
    std::unique_lock<std::mutex> lock(lock_);
    const bool stopping = stopLeftToTurn_;
    // Cleared in the same locked stretch as waitsForUser_, so no stop can be left after this look
    // at the flag and none carries over to the next turn.
    stopLeftToTurn_ = false;
    // From here a stop asked for waits: the one below does its job.
    waitsForUser_ = false;
    if (stopping) {
        // The library stops without lock_ held, while busy_ remains true, so no other operation
        // can slip in before the stop is done.
        lock.unlock();
        library_->stop();
        lock.lock();
    }
    busy_ = false;
    turnChanged_.notify_all();
    return stopping;
}

void SerializedStreamer::init() {
    locked([](StreamerIntf& s) { s.init(); });
}

int SerializedStreamer::screenCount() {
    return locked([](StreamerIntf& s) { return s.screenCount(); }, 0);
}

int SerializedStreamer::setScreen(int index) {
    // While streaming from the screen-cast portal, the new screen may need
    // the dialog.
    return locked([index](StreamerIntf& s) { return s.setScreen(index); }, kMissingObject, Turn::MayWaitForUser);
}

int SerializedStreamer::audioDeviceCount() {
    return locked([](StreamerIntf& s) { return s.audioDeviceCount(); }, 0);
}

int SerializedStreamer::screenName(int index, char* name) {
    return locked([index, name](StreamerIntf& s) { return s.screenName(index, name); }, kMissingObject);
}

int SerializedStreamer::audioDeviceName(int index, char* name) {
    return locked([index, name](StreamerIntf& s) { return s.audioDeviceName(index, name); }, kMissingObject);
}

int SerializedStreamer::setAudioDevice(int id) {
    return locked([id](StreamerIntf& s) { return s.setAudioDevice(id); }, kMissingObject);
}

void SerializedStreamer::setEncoderSettings(const _EncoderSettings* settings) {
    locked([settings](StreamerIntf& s) { s.setEncoderSettings(settings); });
}

void SerializedStreamer::setDestination(const char* ip, unsigned short screenPort, unsigned short secondPort) {
    locked([=](StreamerIntf& s) { s.setDestination(ip, screenPort, secondPort); });
}

int SerializedStreamer::prepare() { return startingStep(&StreamerIntf::prepare); }

int SerializedStreamer::start() { return startingStep(&StreamerIntf::start); }

int SerializedStreamer::startingStep(int (StreamerIntf::*step)()) {
    if (!library_)
        return kMissingObject;
    takeTurn(Turn::MayWaitForUser);
    int result = (library_.get()->*step)();
    // endTurn stands first because it must run whatever the step returned. A step that returned 0
    // but had a stop left to it gives -1; a step that failed by itself keeps its own result.
    if (endTurn() && result == 0)
        result = kStoppedWhileStarting;
    return result;
}

void SerializedStreamer::stop() {
    // Takes an ordinary turn, so it waits even for an operation that is waiting for the user;
    // stopWithoutWaiting is the one that does not.
    locked([](StreamerIntf& s) { s.stop(); });
}

void SerializedStreamer::requestIFrame() {
    // The library takes this one from any thread: a key frame request is
    // not held up behind a start or a stop.
    if (library_)
        library_->requestIFrame();
}

int SerializedStreamer::isRunning() {
    return locked([](StreamerIntf& s) { return s.isRunning(); }, 0);
}

void SerializedStreamer::setVideoMode(bool changeDriven) {
    locked([changeDriven](StreamerIntf& s) { s.setVideoMode(changeDriven); });
}

void SerializedStreamer::onDisplayChange(const _EncoderSettings* settings) {
    locked([settings](StreamerIntf& s) { s.onDisplayChange(settings); });
}

int SerializedStreamer::setHold(int hold) {
    return locked([hold](StreamerIntf& s) { return s.setHold(hold); }, kMissingObject);
}

int SerializedStreamer::windowChoice() {
    // int{} makes the fallback the same type as the lambda's result, as both must deduce one
    // Result.
    return locked([](StreamerIntf& s) { return s.windowChoice(); }, int{kWindowsNone});
}

int SerializedStreamer::windowCount() {
    return locked([](StreamerIntf& s) { return s.windowCount(); }, 0);
}

int SerializedStreamer::windowInfo(int index, _WindowInfo* info) {
    return locked([index, info](StreamerIntf& s) { return s.windowInfo(index, info); }, kMissingObject);
}

int SerializedStreamer::setWindow(uint32_t id) {
    return locked([id](StreamerIntf& s) { return s.setWindow(id); }, kMissingObject, Turn::MayWaitForUser);
}

void SerializedStreamer::stopWithoutWaiting() {
    // When the turn is refused, the stop has already been left to its holder, so there is nothing
    // more to do.
    if (!library_ || !takeTurnUnlessUserWaits(true))
        return;
    library_->stop();
    endTurn();
}

bool SerializedStreamer::runningOrWaitingForUser() {
    if (!library_)
        return false;
    // Refused only while the holder may wait for the user; false keeps this query from leaving a
    // stop behind.
    if (!takeTurnUnlessUserWaits(false))
        return true;
    const bool running = library_->isRunning() != 0;
    endTurn();
    return running;
}

bool SerializedStreamer::stopIfRunning() {
    // The check and the stop share one turn, so no other operation can start or stop the stream
    // between them.
    return locked(
        [](StreamerIntf& s) {
            if (!s.isRunning())
                return false;
            s.stop();
            return true;
        },
        false);
}
