#include "StudioLuma.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace streamer {
namespace {

// Y = 16 + (65.481 R + 128.553 G + 24.966 B) / 255 in 15-bit fixed point:
// rounding the weights moves no result by as much as 1/100 of a step.
constexpr int kShift = 15;
constexpr int kRed = 8414, kGreen = 16519, kBlue = 3208;
constexpr int kOffset = (16 << kShift) + (1 << (kShift - 1));

// The weights of a pixel's first three bytes in memory.
struct ByteWeights {
    int first, second, third;
};

// Where a pixel's first three bytes sit in its 32-bit word.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr int kFirstShift = kLittleEndian ? 0 : 24, kSecondShift = kLittleEndian ? 8 : 16,
              kThirdShift = kLittleEndian ? 16 : 8;

// A pixel as one 32-bit word in memory order, so that the compiler
// vectorises the loop with plain loads, shifts and multiplies (with AVX2
// eight pixels at a time; check with -fopt-info-vec).
__attribute__((always_inline)) inline void convertPixels(const uint8_t* __restrict from, uint8_t* __restrict to,
                                                         int width, const ByteWeights& w) {
    for (int x = 0; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, from + 4 * x, sizeof pixel);
        int first = int((pixel >> kFirstShift) & 0xff), second = int((pixel >> kSecondShift) & 0xff),
            third = int((pixel >> kThirdShift) & 0xff);
        to[x] = uint8_t((w.first * first + w.second * second + w.third * third + kOffset) >> kShift);
    }
}

using RowConverter = void (*)(const uint8_t* from, uint8_t* to, int width, const ByteWeights& weights);

#if defined(__x86_64__)
// Without AVX2 the compiler's 32-bit multiplies cost more than these
// 16-bit multiply-adds; with it, its loop is a quarter faster than they are.
__attribute__((target("avx2"))) void convertRowAvx2(const uint8_t* from, uint8_t* to, int width, const ByteWeights& w) {
    convertPixels(from, to, width, w);
}

// The sums of neighbouring 32-bit lanes of two registers, in order.
__m128i sumPairs(__m128i low, __m128i high) {
    __m128 a = _mm_castsi128_ps(low), b = _mm_castsi128_ps(high);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Eight pixels at a time, the rest one by one. Each pixel's bytes widen to
// words, and one multiply-add gives first+second and third+0 (the padding
// byte has no weight).
void convertRowSse2(const uint8_t* from, uint8_t* to, int width, const ByteWeights& w) {
    const __m128i weights = _mm_setr_epi16(short(w.first), short(w.second), short(w.third), 0, short(w.first),
                                           short(w.second), short(w.third), 0);
    const __m128i offset = _mm_set1_epi32(kOffset), zero = _mm_setzero_si128();
    auto lumaOfFour = [&](__m128i pixels) {
        __m128i sums = sumPairs(_mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), weights),
                                _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), weights));
        return _mm_srai_epi32(_mm_add_epi32(sums, offset), kShift);
    };
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x));
        __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x + 16));
        __m128i words = _mm_packs_epi32(lumaOfFour(first), lumaOfFour(second));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + x), _mm_packus_epi16(words, words));
    }
    convertPixels(from + 4 * x, to + x, width - x, w);
}

// Chosen once by what the CPU offers; not through an ifunc, whose resolver
// runs before a sanitizer's runtime is up.
RowConverter rowConverter() {
    static const RowConverter chosen = __builtin_cpu_supports("avx2") ? convertRowAvx2 : convertRowSse2;
    return chosen;
}
#else
void convertRowPlain(const uint8_t* from, uint8_t* to, int width, const ByteWeights& w) {
    convertPixels(from, to, width, w);
}

RowConverter rowConverter() { return convertRowPlain; }
#endif

}  // namespace

void convertStudioLuma(const uint8_t* pixels, int stride, bool rgbOrder, uint8_t* luma, int lumaStride, int width,
                       int height) {
    const ByteWeights weights = rgbOrder ? ByteWeights{kRed, kGreen, kBlue} : ByteWeights{kBlue, kGreen, kRed};
    const RowConverter convertRow = rowConverter();
    for (int y = 0; y < height; ++y)
        convertRow(pixels + size_t(y) * stride, luma + size_t(y) * lumaStride, width, weights);
}

}  // namespace streamer
