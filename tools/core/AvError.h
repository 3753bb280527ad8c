/*
 * Turns a libav error code into text through a zero-filled stack buffer.
 */
#pragma once

#include <QString>

extern "C" {
#include <libavutil/error.h>
}

inline QString avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}
