// match_rule.h: the match finder's result rule, written plainly, for tests and fuzz targets to compare against.
#pragma once

#include <algorithm>
#include <cstdint>

#include "compressor.h"

namespace zel_test {

struct ExpectedMatch {
  uint32_t length;
  uint32_t distance_minus_one;
};

// The rule, read plainly: among indexed q (first <= q) with p - D + 1 <= q <= p - 2 whose first
// two bytes equal p's, count equal bytes from offset 0 up to 516, reading the buffer as it stands.
// The first q (in increasing order) that reaches 516 wins; otherwise the longest, ties to the
// largest q. Returns length 0 with no such q. If compared is not null, the bytes compared are
// added to it (callers that search many positions use it to bound their work).
inline ExpectedMatch BruteForceMatch(const zel::CompressorState& s, uint32_t first, uint32_t p,
                                     uint64_t* compared = nullptr) {
  const uint8_t* w = s.window;
  const uint32_t low = static_cast<uint32_t>(std::max<int64_t>(first, int64_t{p} - s.dictionary_size + 1));
  ExpectedMatch best = {0, 0};
  uint64_t work = 0;
  for (uint32_t q = low; q + 2 <= p; ++q) {
    ++work;
    if (w[q] != w[p] || w[q + 1] != w[p + 1]) continue;
    uint32_t n = 0;
    while (n < 516 && w[q + n] == w[p + n]) ++n;
    work += n;
    if (n == 516) {
      best = {516, p - q - 1};
      break;
    }
    if (n >= best.length) best = {n, p - q - 1};
  }
  if (compared) *compared += work;
  return best;
}

// What the search in the fast layout gives for the same position: the rule's result, except that
// a length of 2 counts only where a length-2 match can be sent (distance at most 256) and a
// farther one is no result.
inline ExpectedMatch SendableMatch(ExpectedMatch rule) {
  if (rule.length == 2 && rule.distance_minus_one >= zel::MaxShortMatchDistance) return {0, 0};
  return rule;
}

}  // namespace zel_test
