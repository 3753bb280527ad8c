#include "VideoPipeline.h"

#include "MediaClock.h"
#include "StreamerTrace.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include <pthread.h>

#include <chrono>

namespace streamer {
namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
// A change-driven stream still sends a frame this often, so a receiver that
// joins or lost a packet does not wait long for a picture.
constexpr int64_t kIdleFrameInterval = kMicrosPerSecond;
// How often a change-driven stream looks for damage between frames, when
// its source cannot wake it.
constexpr int64_t kDamagePollInterval = 4000;

int64_t toClockRate(int64_t micros) { return micros * VideoEncoder::kClockRate / kMicrosPerSecond; }

}  // namespace

VideoPipeline::VideoPipeline(std::unique_ptr<FrameSource> source, const std::string& ip, uint16_t port,
                             const MediaClock& clock, KeyFrameRequest& keyFrameRequest)
    : ip_(ip), port_(port), clock_(clock), keyFrameRequest_(keyFrameRequest), source_(std::move(source)) {}

VideoPipeline::~VideoPipeline() {
    if (!thread_.joinable())
        return;
    keyFrameRequest_.wakeOnRequest(nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wakeUp_.notify_all();
    thread_.join();
    trace(kTraceInfo, "capture", "%s", frameTimes_.summary().c_str());
}

bool VideoPipeline::start(const Monitor& monitor, const _EncoderSettings& settings, bool changeDriven) {
    active_ = {monitor, settings, changeDriven};
    requested_ = active_;
    source_->size(sourceWidth_, sourceHeight_);
    format_ = formatFor(sourceWidth_, sourceHeight_);
    if (!encoder_.open(format_) ||
        !sender_.open(ip_, port_, encoder_.parameters(), AVRational{1, VideoEncoder::kClockRate}, kVideoPayloadType,
                      clock_.originUnixMicroseconds()))
        return false;
    listenToSource();
    keyFrameRequest_.wakeOnRequest([this] { wake(); });
    thread_ = std::thread(&VideoPipeline::run, this);
    return true;
}

void VideoPipeline::setMonitor(const Monitor& monitor) {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_.monitor = monitor;
    choiceChanged_ = true;
    wakeUp_.notify_all();
}

void VideoPipeline::setSource(std::unique_ptr<FrameSource> source) {
    std::lock_guard<std::mutex> lock(mutex_);
    nextSource_ = std::move(source);
    choiceChanged_ = true;
    wakeUp_.notify_all();
}

void VideoPipeline::setSettings(const _EncoderSettings& settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_.settings = settings;
    choiceChanged_ = true;
    wakeUp_.notify_all();
}

void VideoPipeline::setChangeDriven(bool changeDriven) {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_.changeDriven = changeDriven;
    choiceChanged_ = true;
    wakeUp_.notify_all();
}

void VideoPipeline::setHold(int hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_.hold = hold;
    choiceChanged_ = true;
    wakeUp_.notify_all();
}

void VideoPipeline::run() {
    pthread_setname_np(pthread_self(), kThreadName);
    trace(kTraceInfo, "capture", "capturing %s, %s", source_->describe().c_str(),
          active_.changeDriven ? "on change" : "at constant rate");
    while (waitForFrame())
        sendFrame();
    if (source_->ended()) {
        // Marked first, so that whoever reads the line finds the stream stopped.
        ended_ = true;
        trace(kTraceWarning, "capture", "%s ended, the stream stops", source_->describe().c_str());
    }
}

void VideoPipeline::wake() {
    // Taking the lock orders the wake after the thread's last look.
    { std::lock_guard<std::mutex> lock(mutex_); }
    wakeUp_.notify_all();
}

void VideoPipeline::listenToSource() {
    wakesOnChange_ = source_->wakeOnChange([this] { wake(); });
}

bool VideoPipeline::waitForFrame() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_ || failed_ || source_->ended())
            return false;
        if (choiceChanged_) {
            choiceChanged_ = false;
            const int heldBefore = active_.hold;
            active_ = requested_;
            std::unique_ptr<FrameSource> replaced;
            if (nextSource_) {
                replaced = std::move(source_);
                source_ = std::move(nextSource_);
            }
            lock.unlock();
            if (replaced) {
                replaced.reset();
                listenToSource();
                trace(kTraceInfo, "capture", "capturing %s now", source_->describe().c_str());
            }
            applyChoice();
            followHold(heldBefore);
            lock.lock();
            continue;
        }
        int64_t now = clock_.microseconds();
        if (frameDue(now))
            return true;
        wakeUp_.wait_for(lock, std::chrono::microseconds(nextLook(now) - now));
    }
}

bool VideoPipeline::frameDue(int64_t now) {
    int64_t sinceLast = now - lastFrameAt_;
    if (active_.hold != kHoldNone)
        return blankDue_ || keyFrameRequest_.pending() || lastFrameAt_ == 0 || sinceLast >= framePeriod();
    if (lastFrameAt_ == 0 || sinceLast >= framePeriod()) {
        if (!active_.changeDriven || keyFrameRequest_.pending() || sinceLast >= kIdleFrameInterval)
            return true;
        return source_->takeChange();
    }
    return earlyFrameDue(sinceLast);
}

// At a constant rate, a change to a still screen goes out at once rather
// than at the next tick, once half a period has passed; while the screen
// keeps changing, the ticks pace it.
bool VideoPipeline::earlyFrameDue(int64_t sinceLast) {
    return !active_.changeDriven && wakesOnChange_ && lastFrameStill_ && sinceLast >= framePeriod() / 2 &&
           source_->takeChange();
}

int64_t VideoPipeline::nextLook(int64_t now) {
    int64_t next = lastFrameAt_ + framePeriod();
    if (active_.hold != kHoldNone)
        return next;  // changes wait for the end of the hold
    // Where an early frame may go, for a change already waiting; a later one
    // wakes the thread, so a still screen costs one wake-up a frame.
    if (!active_.changeDriven && wakesOnChange_ && lastFrameStill_ && now < lastFrameAt_ + framePeriod() / 2 &&
        source_->takeChange())
        return lastFrameAt_ + framePeriod() / 2;
    // Changes and key-frame requests wake a change-driven stream; only the
    // idle frame is left to wait for, unless the source cannot wake it.
    if (active_.changeDriven && now >= next)
        return wakesOnChange_ ? lastFrameAt_ + kIdleFrameInterval : now + kDamagePollInterval;
    return next;
}

int64_t VideoPipeline::framePeriod() const { return kMicrosPerSecond / format_.framerate; }

void VideoPipeline::applyChoice() {
    source_->setMonitor(active_.monitor);
    int width = 0, height = 0;
    source_->size(width, height);
    followSource(width, height);
}

void VideoPipeline::followHold(int before) {
    if (active_.hold == before)
        return;
    static const char* const kHoldNames[] = {"follows the screen again", "paused", "blanked"};
    trace(kTraceInfo, "capture", "stream %s", kHoldNames[active_.hold]);
    blankDue_ = active_.hold == kHoldBlank;
    // The receiver shows the held picture, not the screen's last one.
    if (active_.hold == kHoldNone)
        scaler_.forget();
}

VideoFormat VideoPipeline::formatFor(int width, int height) {
    fit_ = source_->outputFit();
    bool fitSized = fit_.width > 0 && fit_.height > 0;
    return VideoFormat::from(active_.settings, fitSized ? fit_.width : width, fitSized ? fit_.height : height);
}

void VideoPipeline::followSource(int width, int height) {
    sourceWidth_ = width;
    sourceHeight_ = height;
    VideoFormat format = formatFor(width, height);
    if (format.needsNewEncoder(format_)) {
        VideoFormat previous = format_;
        format_ = format;
        if (!encoder_.open(format_)) {
            trace(kTraceError, "encoder", "keeping the previous encoder settings");
            format_ = previous;
            if (!encoder_.open(format_)) {
                failed_ = true;  // first, so that whoever reads the line finds the stream stopped
                trace(kTraceError, "encoder", "the previous encoder does not open again either, the stream stops");
            }
        }
    } else if (!format.sameRate(format_)) {
        format_ = format;
        encoder_.changeRate(format_);
    }
}

AVFrame* VideoPipeline::convertFrame() {
    if (frame_.bandRows == 0) {
        cursor_.draw(frame_);
        AVFrame* picture = scaler_.scale(frame_, format_.width, format_.height, fit_.centred);
        cursor_.undo(frame_);
        return picture;
    }
    // Every band is fetched afresh: the pointer drawn into one needs no undoing.
    return scaler_.scaleInBands(
        frame_, format_.width, format_.height,
        [this](const RowSpan& rows, const RowSpan& next, CapturedFrame& band) {
            if (!source_->fetchRows(rows, next, band))
                return false;
            cursor_.draw(band);
            return true;
        },
        fit_.centred);
}

void VideoPipeline::sendFrame() {
    int64_t grabbedAt = clock_.microseconds();
    // Pace from the planned time, not the late one, so the rate holds.
    int64_t period = framePeriod(), sinceLast = grabbedAt - lastFrameAt_;
    bool onSchedule = !active_.changeDriven && lastFrameAt_ != 0 && sinceLast >= period && sinceLast < 2 * period;
    lastFrameAt_ = onSchedule ? lastFrameAt_ + period : grabbedAt;
    if (active_.hold != kHoldNone && sendHeldFrame(grabbedAt))
        return;
    if (active_.changeDriven)
        source_->takeChange();  // what this grab shows needs no frame of its own
    if (!source_->grab(frame_)) {
        if (!grabFailing_)
            trace(kTraceWarning, "capture", "cannot grab %s, retrying", source_->describe().c_str());
        grabFailing_ = true;
        return;
    }
    grabFailing_ = false;
    lastFrameStill_ = frame_.damage.empty();
    if (frame_.width != sourceWidth_ || frame_.height != sourceHeight_)
        followSource(frame_.width, frame_.height);
    if (failed_)
        return;
    // The pointer leaves its old place and shows at its new one; one that
    // stayed as it was is already in the kept picture.
    FrameRect pointer = CursorOverlay::placeOf(frame_);
    if (cursor_.changedSinceLast(frame_))
        for (const FrameRect& area : {cursorShown_, pointer})
            if (area.width > 0)
                frame_.damage.push_back(area);
    cursorShown_ = pointer;
    int64_t convertingAt = clock_.microseconds();
    AVFrame* picture = convertFrame();
    if (!picture)
        return;
    shown_ = picture;
    bool keyFrame = keyFrameRequest_.take();
    int64_t encodingAt = clock_.microseconds(), sendingBefore = sender_.busyMicroseconds();
    if (!encoder_.encode(picture, scaler_.changedAreas(), toClockRate(grabbedAt), keyFrame, sender_))
        return;
    int64_t sentAt = clock_.microseconds(), sending = sender_.busyMicroseconds() - sendingBefore;
    frameTimes_.add(convertingAt - grabbedAt, encodingAt - convertingAt, sentAt - encodingAt - sending, sending);
    trace(kTraceDetail, "capture", "frame%s sent %lld us after capture", keyFrame ? " (key)" : "",
          static_cast<long long>(sentAt - grabbedAt));
}

// Skip frames cost no encoding; the held picture is encoded again only for
// a key frame (a receiver that joins sees it) and once on blanking.
bool VideoPipeline::sendHeldFrame(int64_t at) {
    if (active_.hold == kHoldBlank)
        shown_ = blank_.at(format_.width, format_.height);
    if (!shown_ || shown_->width != format_.width || shown_->height != format_.height)
        return active_.hold == kHoldBlank;  // a blank shows nothing of the screen
    bool keyFrame = keyFrameRequest_.take() || blankDue_;
    std::vector<FrameRect> changed;
    if (blankDue_)
        changed.push_back({0, 0, format_.width, format_.height});
    blankDue_ = false;
    encoder_.encode(shown_, changed, toClockRate(at), keyFrame, sender_);
    return true;
}

}  // namespace streamer
