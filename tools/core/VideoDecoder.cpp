#include "VideoDecoder.h"

#include "AvError.h"

bool VideoDecoder::open(const AVCodecParameters& parameters, const QString& renderNodes, QString* error) {
    parameters_ = &parameters;
    if (renderNodes.isEmpty())
        return openSoftware(QStringLiteral("hardware decoding is off"), error);
    hardware_ = std::make_unique<VaapiDevice>();
    QString why;
    if (!hardware_->open(renderNodes, &why))
        return openSoftware(why, error);
    if (!openDecoder(&why))
        return openSoftware(why, error);
    choice_ = QStringLiteral("VAAPI on %1").arg(hardware_->node());
    return true;
}

bool VideoDecoder::openSoftware(const QString& why, QString* error) {
    hardware_.reset();
    choice_ = QStringLiteral("software (%1)").arg(why);
    return openDecoder(error);
}

bool VideoDecoder::openDecoder(QString* error) {
    decoder_ = std::make_unique<Decoder>();
    return decoder_->open(*parameters_, error, [this](AVCodecContext& context) {
        // A mirrored screen wants each frame as soon as it is complete.
        context.flags |= AV_CODEC_FLAG_LOW_DELAY;
        // One thread: error concealment, which marks the frames that losses
        // damaged, does not run with slice threads.
        context.thread_count = 1;
        if (hardware_)
            hardware_->attach(context);
    });
}

VideoDecoder::Outcome VideoDecoder::decode(const AVPacket& packet, const Decoder::FrameSink& sink) {
    const bool key = packet.flags & AV_PKT_FLAG_KEY;
    if (!synced_ && !key)
        return Outcome::WaitingForKeyFrame;
    synced_ = true;
    if (packet.flags & AV_PKT_FLAG_CORRUPT)
        referencesLost_ = true;
    else if (key)
        referencesLost_ = false;
    bool damaged = referencesLost_;
    const int result = decoder_->decode(packet, [&](const AVFrame& frame) { hand(frame, sink, &damaged); });
    // Lost packets make bad data for any decoder; other errors of a
    // hardware decoder are the device's.
    if (hardware_ && hardwareFailure_.isEmpty() && result < 0 && result != AVERROR(EAGAIN) &&
        result != AVERROR_INVALIDDATA)
        hardwareFailure_ = avErrorText(result);
    if (!hardwareFailure_.isEmpty()) {
        giveUpHardware(std::exchange(hardwareFailure_, {}));
        return Outcome::Damaged;
    }
    if (result < 0 && result != AVERROR(EAGAIN))
        damaged = true;
    return damaged ? Outcome::Damaged : Outcome::Decoded;
}

void VideoDecoder::hand(const AVFrame& frame, const Decoder::FrameSink& sink, bool* damaged) {
    const AVFrame* shown = &frame;
    if (hardware_) {
        noteSoftwareFrame(frame);
        QString why;
        shown = hardware_->toSystemMemory(frame, &why);
        if (!shown) {
            hardwareFailure_ = why;
            return;
        }
    }
    *damaged = *damaged || frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT);
    sink(*shown);
}

// libavcodec leaves a device that cannot set up a stream and decodes it
// itself.
void VideoDecoder::noteSoftwareFrame(const AVFrame& frame) {
    if (frame.format == AV_PIX_FMT_VAAPI || !choice_.startsWith(QLatin1String("VAAPI")))
        return;
    choice_ = QStringLiteral("software (VAAPI on %1 does not decode this stream)").arg(hardware_->node());
    choiceChanged_ = true;
}

// Software decodes from the next key frame on; the caller asks for one.
void VideoDecoder::giveUpHardware(const QString& why) {
    const QString node = hardware_->node();
    QString error;
    if (!openSoftware(QStringLiteral("VAAPI on %1 failed: %2").arg(node, why), &error))
        choice_ += QStringLiteral("; %1").arg(error);
    choiceChanged_ = true;
    synced_ = false;
    referencesLost_ = false;
}
