#include "text_conversion.h"

#include <string.h>

#include <bit>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace sqlite3vb {

size_t Utf8FromUtf16(const uint16_t* text, size_t units, char* out) {
  size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  // ASCII, the common text, eight units at a time while it lasts. Gain
  // over the four-at-a-time loop alone: 27 instructions a row for one
  // short text parameter (command_bench's command variant, 100k rows:
  // 462,849,815 against 465,549,803 in valgrind --tool=callgrind
  // --toggle-collect='*CommandInserts*' build/release/bin/command_bench
  // command FOLDER 100000); wall medians of 7 alternated runs 168.9 against
  // 163.2 ms, within the noise.
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= units; i += 8) {
    const __m128i x =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(x, high), zero)) !=
        0xFFFF) {
      break;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                     _mm_packus_epi16(x, x));
  }
#endif
  // Then four at a time.
  for (; i + 4 <= units; i += 4) {
    uint64_t x;
    memcpy(&x, text + i, sizeof x);
    if ((x & 0xFF80FF80FF80FF80u) != 0) break;
    if constexpr (std::endian::native == std::endian::little) {
      const uint32_t packed = static_cast<uint32_t>(
          (x & 0xFF) | ((x >> 8) & 0xFF00) | ((x >> 16) & 0xFF0000) |
          ((x >> 24) & 0xFF000000));
      memcpy(out + i, &packed, sizeof packed);
    } else {
      for (size_t k = 0; k < 4; ++k)
        out[i + k] = static_cast<char>(text[i + k]);
    }
  }
  char* to = out + i;
  for (; i < units; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      *to++ = static_cast<char>(c);
      continue;
    }
    if (c < 0x800) {
      *to++ = static_cast<char>(0xC0 | (c >> 6));
      *to++ = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        const uint32_t cp =
            0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
        ++i;
        *to++ = static_cast<char>(0xF0 | (cp >> 18));
        *to++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *to++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *to++ = static_cast<char>(0x80 | (cp & 0x3F));
        continue;
      }
      c = 0xFFFD;
    }
    *to++ = static_cast<char>(0xE0 | (c >> 12));
    *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *to++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return static_cast<size_t>(to - out);
}

}  // namespace sqlite3vb
