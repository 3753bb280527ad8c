/*
 * Turns one PipeWire buffer into a BufferContents. Unusable sizes and buffers flagged corrupted
 * are turned away first; then the crop rectangle is settled, and the picture, damage and cursor
 * steps give their results relative to its corner. Each step fills its own part and leaves the
 * defaults where data is missing or does not fit, so a buffer without a picture can still report
 * its pointer. The picture is not copied: pixels points into the buffer's memory and lasts only as
 * long as that does, while the cursor bitmap is copied out.
 */
#include "portal/SpaBufferReader.h"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <algorithm>

namespace streamer {
namespace {

constexpr int kBytesPerPixel = 4;
// Larger pointers are not pointers.
constexpr int kMaxCursorSize = 1024;

const void* findMeta(const spa_buffer* buffer, uint32_t type, size_t minSize) {
    return spa_buffer_find_meta_data(buffer, type, minSize);
}

// A buffer without header metadata counts as intact.
bool corruptedHeader(const spa_buffer* buffer) {
    auto* header = static_cast<const spa_meta_header*>(findMeta(buffer, SPA_META_Header, sizeof(spa_meta_header)));
    return header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED);
}

// The crop region, if any, cut to the picture.
FrameRect cropOf(const spa_buffer* buffer, int width, int height) {
    FrameRect whole{0, 0, width, height};
    auto* crop = static_cast<const spa_meta_region*>(findMeta(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
    if (!crop || !spa_meta_region_is_valid(crop))
        return whole;
    const spa_region& r = crop->region;
    int x = std::clamp<int>(r.position.x, 0, width), y = std::clamp<int>(r.position.y, 0, height);
    // Compared in 64 bits, so a huge unsigned size is cut and does not turn negative. In a picture
    // 1920 wide, a crop at x 1900 of width 100 is cut to 20.
    int w = std::min<int64_t>(r.size.width, width - x), h = std::min<int64_t>(r.size.height, height - y);
    return w > 0 && h > 0 ? FrameRect{x, y, w, h} : whole;
}

void readDamage(const spa_buffer* buffer, const FrameRect& crop, BufferContents& contents) {
    spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_VideoDamage);
    if (!meta)
        return;
    // From here an empty list means nothing changed; a buffer without this metadata keeps
    // wholeDamage true.
    contents.wholeDamage = false;
    spa_meta_region* region;
    spa_meta_for_each(region, meta) {
        if (!spa_meta_region_is_valid(region))
            break;
        // Shifted by the crop and clipped to it: with a crop at x 100, 800 wide, a region at x 50
        // of width 200 gives left 0 and right 150.
        int left = std::max<int64_t>(region->region.position.x - crop.x, 0);
        int top = std::max<int64_t>(region->region.position.y - crop.y, 0);
        int right =
            std::min<int64_t>(int64_t(region->region.position.x) + region->region.size.width - crop.x, crop.width);
        int bottom =
            std::min<int64_t>(int64_t(region->region.position.y) + region->region.size.height - crop.y, crop.height);
        if (right > left && bottom > top)
            contents.damage.push_back({left, top, right - left, bottom - top});
    }
}

// One pixel of a bitmap in the given order, as premultiplied ARGB.
uint32_t premultiplied(const uint8_t* p, uint32_t format) {
    uint32_t r, g, b, a;
    switch (format) {
        case SPA_VIDEO_FORMAT_RGBA: r = p[0], g = p[1], b = p[2], a = p[3]; break;
        case SPA_VIDEO_FORMAT_BGRA: b = p[0], g = p[1], r = p[2], a = p[3]; break;
        case SPA_VIDEO_FORMAT_ARGB: a = p[0], r = p[1], g = p[2], b = p[3]; break;
        default: a = p[0], b = p[1], g = p[2], r = p[3]; break;  // ABGR
    }
    // Adding 127 rounds to nearest: 3 at alpha 128 gives 511 / 255 = 2, where plain division gives
    // 1. The result never exceeds alpha.
    auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | scale(r) << 16 | scale(g) << 8 | scale(b);
}

// Must pass before premultiplied() is called, which reads any format it does not name as ABGR.
bool knownBitmapFormat(uint32_t format) {
    return format == SPA_VIDEO_FORMAT_RGBA || format == SPA_VIDEO_FORMAT_BGRA || format == SPA_VIDEO_FORMAT_ARGB ||
           format == SPA_VIDEO_FORMAT_ABGR;
}

void readBitmap(const spa_meta_bitmap* bitmap, size_t room, CursorUpdate& cursor) {
    if (bitmap->format == 0 || !knownBitmapFormat(bitmap->format))
        return;  // no new bitmap information
    // Set before the size check, so a bitmap that is empty or does not fit replaces the last one
    // with width 0.
    cursor.newBitmap = true;
    int width = static_cast<int>(bitmap->size.width), height = static_cast<int>(bitmap->size.height);
    int stride = bitmap->stride ? bitmap->stride : width * kBytesPerPixel;
    // room counts from the bitmap's header to the end of the metadata. The last row needs only its
    // pixels, not a full stride: 24 x 24 at offset 32 with stride 128 needs 32 + 23 * 128 + 96 =
    // 3072 bytes.
    bool fits = bitmap->offset >= sizeof(spa_meta_bitmap) && width > 0 && height > 0 && width <= kMaxCursorSize &&
                height <= kMaxCursorSize && stride >= width * kBytesPerPixel &&
                bitmap->offset + size_t(stride) * (height - 1) + size_t(width) * kBytesPerPixel <= room;
    if (!fits)
        return;  // an empty bitmap: the pointer is invisible
    cursor.width = width;
    cursor.height = height;
    cursor.argb.resize(size_t(width) * height);
    auto* pixels = reinterpret_cast<const uint8_t*>(bitmap) + bitmap->offset;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            cursor.argb[size_t(row) * width + column] =
                premultiplied(pixels + size_t(row) * stride + column * kBytesPerPixel, bitmap->format);
}

void readCursor(const spa_buffer* buffer, const FrameRect& crop, CursorUpdate& cursor) {
    spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor);
    if (!meta || meta->size < sizeof(spa_meta_cursor))
        return;
    auto* data = static_cast<const spa_meta_cursor*>(meta->data);
    cursor.present = true;
    cursor.visible = spa_meta_cursor_is_valid(data);
    if (!cursor.visible)
        return;
    cursor.x = data->position.x - crop.x;
    cursor.y = data->position.y - crop.y;
    cursor.hotX = data->hotspot.x;
    cursor.hotY = data->hotspot.y;
    size_t offset = data->bitmap_offset;
    // Offset 0, meaning no bitmap came along, fails the first test and leaves newBitmap false, so
    // a mere move keeps the old image.
    if (offset >= sizeof(spa_meta_cursor) && offset + sizeof(spa_meta_bitmap) <= meta->size)
        readBitmap(reinterpret_cast<const spa_meta_bitmap*>(reinterpret_cast<const uint8_t*>(data) + offset),
                   meta->size - offset, cursor);
}

void readPicture(const spa_buffer* buffer, const FrameRect& crop, int width, int height, BufferContents& contents) {
    if (buffer->n_datas < 1)
        return;
    const spa_data& data = buffer->datas[0];
    // Desktops send pointer-only buffers empty, or with the chunk flagged.
    if (!data.data || !data.chunk || data.chunk->size == 0 || (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) ||
        data.maxsize == 0)
        return;
    int stride = data.chunk->stride > 0 ? data.chunk->stride : width * kBytesPerPixel;
    // The modulo keeps the start inside the mapping; maxsize was checked against zero above.
    size_t offset = data.chunk->offset % data.maxsize;
    // Measured for the uncropped picture; the crop lies within it, so the cropped rows fit too.
    size_t needed = offset + size_t(stride) * (height - 1) + size_t(width) * kBytesPerPixel;
    if (stride < width * kBytesPerPixel || needed > data.maxsize)
        return;
    contents.hasPicture = true;
    contents.stride = stride;
    contents.width = crop.width;
    contents.height = crop.height;
    contents.pixels =
        static_cast<const uint8_t*>(data.data) + offset + size_t(crop.y) * stride + size_t(crop.x) * kBytesPerPixel;
}

}  // namespace

BufferContents SpaBufferReader::read(const spa_buffer* buffer, int width, int height) {
    BufferContents contents;
    // Has to come before cropOf(), whose clamps need an upper bound that is not below 0.
    if (width <= 0 || height <= 0 || corruptedHeader(buffer)) {
        contents.corrupted = true;
        return contents;
    }
    FrameRect crop = cropOf(buffer, width, height);
    readPicture(buffer, crop, width, height, contents);
    readDamage(buffer, crop, contents);
    readCursor(buffer, crop, contents.cursor);
    return contents;
}

}  // namespace streamer
