/*
 * Receives a call's RTP and RTCP datagrams and hands them out as packets for the decoders. read()
 * drives everything on the caller's thread: it polls the sockets, queues sound at once, and passes
 * video through the reorder buffer and the depacketizer into the same queue. Sender reports are
 * kept per stream and used when a packet's time is worked out. open() has to succeed before
 * read(). Another thread may only break the wait, through an atomic flag and an eventfd.
 */
#include "RtpInput.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using Clock = RtpReorderBuffer::Clock;

// The largest UDP payload; senders keep to the link's MTU.
constexpr std::size_t kMaxDatagram = 65507;
// A large socket buffer rides out the burst of a key frame at high rates.
constexpr int kReceiveBufferBytes = 4 << 20;
constexpr int kVideoClockRate = 90000;
constexpr int kAudioClockRate = 48000;
constexpr int64_t kMicrosPerSecond = 1000000;

// A socket bound to the wildcard address on port: the sender is whoever the
// call's signalling connection comes from, and it may send from any port.
int bindUdp(quint16 port, int* fd) {
    *fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (*fd < 0)
        return errno;
    ::setsockopt(*fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    return ::bind(*fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 ? 0 : errno;
}

}  // namespace

RtpInput::RtpInput()
    : buffer_(kMaxDatagram),
      videoOrder_(kReorderCapacity, kReorderWait),
      timelines_{Timeline{kVideoClockRate, std::nullopt}, Timeline{kAudioClockRate, std::nullopt}} {
    // -1 marks a socket that is not open, because 0 is a valid descriptor.
    sockets_.fill(-1);
}

RtpInput::~RtpInput() {
    closeSockets();
    // Both are still null when open() failed or was not called; freeing a null pointer this way
    // does nothing.
    avcodec_parameters_free(&video_);
    avcodec_parameters_free(&audio_);
}

bool RtpInput::open(const MediaPorts& ports, QString* error) {
    // The order must match the Socket enum, as the index is used for both. With video 20000 and
    // audio 20002 the four ports are 20000 to 20003.
    const quint16 portOf[kSockets] = {ports.video, quint16(ports.video + 1), ports.audio, quint16(ports.audio + 1)};
    for (int i = 0; i < kSockets; ++i) {
        // A socket that was created but could not be bound is already stored in sockets_, so
        // closeSockets() below closes it together with the earlier ones.
        if (const int failure = bindUdp(portOf[i], &sockets_[i])) {
            *error = QStringLiteral("cannot receive on ports %1/%2: %3")
                         .arg(ports.video)
                         .arg(ports.audio)
                         .arg(QString::fromLocal8Bit(std::strerror(failure)));
            closeSockets();
            return false;
        }
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    video_ = newVideoParameters();
    audio_ = newAudioParameters();
    return true;
}

AVCodecParameters* RtpInput::newVideoParameters() {
    AVCodecParameters* video = avcodec_parameters_alloc();
    video->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codec_id = AV_CODEC_ID_H264;
    return video;
}

AVCodecParameters* RtpInput::newAudioParameters() {
    AVCodecParameters* audio = avcodec_parameters_alloc();
    audio->codec_type = AVMEDIA_TYPE_AUDIO;
    audio->codec_id = AV_CODEC_ID_OPUS;
    audio->sample_rate = kAudioClockRate;
    av_channel_layout_default(&audio->ch_layout, 2);
    return audio;
}

int RtpInput::read(AVPacket* packet, Timing* timing) {
    Ready next;
    // An empty payload (a picture whose every packet was lost, an audio
    // packet with nothing in it) would read as the end of the stream to the
    // decoder: it is passed over.
    while (next.bytes.empty()) {
        if (const int result = waitForReady())
            return result;
        next = std::move(ready_.front());
        ready_.pop_front();
    }
    // This resets the packet's fields, so stream, time and flags are set after it. It does not
    // release an older buffer: the caller passes in an empty packet and unreferences it
    // afterwards.
    const int result = av_new_packet(packet, static_cast<int>(next.bytes.size()));
    if (result < 0)
        return result;
    std::memcpy(packet->data, next.bytes.data(), next.bytes.size());
    packet->stream_index = next.stream;
    // The raw 32-bit RTP time, which at 90 kHz wraps after about 13 hours; only timing carries an
    // unwrapped one.
    packet->pts = next.timestamp;
    packet->flags = next.flags;
    if (timing)
        *timing = timingOf(next);
    return 0;
}

RtpInput::Timing RtpInput::timingOf(const Ready& ready) {
    Timeline& timeline = timelines_[ready.stream];
    if (!timeline.started)
        timeline.last = ready.timestamp;
    // The signed difference survives the wrap and small steps back: from 4294967290 to 10 it is
    // +16, not a jump of four billion. For the first packet it is 0, so extended counts from
    // there.
    timeline.extended += int32_t(ready.timestamp - timeline.last);
    timeline.last = ready.timestamp;
    timeline.started = true;
    Timing timing;
    timing.arrival = ready.arrival;
    // A report of another source says nothing about this packet's clock, so after a change of SSRC
    // the time counts from the first packet until a matching report comes.
    if (timeline.report && timeline.report->ssrc == ready.ssrc) {
        timing.mediaMicros = timeline.report->senderMicrosAt(ready.timestamp, timeline.clockRate);
        timing.onSenderClock = true;
    } else {
        // Multiplied before dividing to keep the fraction of a second: 3000 ticks at 90 kHz give
        // 33333 microseconds.
        timing.mediaMicros = timeline.extended * kMicrosPerSecond / timeline.clockRate;
    }
    return timing;
}

int RtpInput::waitForReady() {
    // Packets already queued are still handed out after interrupt(); the flag is looked at only
    // once the queue is empty.
    while (ready_.empty()) {
        if (interrupted_)
            return AVERROR_EXIT;
        const auto now = Clock::now();
        // Done on every turn, even if no datagram came, because time alone can make a picture due
        // when the wait for a missing packet runs out.
        releasePictures(now);
        if (!ready_.empty())
            break;
        if (const int result = wait(timeUntilDueMs(now)))
            return result;
    }
    return 0;
}

void RtpInput::interrupt() {
    // The flag is set before the write, so a reader woken by the eventfd finds it. Neither is ever
    // reset, so an interrupted input stays interrupted.
    interrupted_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

const AVCodecParameters* RtpInput::parameters(int streamIndex) const {
    return streamIndex == kVideoStream ? video_ : audio_;
}

// Waits for datagrams (or the interruption) and takes in all that came.
int RtpInput::wait(int timeoutMs) {
    pollfd fds[kSockets + 1];
    for (int i = 0; i < kSockets; ++i)
        fds[i] = {sockets_[i], POLLIN, 0};
    fds[kSockets] = {wakeFd_, POLLIN, 0};
    // A signal, a timeout and the wake-up all return 0, and waitForReady() then checks its
    // conditions again.
    if (::poll(fds, kSockets + 1, timeoutMs) < 0)
        return errno == EINTR ? 0 : AVERROR(errno);
    for (int i = 0; i < kSockets; ++i) {
        // Error conditions count too: the recv that follows fetches the socket's error and clears
        // it.
        if (fds[i].revents == 0)
            continue;
        if (const int result = receiveFrom(static_cast<Socket>(i)))
            return result;
    }
    return 0;
}

int RtpInput::receiveFrom(Socket socket) {
    // Empties the socket until recv would block. Leaving early on EINTR or ECONNREFUSED loses
    // nothing, as poll reports the remaining datagrams again.
    for (;;) {
        const ssize_t got = ::recv(sockets_[socket], buffer_.data(), buffer_.size(), 0);
        if (got < 0) {
            // ECONNREFUSED: an ICMP report about something sent from this port.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED)
                return 0;
            return AVERROR(errno);
        }
        const int stream = socket == AudioRtp || socket == AudioRtcp ? kAudioStream : kVideoStream;
        // Looked for before anything else and on every socket, since reports may share the RTP
        // port.
        if (auto report = SenderReport::find(buffer_.data(), static_cast<std::size_t>(got))) {
            timelines_[stream].report = report;
            continue;
        }
        if (socket == VideoRtcp || socket == AudioRtcp)
            continue;
        const auto packet = RtpPacket::parse(buffer_.data(), static_cast<std::size_t>(got));
        if (!packet)
            continue;
        const auto now = Clock::now();
        // Sound skips the reorder buffer and is queued as it arrives. The payload is copied
        // because it points into buffer_, which the next recv overwrites.
        if (socket == AudioRtp)
            ready_.push_back({kAudioStream,
                              {packet->payload, packet->payload + packet->payloadSize},
                              packet->timestamp,
                              0,
                              packet->ssrc,
                              now});
        else
            videoOrder_.push({buffer_.begin(), buffer_.begin() + got}, *packet, now);
    }
}

void RtpInput::releasePictures(Clock::time_point now) {
    while (auto released = videoOrder_.pop(now)) {
        // Parsed again because the first result pointed into buffer_. It cannot fail here: only
        // datagrams that parsed were pushed.
        const auto packet = RtpPacket::parse(released->datagram.data(), released->datagram.size());
        for (auto& picture : depacketizer_.push(*packet, released->lossBefore)) {
            const int flags = (picture.key ? AV_PKT_FLAG_KEY : 0) | (picture.damaged ? AV_PKT_FLAG_CORRUPT : 0);
            // The arrival noted is the time of release, so a wait behind a gap is included.
            ready_.push_back({kVideoStream, std::move(picture.bytes), picture.timestamp, flags, packet->ssrc, now});
        }
    }
}

int RtpInput::timeUntilDueMs(Clock::time_point now) const {
    // -1 lets poll wait without limit, as no held packet can become due by time.
    const auto due = videoOrder_.deadline();
    if (!due)
        return -1;
    // Rounded up so that poll does not wake just before the deadline and spin: 0.4 ms left gives 1
    // ms.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void RtpInput::closeSockets() {
    for (int& fd : sockets_) {
        if (fd >= 0)
            ::close(fd);
        // Resetting to -1 makes a second call harmless, such as the destructor's after a failed
        // open().
        fd = -1;
    }
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    wakeFd_ = -1;
}
