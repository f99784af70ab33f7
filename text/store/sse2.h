// SSE2 where the target has it, and the steps over sixteen UTF-8 bytes that the store's
// counters share.
#pragma once

// MSVC names no __SSE2__, though every x64 target has it.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define SCRIVLET_SSE2 1
#include <emmintrin.h>

namespace text::sse2 {

// Each byte of `v` as the UTF-16 units it starts: 0 for a continuation, 2 for a lead of four,
// else 1. As signed bytes a continuation is -128..-65, a lead of four -16..-9 (up to 0xF7); the
// masks are -1 where they hold.
inline __m128i unitsStarted(__m128i v) noexcept
{
    const __m128i continuation = _mm_cmplt_epi8(v, _mm_set1_epi8(-64));
    const __m128i leadOfFour = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-17)),
                                             _mm_cmplt_epi8(v, _mm_setzero_si128()));
    return _mm_sub_epi8(_mm_add_epi8(_mm_set1_epi8(1), continuation), leadOfFour);
}

// The sum of the sixteen unsigned bytes of `v`.
inline int byteSum(__m128i v) noexcept
{
    const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
}

} // namespace text::sse2
#endif
