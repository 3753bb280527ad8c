// Converts grabbed 32-bit frames to the encoder's size and YUV 4:2:0 into a
// picture kept from frame to frame: only the areas a frame reports changed
// are converted again, so a typed character costs a few blocks, not a screen.
// Larger sources are scaled and converted in the same go, area by area,
// straight from the grabbed pixels; large areas are cut into bands that the
// scaler's pool of threads converts at once. A picture is stretched over the
// output, or centred on black in it with its aspect kept (FramePlacement).
// Called by one thread at a time (the video thread).
#pragma once

#include "CapturedFrame.h"
#include "WorkerPool.h"

#include <cstdint>
#include <functional>
#include <vector>

struct AVFrame;

namespace streamer {

class FrameScaler {
public:
    FrameScaler();
    ~FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    // Brings rows of a banded source's picture into frame, told which rows
    // come next (FrameSource::fetchRows); false when they cannot be had.
    using FetchRows = std::function<bool(const RowSpan& rows, const RowSpan& next, CapturedFrame& frame)>;

    // The returned frame belongs to the scaler and is updated by the next
    // call; null when it cannot be had. centred: the picture is centred on
    // black with its aspect kept rather than stretched over the output.
    AVFrame* scale(const CapturedFrame& source, int width, int height, bool centred = false);
    // The same for a source whose pixels come in bands (source.bandRows):
    // the picture is converted a band of rows at a time, each fetched first
    // with the rows around it that scaling reads.
    AVFrame* scaleInBands(CapturedFrame& source, int width, int height, const FetchRows& fetch, bool centred = false);
    // The areas of the returned picture that the last scale changed, in its
    // pixels.
    const std::vector<FrameRect>& changedAreas() const { return changed_; }
    // The next scale converts the whole picture: the receiver was shown
    // something else meanwhile (a held stream), or missed changes.
    void forget() { current_ = false; }

private:
    // The areas to convert: the damage, or the whole picture (on a black
    // output, when it has bars) when the kept picture is not current; false
    // when the output cannot be had.
    bool areasToConvert(const CapturedFrame& source, int width, int height, bool centred,
                        std::vector<FrameRect>& areas);
    // How many output rows a band of the source's bandRows rows gives.
    int outputRowsPerBand(const CapturedFrame& source) const;
    struct Band {
        RowSpan rows;                  // of the source, to fetch
        std::vector<FrameRect> areas;  // of the output, to convert
    };
    // The bands with something to convert, top to bottom.
    std::vector<Band> bandsOf(const CapturedFrame& source, const std::vector<FrameRect>& areas) const;
    // The source rows that output rows [top, bottom) are made from.
    RowSpan sourceRowsOf(const CapturedFrame& source, int top, int bottom) const;
    bool ensureOutput(const CapturedFrame& source, int width, int height, bool centred);
    // The frame's damage in output pixels, widened to whole 2x2 chroma blocks
    // (and, when scaling, to every output pixel a changed one reaches).
    std::vector<FrameRect> outputAreas(const CapturedFrame& source) const;
    void convert(const CapturedFrame& source, const FrameRect& area);
    void convertBand(const CapturedFrame& source, const FrameRect& band);

    AVFrame* output_ = nullptr;
    // Where the source's picture lies in the output.
    FrameRect place_;
    // The source scaled to the place's size, when the two differ.
    std::vector<uint8_t> scaled_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    PixelFormat sourceFormat_ = PixelFormat::BGRx;
    // False until the kept picture shows a whole source frame.
    bool current_ = false;
    std::vector<FrameRect> converting_;
    std::vector<FrameRect> changed_;
    WorkerPool pool_;
};

}  // namespace streamer
