#include "RtpInput.h"

#include "AvError.h"
#include "RtpSdp.h"

RtpInput::~RtpInput()
{
    avformat_close_input(&context_);
}

bool RtpInput::open(const MediaPorts& ports, QString* error)
{
    context_ = avformat_alloc_context();
    context_->interrupt_callback = {&RtpInput::isInterrupted, this};
    context_->flags |= AVFMT_FLAG_NOBUFFER;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "data,udp,rtp", 0);
    // Receiver reports go back to whoever sends, not to the SDP's wildcard.
    av_dict_set(&options, "sdp_flags", "rtcp_to_source", 0);
    // A large socket buffer rides out a burst of a key frame at high rates.
    av_dict_set(&options, "buffer_size", "4194304", 0);
    av_dict_set(&options, "reorder_queue_size", "64", 0);

    // The wildcard address: the sender is whoever the call's signalling
    // connection comes from, and it may send from any port.
    const std::string description = streamer::rtpSdp("0.0.0.0", ports.video, ports.audio);
    const QByteArray url = "data:application/sdp;base64," +
                           QByteArray::fromStdString(description).toBase64();
    const int result =
        avformat_open_input(&context_, url.constData(), av_find_input_format("sdp"), &options);
    av_dict_free(&options);
    if (result < 0) {
        *error = QStringLiteral("cannot receive on ports %1/%2: %3")
                     .arg(ports.video).arg(ports.audio).arg(avErrorText(result));
        return false;  // avformat_open_input freed the context
    }
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        const AVMediaType type = context_->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO)
            videoIndex_ = static_cast<int>(i);
        else if (type == AVMEDIA_TYPE_AUDIO)
            audioIndex_ = static_cast<int>(i);
    }
    return true;
}

int RtpInput::read(AVPacket* packet)
{
    return av_read_frame(context_, packet);
}

void RtpInput::interrupt()
{
    interrupted_ = true;
}

const AVCodecParameters* RtpInput::parameters(int streamIndex) const
{
    return context_->streams[streamIndex]->codecpar;
}

int RtpInput::isInterrupted(void* self)
{
    return static_cast<RtpInput*>(self)->interrupted_ ? 1 : 0;
}
