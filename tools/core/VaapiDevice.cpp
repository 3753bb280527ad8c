/*
 * Opens a hardware device, hands it to a codec context and brings decoded pictures back into
 * system memory. open has to succeed before attach, which references the device, and before a
 * hardware picture is copied, which needs download_.
 */
#include "VaapiDevice.h"

#include "AvError.h"

#include <QDir>

extern "C" {
#include <libavutil/hwcontext.h>
}

VaapiDevice::~VaapiDevice() {
    av_frame_free(&download_);
    av_buffer_unref(&device_);
}

bool VaapiDevice::open(const QString& directory, QString* why) {
    // Qt lists device nodes as system files, hence the System filter.
    const QStringList nodes =
        QDir(directory).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files, QDir::Name);
    if (nodes.isEmpty()) {
        *why = QStringLiteral("no render node in %1").arg(directory);
        return false;
    }
    QStringList failures;
    for (const QString& name : nodes) {
        const QString node = QDir(directory).filePath(name);
        // A failed attempt leaves device_ null, so the next node can be tried with the same
        // pointer.
        const int result =
            av_hwdevice_ctx_create(&device_, AV_HWDEVICE_TYPE_VAAPI, node.toLocal8Bit().constData(), nullptr, 0);
        if (result == 0) {
            node_ = node;
            download_ = av_frame_alloc();
            return true;
        }
        failures << QStringLiteral("VAAPI on %1: %2").arg(node, avErrorText(result));
    }
    *why = failures.join(QStringLiteral("; "));
    return false;
}

void VaapiDevice::attach(AVCodecContext& context) const {
    // The codec context gets a reference of its own and releases it itself, so either side may go
    // first.
    context.hw_device_ctx = av_buffer_ref(device_);
    context.get_format = &VaapiDevice::chooseFormat;
}

// VAAPI when offered. libavcodec offers it again without VAAPI when the
// device cannot set up this stream; the first format is then its software
// choice.
AVPixelFormat VaapiDevice::chooseFormat(AVCodecContext*, const AVPixelFormat* offered) {
    for (const AVPixelFormat* format = offered; *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == AV_PIX_FMT_VAAPI)
            return *format;
    }
    return offered[0];
}

const AVFrame* VaapiDevice::toSystemMemory(const AVFrame& frame, QString* why) {
    if (frame.format != AV_PIX_FMT_VAAPI)
        return &frame;
    // Emptied first, so that the transfer allocates buffers that fit this picture.
    av_frame_unref(download_);
    int result = av_hwframe_transfer_data(download_, &frame, 0);
    // The transfer copies the pixels alone; timestamps and flags come with this call.
    if (result == 0)
        result = av_frame_copy_props(download_, &frame);
    if (result < 0) {
        *why = QStringLiteral("cannot copy a picture from %1: %2").arg(node_, avErrorText(result));
        return nullptr;
    }
    return download_;
}
