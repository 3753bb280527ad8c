#include "VideoPipeline.h"

#include "MediaClock.h"
#include "StreamerTrace.h"

#include <chrono>

namespace streamer {
namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
// A change-driven stream still sends a frame this often, so a receiver that
// joins or lost a packet does not wait long for a picture.
constexpr int64_t kIdleFrameInterval = kMicrosPerSecond;
// How often a change-driven stream looks for damage between frames.
constexpr int64_t kDamagePollInterval = 4000;

int64_t toClockRate(int64_t micros) { return micros * 90000 / kMicrosPerSecond; }

}  // namespace

VideoPipeline::VideoPipeline(const std::string& ip, uint16_t port, const MediaClock& clock,
                             std::atomic<bool>& keyFrameRequested)
    : ip_(ip),
      port_(port),
      clock_(clock),
      keyFrameRequested_(keyFrameRequested),
      x_("capture"),
      capture_(x_),
      cursor_(x_),
      damage_(x_) {}

VideoPipeline::~VideoPipeline() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wakeUp_.notify_all();
    thread_.join();
    trace(kTraceInfo, "capture", "capture-to-sent median %.2f ms over %zu frames",
          captureToSent_.median() / 1000.0, captureToSent_.count());
}

bool VideoPipeline::start(const Monitor& monitor, const _EncoderSettings& settings, bool changeDriven) {
    if (!capture_.usable())
        return false;
    active_ = {monitor, settings, changeDriven};
    requested_ = active_;
    format_ = VideoFormat::from(settings, monitor);
    if (!encoder_.open(format_) || !sender_.open(ip_, port_, encoder_.context(), kVideoPayloadType))
        return false;
    thread_ = std::thread(&VideoPipeline::run, this);
    return true;
}

void VideoPipeline::setMonitor(const Monitor& monitor) {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_.monitor = monitor;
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

void VideoPipeline::run() {
    trace(kTraceInfo, "capture", "capturing %s %dx%d+%d+%d, %s", active_.monitor.name.c_str(),
          active_.monitor.width, active_.monitor.height, active_.monitor.x, active_.monitor.y,
          active_.changeDriven ? "on change" : "at constant rate");
    while (waitForFrame())
        sendFrame();
}

bool VideoPipeline::waitForFrame() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_)
            return false;
        if (choiceChanged_) {
            choiceChanged_ = false;
            active_ = requested_;
            lock.unlock();
            applyChoice();
            lock.lock();
            continue;
        }
        int64_t now = clock_.microseconds();
        if (frameDue(now))
            return true;
        int64_t next = lastFrameAt_ + framePeriod();
        if (active_.changeDriven && now >= next)
            next = now + kDamagePollInterval;
        wakeUp_.wait_for(lock, std::chrono::microseconds(next - now));
    }
}

bool VideoPipeline::frameDue(int64_t now) {
    int64_t sinceLast = now - lastFrameAt_;
    if (lastFrameAt_ == 0 || sinceLast >= framePeriod()) {
        if (!active_.changeDriven || keyFrameRequested_ || sinceLast >= kIdleFrameInterval)
            return true;
        return damage_.takeChange();
    }
    return false;
}

int64_t VideoPipeline::framePeriod() const { return kMicrosPerSecond / format_.framerate; }

void VideoPipeline::applyChoice() {
    VideoFormat format = VideoFormat::from(active_.settings, active_.monitor);
    if (format.needsNewEncoder(format_)) {
        VideoFormat previous = format_;
        format_ = format;
        if (!encoder_.open(format_)) {
            trace(kTraceError, "encoder", "keeping the previous encoder settings");
            format_ = previous;
            encoder_.open(format_);
        }
    } else if (!format.sameRate(format_)) {
        format_ = format;
        encoder_.changeRate(format_);
    }
}

void VideoPipeline::sendFrame() {
    int64_t grabbedAt = clock_.microseconds();
    // Pace from the planned time, not the late one, so the rate holds.
    int64_t period = framePeriod();
    bool onSchedule = !active_.changeDriven && lastFrameAt_ != 0 && grabbedAt - lastFrameAt_ < 2 * period;
    lastFrameAt_ = onSchedule ? lastFrameAt_ + period : grabbedAt;
    if (active_.changeDriven)
        damage_.takeChange();  // what this grab shows needs no frame of its own
    CapturedFrame frame;
    if (!capture_.grab(active_.monitor, frame)) {
        if (!grabFailing_)
            trace(kTraceWarning, "capture", "cannot grab %s, retrying", active_.monitor.name.c_str());
        grabFailing_ = true;
        return;
    }
    grabFailing_ = false;
    cursor_.draw(active_.monitor, frame);
    AVFrame* picture = scaler_.scale(frame, format_.width, format_.height);
    if (!picture)
        return;
    bool keyFrame = keyFrameRequested_.exchange(false);
    if (!encoder_.encode(picture, toClockRate(grabbedAt), keyFrame, sender_))
        return;
    int64_t took = clock_.microseconds() - grabbedAt;
    captureToSent_.add(took);
    trace(kTraceDetail, "capture", "frame%s sent %lld us after capture", keyFrame ? " (key)" : "",
          static_cast<long long>(took));
}

}  // namespace streamer
