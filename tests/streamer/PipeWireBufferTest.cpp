// PipeWire buffers as a desktop fills them, read and handed to the video
// thread: crop, chunk offset and stride, damage, the pointer's metadata and
// corrupted buffers.
#include "portal/PictureMailbox.h"
#include "portal/SpaBufferReader.h"

#include <gtest/gtest.h>
#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <cstring>
#include <vector>

using namespace streamer;

namespace {

// A row of 8 pixels takes 32 bytes, so the stride of 40 leaves 8 bytes of padding after it, and
// the offset of 16 puts the picture away from the start of the memory. A reader that assumed tight
// rows or ignored the offset would therefore read wrong values. The whole buffer is 16 + 40 * 6 =
// 256 bytes.
constexpr int kWidth = 8, kHeight = 6, kStride = 40, kOffset = 16;

// One buffer with the metadata a test asks for, laid out as PipeWire does.
class TestBuffer {
public:
    // The SPA structures built here point into this object's own members, so a TestBuffer has to
    // stay where it was made; a copy would still point at the first one's memory and chunk.
    TestBuffer() : memory_(kOffset + kStride * kHeight, 0) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                memory_[kOffset + y * kStride + x * 4] = uint8_t(y * 16 + x);  // first byte tells the pixel
        chunk_.offset = kOffset;
        chunk_.size = kStride * kHeight;
        chunk_.stride = kStride;
        data_.type = SPA_DATA_MemPtr;
        data_.maxsize = uint32_t(memory_.size());
        data_.data = memory_.data();
        data_.chunk = &chunk_;
        metas_.reserve(4);
    }

    void crop(int x, int y, int w, int h) { region(SPA_META_VideoCrop, {{x, y, w, h}}); }
    void damage(std::vector<std::vector<int>> areas) { region(SPA_META_VideoDamage, areas); }
    void corruptHeader() {
        header_.flags = SPA_META_HEADER_FLAG_CORRUPTED;
        metas_.push_back({SPA_META_Header, sizeof header_, &header_});
    }
    // Builds one block holding the cursor structure, the bitmap header and then the pixels. Call
    // it once per buffer, because a second call refills cursorMeta_ while the first metadata entry
    // still points into it. The hot spot is fixed at (1, 1), so the picture's corner lies one
    // pixel up and left of the position.
    void cursor(uint32_t id, int x, int y, std::vector<uint8_t> rgba = {}, int w = 0, int h = 0) {
        cursorMeta_.assign(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + rgba.size(), 0);
        auto* c = reinterpret_cast<spa_meta_cursor*>(cursorMeta_.data());
        c->id = id;
        c->position = {x, y};
        c->hotspot = {1, 1};
        // Without pixels bitmap_offset stays 0 from the assign above, which in PipeWire means that
        // no new bitmap comes with this position.
        if (!rgba.empty()) {
            c->bitmap_offset = sizeof(spa_meta_cursor);
            auto* b = reinterpret_cast<spa_meta_bitmap*>(cursorMeta_.data() + sizeof(spa_meta_cursor));
            b->format = SPA_VIDEO_FORMAT_RGBA;
            b->size = {uint32_t(w), uint32_t(h)};
            b->stride = w * 4;
            // Counted from the bitmap header, whereas bitmap_offset is counted from the start of
            // the cursor structure.
            b->offset = sizeof(spa_meta_bitmap);
            std::memcpy(cursorMeta_.data() + sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap), rgba.data(),
                        rgba.size());
        }
        metas_.push_back({SPA_META_Cursor, uint32_t(cursorMeta_.size()), cursorMeta_.data()});
    }
    spa_chunk& chunk() { return chunk_; }

    // Takes the metadata pointer and count only now, since metas_ may have grown until this call.
    // Metadata added later needs another get(), and the result lives no longer than this object.
    const spa_buffer* get() {
        buffer_.n_metas = uint32_t(metas_.size());
        buffer_.metas = metas_.data();
        buffer_.n_datas = 1;
        buffer_.datas = &data_;
        return &buffer_;
    }

private:
    // Crop and damage have vectors of their own so that one buffer can carry both: the metadata
    // entry points straight into the vector. For the same reason set each kind at most once per
    // buffer.
    void region(uint32_t type, const std::vector<std::vector<int>>& areas) {
        auto& regions = type == SPA_META_VideoCrop ? crop_ : damage_;
        regions.clear();
        for (const auto& a : areas) {
            spa_meta_region r{};
            r.region.position = {a[0], a[1]};
            r.region.size = {uint32_t(a[2]), uint32_t(a[3])};
            regions.push_back(r);
        }
        regions.push_back(spa_meta_region{});  // an invalid region ends the list
        // The size takes in the closing invalid region, so a reader that goes by size alone meets
        // it too.
        metas_.push_back({type, uint32_t(regions.size() * sizeof(spa_meta_region)), regions.data()});
    }

    std::vector<uint8_t> memory_;
    spa_chunk chunk_{};
    spa_data data_{};
    spa_meta_header header_{};
    std::vector<spa_meta_region> crop_, damage_;
    std::vector<uint8_t> cursorMeta_;
    std::vector<spa_meta> metas_;
    spa_buffer buffer_{};
};

// Coordinates count from the picture's own corner, after any crop, and rows are stepped by the
// stride that the reader reported.
uint8_t firstByte(const BufferContents& c, int x, int y) { return c.pixels[y * c.stride + x * 4]; }

// With no damage metadata the reader has to report the whole picture as damaged, as the plain
// buffer shows; the cropped one lists its areas.
TEST(PipeWireBuffer, PictureStartsAtTheChunkOffsetAndTheCropAndUsesTheChunksStride) {
    TestBuffer plain;
    BufferContents whole = SpaBufferReader::read(plain.get(), kWidth, kHeight);
    ASSERT_TRUE(whole.hasPicture);
    EXPECT_EQ(whole.stride, kStride);
    EXPECT_EQ(whole.width, kWidth);
    EXPECT_EQ(firstByte(whole, 3, 2), 2 * 16 + 3);
    EXPECT_TRUE(whole.wholeDamage);

    TestBuffer cropped;
    cropped.crop(2, 1, 4, 3);
    // The crop covers columns 2 to 5 and rows 1 to 3. The first area starts at (3, 2), which is
    // (1, 1) once the crop's corner is taken off; the second covers only pixel (0, 0), outside the
    // crop.
    cropped.damage({{3, 2, 2, 2}, {0, 0, 1, 1}});
    BufferContents part = SpaBufferReader::read(cropped.get(), kWidth, kHeight);
    ASSERT_TRUE(part.hasPicture);
    EXPECT_EQ(part.width, 4);
    EXPECT_EQ(part.height, 3);
    EXPECT_EQ(firstByte(part, 0, 0), 1 * 16 + 2);
    // Damage in picture coordinates; what lies outside the crop is gone.
    EXPECT_FALSE(part.wholeDamage);
    ASSERT_EQ(part.damage.size(), 1u);
    EXPECT_EQ(part.damage[0].x, 1);
    EXPECT_EQ(part.damage[0].y, 1);
}

TEST(PipeWireBuffer, BuffersThatCannotHoldTheirPictureGiveNoneAndCorruptedOnesNothing) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing. The stride
        // becomes 28 where a row needs 32, and the offset becomes 240, which leaves 16 of the 256
        // bytes.
        void (*spoil)(TestBuffer&);
    } cases[] = {
        {"stride below a row", [](TestBuffer& b) { b.chunk().stride = kWidth * 4 - 4; }},
        {"offset past the memory", [](TestBuffer& b) { b.chunk().offset = kStride * kHeight; }},
        {"empty chunk", [](TestBuffer& b) { b.chunk().size = 0; }},
        {"chunk flagged corrupted", [](TestBuffer& b) { b.chunk().flags = SPA_CHUNK_FLAG_CORRUPTED; }},
    };
    for (const Case& c : cases) {
        TestBuffer buffer;
        buffer.cursor(7, 3, 3);
        c.spoil(buffer);
        BufferContents contents = SpaBufferReader::read(buffer.get(), kWidth, kHeight);
        EXPECT_FALSE(contents.hasPicture) << c.what;
        EXPECT_TRUE(contents.cursor.present) << c.what;  // the pointer still counts
    }
    // Here the flag is in the buffer's header instead of its chunk, and it condemns the buffer as
    // a whole, which the reader reports apart from a missing picture.
    TestBuffer corrupted;
    corrupted.corruptHeader();
    corrupted.cursor(7, 3, 3);
    BufferContents dropped = SpaBufferReader::read(corrupted.get(), kWidth, kHeight);
    EXPECT_TRUE(dropped.corrupted);
    EXPECT_FALSE(dropped.hasPicture);
}

// One pointer is followed through four posts: with a bitmap, moved without one, posted again at
// the same place, and hidden.
TEST(PipeWireBuffer, MailboxKeepsTheLastPointerBitmapForMovesAndHidesItForIdZero) {
    PictureMailbox mailbox;
    CapturedFrame frame;
    EXPECT_FALSE(mailbox.take(frame));  // nothing yet

    // A 1x1 half-transparent white pointer with its picture.
    TestBuffer first;
    first.cursor(5, 4, 3, {255, 255, 255, 128}, 1, 1);
    mailbox.post(SpaBufferReader::read(first.get(), kWidth, kHeight), PixelFormat::RGBx);
    ASSERT_TRUE(mailbox.take(frame));
    EXPECT_EQ(frame.format, PixelFormat::RGBx);
    EXPECT_EQ(frame.width, kWidth);
    // The source rows are 40 bytes apart, while the mailbox's copy drops the padding and has them
    // 32 apart.
    EXPECT_EQ(frame.stride, kWidth * 4);  // copied tightly
    EXPECT_EQ(frame.pixels[(2 * kWidth + 3) * 4], 2 * 16 + 3);
    ASSERT_EQ(frame.damage.size(), 1u);  // the first picture is all new
    ASSERT_TRUE(frame.cursor.visible);
    EXPECT_EQ(frame.cursor.x, 3);  // hot spot (1, 1) taken off
    EXPECT_EQ(frame.cursor.y, 2);
    // White at alpha 128 gives 255 * 128 / 255 = 128 in the three colours, so all four bytes are
    // 0x80.
    EXPECT_EQ(frame.cursor.argb[0], 0x80808080u);  // premultiplied
    EXPECT_FALSE(mailbox.changed());

    // Only the pointer moves: the same picture, unchanged, with the old bitmap.
    TestBuffer moved;
    // An empty chunk makes this a buffer with pointer news and no picture, so the mailbox has to
    // go on with the picture it holds.
    moved.chunk().size = 0;
    moved.cursor(5, 6, 5);
    mailbox.post(SpaBufferReader::read(moved.get(), kWidth, kHeight), PixelFormat::RGBx);
    EXPECT_TRUE(mailbox.changed());
    ASSERT_TRUE(mailbox.take(frame));
    EXPECT_TRUE(frame.damage.empty());
    ASSERT_TRUE(frame.cursor.visible);
    EXPECT_EQ(frame.cursor.x, 5);
    EXPECT_EQ(frame.cursor.argb[0], 0x80808080u);

    // The same place again is no change.
    mailbox.post(SpaBufferReader::read(moved.get(), kWidth, kHeight), PixelFormat::RGBx);
    EXPECT_FALSE(mailbox.changed());

    TestBuffer hidden;
    hidden.chunk().size = 0;
    // Id 0 is PipeWire's mark for no valid cursor, so the position given with it does not count.
    hidden.cursor(0, 6, 5);
    mailbox.post(SpaBufferReader::read(hidden.get(), kWidth, kHeight), PixelFormat::RGBx);
    ASSERT_TRUE(mailbox.take(frame));
    EXPECT_FALSE(frame.cursor.visible);
}

TEST(PipeWireBuffer, MailboxAddsUpDamageUntilTakenAndAResizeDamagesEverything) {
    PictureMailbox mailbox;
    CapturedFrame frame;
    TestBuffer opening;
    // Taken out before the real test, because a first picture counts as wholly new and its damage
    // would otherwise be added to the small areas below.
    mailbox.post(SpaBufferReader::read(opening.get(), kWidth, kHeight), PixelFormat::BGRx);
    ASSERT_TRUE(mailbox.take(frame));

    TestBuffer one, two;
    one.damage({{0, 0, 2, 2}});
    two.damage({{4, 4, 1, 1}});
    mailbox.post(SpaBufferReader::read(one.get(), kWidth, kHeight), PixelFormat::BGRx);
    mailbox.post(SpaBufferReader::read(two.get(), kWidth, kHeight), PixelFormat::BGRx);
    ASSERT_TRUE(mailbox.take(frame));
    // The two areas lie apart, at (0, 0) and (4, 4), and stay two. Keeping only the latest post's
    // damage would lose the first, although no picture with it was taken.
    EXPECT_EQ(frame.damage.size(), 2u);

    // Nothing new: the kept picture again, and nothing changed in it.
    ASSERT_TRUE(mailbox.take(frame));
    EXPECT_TRUE(frame.damage.empty());

    TestBuffer smaller;
    smaller.damage({{0, 0, 1, 1}});
    // The same memory is read as a 4x3 picture. The buffer itself reports one damaged pixel, but
    // nothing of the old size can be kept, so the damage must be the full width of 4.
    mailbox.post(SpaBufferReader::read(smaller.get(), kWidth / 2, kHeight / 2), PixelFormat::BGRx);
    ASSERT_TRUE(mailbox.take(frame));
    EXPECT_EQ(frame.width, kWidth / 2);
    ASSERT_EQ(frame.damage.size(), 1u);
    EXPECT_EQ(frame.damage[0].width, kWidth / 2);
}

}  // namespace
