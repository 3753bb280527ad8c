#include "FrameScaler.h"

#include "BlankPicture.h"
#include "FramePlacement.h"
#include "StudioLuma.h"
#include "WorkerThreads.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <libyuv/convert.h>
#include <libyuv/scale_argb.h>

#include <algorithm>

namespace streamer {
namespace {

constexpr int kBytesPerPixel = 4;
// More areas than this are converted as the one area that holds them all.
constexpr size_t kMaxAreas = 16;
// Below this many output pixels an area is not worth handing to threads.
constexpr int kThreadedPixels = 128 * 1024;
// How many source rows past its own a scaled output row may read (libyuv's
// box and bilinear filters read one).
constexpr int kFilterRows = 2;

int evenDown(int value) { return value & ~1; }
int evenUp(int value) { return (value + 1) & ~1; }

FrameRect boundingBox(const std::vector<FrameRect>& areas) {
    int left = areas[0].x, top = areas[0].y, right = left + areas[0].width, bottom = top + areas[0].height;
    for (const FrameRect& area : areas) {
        left = std::min(left, area.x);
        top = std::min(top, area.y);
        right = std::max(right, area.x + area.width);
        bottom = std::max(bottom, area.y + area.height);
    }
    return {left, top, right - left, bottom - top};
}

// libyuv names orders by a little-endian word: its "ARGB" is B, G, R, A in
// memory, and "ABGR" is R, G, B, A.
bool isRgbOrder(PixelFormat format) { return format == PixelFormat::RGBx || format == PixelFormat::RGBA; }

bool sameRect(const FrameRect& a, const FrameRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

FrameScaler::FrameScaler() : pool_(workerThreads() - 1) {}

FrameScaler::~FrameScaler() { av_frame_free(&output_); }

AVFrame* FrameScaler::scale(const CapturedFrame& source, int width, int height, bool centred) {
    if (!areasToConvert(source, width, height, centred, converting_))
        return nullptr;
    for (const FrameRect& area : converting_)
        convert(source, area);
    current_ = true;
    return output_;
}

AVFrame* FrameScaler::scaleInBands(CapturedFrame& source, int width, int height, const FetchRows& fetch, bool centred) {
    if (!areasToConvert(source, width, height, centred, converting_))
        return nullptr;
    std::vector<Band> bands = bandsOf(source, converting_);
    for (size_t i = 0; i < bands.size(); ++i) {
        if (!fetch(bands[i].rows, i + 1 < bands.size() ? bands[i + 1].rows : RowSpan{}, source)) {
            current_ = false;  // part of the picture is older than the rest
            return nullptr;
        }
        for (const FrameRect& area : bands[i].areas)
            convert(source, area);
    }
    current_ = true;
    return output_;
}

std::vector<FrameScaler::Band> FrameScaler::bandsOf(const CapturedFrame& source,
                                                    const std::vector<FrameRect>& areas) const {
    std::vector<Band> bands;
    int end = place_.y + place_.height, rowsPerBand = outputRowsPerBand(source);
    for (int top = place_.y; top < end && !areas.empty(); top += rowsPerBand) {
        int bottom = std::min(top + rowsPerBand, end), first = bottom, last = top;
        Band band;
        for (const FrameRect& area : areas) {
            int from = std::max(area.y, top), to = std::min(area.y + area.height, bottom);
            if (from < to) {
                band.areas.push_back({area.x, from, area.width, to - from});
                first = std::min(first, from);
                last = std::max(last, to);
            }
        }
        if (band.areas.empty())
            continue;
        band.rows = sourceRowsOf(source, first, last);
        bands.push_back(std::move(band));
    }
    return bands;
}

bool FrameScaler::areasToConvert(const CapturedFrame& source, int width, int height, bool centred,
                                 std::vector<FrameRect>& areas) {
    if (!ensureOutput(source, width, height, centred))
        return false;
    if (current_) {
        areas = outputAreas(source);
        changed_ = areas;
        return areas.empty() || av_frame_make_writable(output_) >= 0;
    }
    if (av_frame_make_writable(output_) < 0)
        return false;
    FrameRect whole = FramePlacement::filling(width, height);
    // The bars stay black: only the picture's place is converted later on.
    if (!sameRect(place_, whole))
        BlankPicture::paint(output_);
    areas.assign(1, place_);
    changed_.assign(1, whole);
    return true;
}

// Bands of output rows, an even number of them (whole chroma rows), that
// the source's bands hold with the rows scaling reads around them.
int FrameScaler::outputRowsPerBand(const CapturedFrame& source) const {
    int sourceRows = source.bandRows - 2 * kFilterRows - 2;
    return std::max(2, evenDown(int(int64_t(sourceRows) * place_.height / source.height)));
}

RowSpan FrameScaler::sourceRowsOf(const CapturedFrame& source, int top, int bottom) const {
    int height = place_.height;
    top -= place_.y;
    bottom -= place_.y;
    if (scaled_.empty())
        return {top, bottom - top};
    int first = std::max(int(int64_t(top) * source.height / height) - kFilterRows, 0);
    int last = std::min(int((int64_t(bottom) * source.height + height - 1) / height) + kFilterRows, source.height);
    return {first, last - first};
}

bool FrameScaler::ensureOutput(const CapturedFrame& source, int width, int height, bool centred) {
    if (source.width != sourceWidth_ || source.height != sourceHeight_ || source.format != sourceFormat_) {
        sourceWidth_ = source.width;
        sourceHeight_ = source.height;
        sourceFormat_ = source.format;
        current_ = false;
    }
    FrameRect place = centred ? FramePlacement::centred(source.width, source.height, width, height)
                              : FramePlacement::filling(width, height);
    if (!sameRect(place, place_)) {
        place_ = place;
        current_ = false;
    }
    bool scaling = source.width != place_.width || source.height != place_.height;
    scaled_.resize(scaling ? size_t(place_.width) * place_.height * kBytesPerPixel : 0);
    if (output_ && output_->width == width && output_->height == height)
        return true;
    current_ = false;
    av_frame_free(&output_);
    output_ = av_frame_alloc();
    if (!output_)
        return false;
    output_->format = AV_PIX_FMT_YUV420P;
    output_->width = width;
    output_->height = height;
    if (av_frame_get_buffer(output_, 0) < 0) {
        av_frame_free(&output_);
        return false;
    }
    return true;
}

std::vector<FrameRect> FrameScaler::outputAreas(const CapturedFrame& source) const {
    std::vector<FrameRect> areas;
    if (source.damage.empty())
        return areas;
    const std::vector<FrameRect>& damage =
        source.damage.size() > kMaxAreas ? std::vector<FrameRect>{boundingBox(source.damage)} : source.damage;
    // In the place's own pixels until the end.
    int width = place_.width, height = place_.height;
    // A scaling filter reaches one pixel further than the area it was given.
    int reach = source.width == width && source.height == height ? 0 : 1;
    for (const FrameRect& area : damage) {
        int left = int(int64_t(area.x) * width / source.width) - reach;
        int top = int(int64_t(area.y) * height / source.height) - reach;
        int right = int((int64_t(area.x + area.width) * width + source.width - 1) / source.width) + reach;
        int bottom = int((int64_t(area.y + area.height) * height + source.height - 1) / source.height) + reach;
        left = evenDown(std::max(left, 0));
        top = evenDown(std::max(top, 0));
        right = std::min(evenUp(right), width);
        bottom = std::min(evenUp(bottom), height);
        // libyuv's scaling of part of a row reads past the source's last
        // pixel near the right edge; whole rows stay inside it.
        if (reach) {
            left = 0;
            right = width;
        }
        if (left < right && top < bottom)
            areas.push_back({place_.x + left, place_.y + top, right - left, bottom - top});
    }
    return areas;
}

void FrameScaler::convert(const CapturedFrame& source, const FrameRect& area) {
    int bands = area.width * area.height >= kThreadedPixels ? pool_.threads() : 1;
    int rows = evenUp((area.height + bands - 1) / bands);
    pool_.run((area.height + rows - 1) / rows, [&](int band) {
        int top = area.y + band * rows;
        convertBand(source, {area.x, top, area.width, std::min(rows, area.y + area.height - top)});
    });
}

void FrameScaler::convertBand(const CapturedFrame& source, const FrameRect& band) {
    // The band in the place's pixels, which are the source's when not scaling.
    int placeX = band.x - place_.x, placeY = band.y - place_.y;
    const uint8_t* from = source.row(placeY) + size_t(placeX) * kBytesPerPixel;
    int stride = source.stride;
    if (!scaled_.empty()) {
        // Addressed from row 0 as if the whole picture were there: the rows
        // this band reads are (sourceRowsOf).
        int scaledStride = place_.width * kBytesPerPixel;
        libyuv::ARGBScaleClip(source.row(0), source.stride, source.width, source.height, scaled_.data(), scaledStride,
                              place_.width, place_.height, placeX, placeY, band.width, band.height, libyuv::kFilterBox);
        from = scaled_.data() + size_t(placeY) * scaledStride + size_t(placeX) * kBytesPerPixel;
        stride = scaledStride;
    }
    uint8_t* y = output_->data[0] + size_t(band.y) * output_->linesize[0] + band.x;
    uint8_t* u = output_->data[1] + size_t(band.y / 2) * output_->linesize[1] + band.x / 2;
    uint8_t* v = output_->data[2] + size_t(band.y / 2) * output_->linesize[2] + band.x / 2;
    bool rgbOrder = isRgbOrder(source.format);
    // libyuv for the chroma; its luma is then replaced by an exact one.
    auto toI420 = rgbOrder ? libyuv::ABGRToI420 : libyuv::ARGBToI420;
    toI420(from, stride, y, output_->linesize[0], u, output_->linesize[1], v, output_->linesize[2], band.width,
           band.height);
    convertStudioLuma(from, stride, rgbOrder, y, output_->linesize[0], band.width, band.height);
}

}  // namespace streamer
