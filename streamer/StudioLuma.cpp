#include "StudioLuma.h"

#include <cstddef>

#ifdef __SSE2__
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

uint8_t lumaOf(const uint8_t* pixel, const ByteWeights& w) {
    return uint8_t((w.first * pixel[0] + w.second * pixel[1] + w.third * pixel[2] + kOffset) >> kShift);
}

#ifdef __SSE2__
// The sums of neighbouring 32-bit lanes of two registers, in order.
__m128i sumPairs(__m128i low, __m128i high) {
    __m128 a = _mm_castsi128_ps(low), b = _mm_castsi128_ps(high);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Eight pixels at a time; returns how many it did. Each pixel's bytes widen
// to words, and one multiply-add gives first+second and third+0 (the padding
// byte has no weight).
int convertRowVector(const uint8_t* from, uint8_t* to, int width, const ByteWeights& w) {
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
    return x;
}
#endif

void convertRow(const uint8_t* from, uint8_t* to, int width, const ByteWeights& weights) {
    int x = 0;
#ifdef __SSE2__
    x = convertRowVector(from, to, width, weights);
#endif
    for (; x < width; ++x)
        to[x] = lumaOf(from + 4 * x, weights);
}

}  // namespace

void convertStudioLuma(const uint8_t* pixels, int stride, bool rgbOrder, uint8_t* luma, int lumaStride, int width,
                       int height) {
    const ByteWeights weights = rgbOrder ? ByteWeights{kRed, kGreen, kBlue} : ByteWeights{kBlue, kGreen, kRed};
    for (int y = 0; y < height; ++y)
        convertRow(pixels + size_t(y) * stride, luma + size_t(y) * lumaStride, width, weights);
}

}  // namespace streamer
