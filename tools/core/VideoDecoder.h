#pragma once

#include "Decoder.h"
#include "VaapiDevice.h"

#include <memory>
#include <utility>

// Decodes the depacketized H.264 screen stream. It holds back everything
// before the first key frame (the decoder could not use it) and says when
// the picture is damaged, so that the caller can ask the sender for a key
// frame. A picture is damaged when packets of it were lost (the packet says
// so with AV_PKT_FLAG_CORRUPT) or when one it depends on was: every picture
// from a loss up to the next whole key frame. The decoder's own error flags
// count too, but alone they miss what it conceals, such as a lost picture of
// one packet.
//
// Decoding runs on VAAPI where a render node works, in software otherwise;
// when the hardware fails during the stream, software takes over from the
// next key frame. Pictures reach the sink in system memory either way. Used
// on the thread of the call's media reception.
class VideoDecoder {
public:
    enum class Outcome {
        Decoded,             // fed to the decoder, finished frames handed on
        WaitingForKeyFrame,  // joined the stream before a key frame: dropped
        Damaged,             // lost packets reach it, or the decoder failed or concealed errors
    };

    // renderNodes: the directory whose render nodes VAAPI may use; empty
    // for software decoding only.
    bool open(const AVCodecParameters& parameters, const QString& renderNodes, QString* error);
    Outcome decode(const AVPacket& packet, const Decoder::FrameSink& sink);

    // The decoder in use, for the trace: "VAAPI on /dev/dri/renderD128" or
    // "software (why)".
    const QString& choice() const { return choice_; }
    // Whether the choice changed since the last look (hardware gave up).
    bool takeChoiceChange() { return std::exchange(choiceChanged_, false); }

private:
    bool openSoftware(const QString& why, QString* error);
    bool openDecoder(QString* error);
    void giveUpHardware(const QString& why);
    void hand(const AVFrame& frame, const Decoder::FrameSink& sink, bool* damaged);
    void noteSoftwareFrame(const AVFrame& frame);

    const AVCodecParameters* parameters_ = nullptr;  // owned by the caller, outlives the decoder
    std::unique_ptr<Decoder> decoder_;
    std::unique_ptr<VaapiDevice> hardware_;
    QString choice_;
    bool choiceChanged_ = false;
    QString hardwareFailure_;  // set while decoding when the device failed
    bool synced_ = false;
    bool referencesLost_ = false;  // a loss since the last whole key frame
};
