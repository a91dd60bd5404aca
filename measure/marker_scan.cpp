// The marker scan's search step. Each step tests many samples at once and
// only when one of them passes goes back to find which; a search never
// reads a byte past the last whole sample it is given.
#include "measure/marker_scan.h"

#include <cstring>

#include "measure/sample_search_words.h"

// SSE2 belongs to every x86-64 processor; the compiler says whether this
// build may use it.
#if defined(__SSE2__) || (defined(_M_X64) && !defined(_M_ARM64EC))
#define CAPMETER_SCAN_SSE2 1
#include <emmintrin.h>
#else
#define CAPMETER_SCAN_SSE2 0
#endif

// AVX2 is not in every x86-64 processor: GCC and Clang build it beside the
// SSE2 search and the processor is asked once which one to use.
#if CAPMETER_SCAN_SSE2 && (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define CAPMETER_SCAN_AVX2 1
#include <immintrin.h>
#else
#define CAPMETER_SCAN_AVX2 0
#endif

namespace {

#if CAPMETER_SCAN_SSE2

__m128i load_vector(const unsigned char* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

int64_t find_by_vectors(const unsigned char* samples, int64_t from, int64_t count,
                        SampleTest test) {
    unsigned char mask_bytes[16], flip_bytes[16];
    fill_pattern(mask_bytes, test.width, test.mask);
    fill_pattern(flip_bytes, test.width, test.flip);
    const __m128i mask = load_vector(mask_bytes);
    const __m128i flip = load_vector(flip_bytes);
    const __m128i zero = _mm_setzero_si128();
    const int width = test.width;
    const auto tested = [mask, flip](const unsigned char* p) {
        return _mm_and_si128(_mm_xor_si128(load_vector(p), flip), mask);
    };
    const auto any = [zero](__m128i bits) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(bits, zero)) != 0xFFFF;
    };
    int64_t i = from;
    if (test.flip == 0) {
        // Looking for a set bit, the common case: OR first, one AND and one
        // test for two cache lines.
        for (; (count - i) * width >= 128; i += 128 / width) {
            const unsigned char* p = samples + i * width;
            const __m128i a = _mm_or_si128(_mm_or_si128(load_vector(p), load_vector(p + 16)),
                                           _mm_or_si128(load_vector(p + 32), load_vector(p + 48)));
            const __m128i b = _mm_or_si128(_mm_or_si128(load_vector(p + 64), load_vector(p + 80)),
                                           _mm_or_si128(load_vector(p + 96), load_vector(p + 112)));
            if (any(_mm_and_si128(_mm_or_si128(a, b), mask))) break;
        }
    }
    // One 64-byte cache line per step while nothing is found; the OR keeps
    // it to one test per step.
    for (; (count - i) * width >= 64; i += 64 / width) {
        const unsigned char* p = samples + i * width;
        if (any(_mm_or_si128(_mm_or_si128(tested(p), tested(p + 16)),
                             _mm_or_si128(tested(p + 32), tested(p + 48))))) {
            break;
        }
    }
    for (; (count - i) * width >= 16; i += 16 / width) {
        if (any(tested(samples + i * width))) break;
    }
    return find_one_at_a_time(samples, i, count, test);
}

#endif

#if CAPMETER_SCAN_AVX2

__attribute__((target("avx2"))) inline __m256i load_avx2(const unsigned char* bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

// The bytes of the 32 at p that pass: bit k for byte k. A sample passes
// where either of its bytes does, so the first bit set, divided by the
// width, is the first passing sample.
__attribute__((target("avx2"))) inline uint32_t passing_bytes(const unsigned char* p, __m256i mask,
                                                              __m256i flip) {
    const __m256i tested = _mm256_and_si256(_mm256_xor_si256(load_avx2(p), flip), mask);
    const __m256i clear = _mm256_cmpeq_epi8(tested, _mm256_setzero_si256());
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(clear));
}

// Width is a template argument so that no step divides at run time. A
// search is as often short (a charge cycle every few hundred samples) as
// long, so its first and last steps are whole vectors too, the hit found
// from the vector's bits, never sample by sample.
template <int Width>
__attribute__((target("avx2"))) int64_t find_by_avx2_of(const unsigned char* samples, int64_t from,
                                                        int64_t count, SampleTest test) {
    constexpr int64_t kPerVector = 32 / Width;  // samples in one vector
    if (count - from < kPerVector) return find_one_at_a_time(samples, from, count, test);
    unsigned char mask_bytes[16], flip_bytes[16];
    fill_pattern(mask_bytes, Width, test.mask);
    fill_pattern(flip_bytes, Width, test.flip);
    const __m256i mask = _mm256_broadcastsi128_si256(load_vector(mask_bytes));
    const __m256i flip = _mm256_broadcastsi128_si256(load_vector(flip_bytes));
    const auto first_hit = [](int64_t at, uint32_t bits) {
        return at + static_cast<int64_t>(__builtin_ctz(bits)) / Width;
    };

    // The first vector as it lies. Loads that straddle two cache lines
    // cost twice, so the steps after it start on a 32-byte boundary where
    // the samples allow one; the bytes up to there are checked already.
    int64_t i = from;
    if (const uint32_t bits = passing_bytes(samples + i * Width, mask, flip)) {
        return first_hit(i, bits);
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(samples + i * Width);
    const int64_t to_boundary = static_cast<int64_t>((32 - address % 32) % 32);
    i += address % Width == 0 && to_boundary > 0 ? to_boundary / Width : kPerVector;

    // Four vectors (two cache lines) per step while nothing is found; the
    // XOR is needed only when looking for a clear bit.
    for (; count - i >= 4 * kPerVector; i += 4 * kPerVector) {
        const unsigned char* p = samples + i * Width;
        __m256i a = load_avx2(p), b = load_avx2(p + 32), c = load_avx2(p + 64),
                d = load_avx2(p + 96);
        if (test.flip != 0) {
            a = _mm256_xor_si256(a, flip);
            b = _mm256_xor_si256(b, flip);
            c = _mm256_xor_si256(c, flip);
            d = _mm256_xor_si256(d, flip);
        }
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (!_mm256_testz_si256(any, mask)) break;
    }
    // One vector at a time: which of the four holds the hit, or the rest.
    for (; count - i >= kPerVector; i += kPerVector) {
        if (const uint32_t bits = passing_bytes(samples + i * Width, mask, flip)) {
            return first_hit(i, bits);
        }
    }
    if (i >= count) return count;
    // The last vector ends with the last sample; what it shares with the
    // ones before passed no test there, so its first hit is the first.
    const int64_t last = count - kPerVector;
    if (const uint32_t bits = passing_bytes(samples + last * Width, mask, flip)) {
        return first_hit(last, bits);
    }
    return count;
}

__attribute__((target("avx2"))) int64_t find_by_avx2(const unsigned char* samples, int64_t from,
                                                     int64_t count, SampleTest test) {
    return test.width == 1 ? find_by_avx2_of<1>(samples, from, count, test)
                           : find_by_avx2_of<2>(samples, from, count, test);
}

bool processor_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

}  // namespace

int64_t find_sample(const unsigned char* samples, int64_t from, int64_t count, SampleTest test) {
#if CAPMETER_SCAN_AVX2
    if (processor_has_avx2()) return find_by_avx2(samples, from, count, test);
#endif
#if CAPMETER_SCAN_SSE2
    return find_by_vectors(samples, from, count, test);
#else
    return find_by_words(samples, from, count, test);
#endif
}

MarkerPositions scan_markers_with(SampleFind find, const unsigned char* samples, int64_t count) {
    MarkerPositions found = {0, 0};
    const int64_t start = find(samples, 0, count, SampleTest{2, kStartBit, 0});
    if (start >= count) return found;
    found.start = start;
    // The start sample's own end bit does not count.
    const int64_t end = find(samples, start + 1, count, SampleTest{2, kEndBit, 0});
    if (end < count) found.end = end;
    return found;
}

MarkerPositions scan_markers(const unsigned char* samples, int64_t count) {
    return scan_markers_with(find_sample, samples, count);
}
