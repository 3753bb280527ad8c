#pragma once

#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
}

// A VAAPI device on a render node, for libavcodec's hardware decoding, and
// the copy of its pictures into system memory for presentation. Used on the
// thread of the call's media reception.
class VaapiDevice {
public:
    VaapiDevice() = default;
    ~VaapiDevice();
    VaapiDevice(const VaapiDevice&) = delete;
    VaapiDevice& operator=(const VaapiDevice&) = delete;

    // Opens the first render node (renderD*, in name order) in directory
    // that libva takes; false with the reason otherwise.
    bool open(const QString& directory, QString* why);
    // The render node open, as "/dev/dri/renderD128".
    const QString& node() const { return node_; }

    // Has context decode on the device. Where the device cannot take a
    // stream, libavcodec decodes it in software instead.
    void attach(AVCodecContext& context) const;
    // A hardware picture copied into system memory (valid until the next
    // call), a software one as it is; null with the reason when the copy
    // fails.
    const AVFrame* toSystemMemory(const AVFrame& frame, QString* why);

private:
    static AVPixelFormat chooseFormat(AVCodecContext* context, const AVPixelFormat* offered);

    AVBufferRef* device_ = nullptr;
    AVFrame* download_ = nullptr;
    QString node_;
};
