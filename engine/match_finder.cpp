// match_finder.cpp: BuildPairIndex and FindLongestMatch over the compressor's window (see match_finder.h).
#include "match_finder.h"

#include <cassert>
#include <cstring>

namespace zel {
namespace {

// Candidates that match more than this many bytes switch the walk to the border-table phase.
constexpr uint32_t LongMatchThreshold = 10;

inline void StorePairPosition(CompressorState& state, uint32_t i, uint32_t position) {
  uint8_t* entry = state.window + PairPositionsOffset + 2 * i;
  entry[0] = static_cast<uint8_t>(position);
  entry[1] = static_cast<uint8_t>(position >> 8);
}

// The border table of the string at p, grown while k < target (at least one step). k and
// border carry over between calls of one search, so each entry is computed once per search.
// Afterwards skip_table[j] for j <= k is the length of the longest proper border of the j
// bytes at p (-1 for j = 0).
inline void ExtendBorders(CompressorState& state, const uint8_t* at_p, uint32_t& k, int32_t& border,
                          uint32_t target) {
  int16_t* skip = state.skip_table;
  do {
    if (at_p[k] == at_p[border]) {
      ++k;
      ++border;
      skip[k] = static_cast<int16_t>(border);
    } else {
      border = skip[border];
      if (border == -1) {
        ++k;
        border = 0;
        skip[k] = 0;
      }
    }
  } while (k < target);
}

// The rest of a search once candidate i matched best (> 10) bytes. Skips only candidates that
// cannot reach best: those that start between two alignments the border table allows, and those
// that differ from p at offset best - 2.
uint32_t FinishLongMatch(CompressorState& state, uint32_t p, uint32_t i, uint32_t best) {
  if (best == LookaheadSize) return best;
  const uint32_t stop = p - 1;  // candidates from here on are too near
  if (PairPosition(state, i + 1) >= stop) return best;

  const uint8_t* window = state.window;
  const uint8_t* at_p = window + p;
  int16_t* skip = state.skip_table;
  skip[0] = -1;
  skip[1] = 0;
  uint32_t k = 1;
  int32_t border = 0;
  ExtendBorders(state, at_p, k, border, best);

  uint32_t q = PairPosition(state, i);
  uint32_t reach = q + best;  // the window index lined up with offset `matched` of the string at p
  uint32_t matched = best;
  for (;;) {
    const int32_t known = skip[matched];
    uint32_t b = known < 0 ? 0 : static_cast<uint32_t>(known);
    do {
      q = PairPosition(state, ++i);
      if (q >= stop) return best;
    } while (q + b < reach);

    if (window[q + best - 2] == at_p[best - 2]) {
      if (q + b != reach) {
        b = 0;
        reach = q;
      }
    } else {
      do {
        q = PairPosition(state, ++i);
        if (q >= stop) return best;
      } while (window[q + best - 2] != at_p[best - 2] || window[q] != at_p[0]);
      b = 2;
      reach = q + 2;
    }

    while (window[reach] == at_p[b]) {
      ++b;
      if (b == LookaheadSize) break;
      ++reach;
    }
    if (b < best) {
      matched = b;
      continue;
    }
    state.distance_minus_one = p - q - 1;
    if (b == best) {
      matched = b;
      continue;
    }
    best = b;
    if (b == LookaheadSize) return best;
    ExtendBorders(state, at_p, k, border, b);
    matched = b;
  }
}

}  // namespace

void BuildPairIndex(CompressorState& state, uint32_t first, uint32_t end) {
  assert(first < end && end <= WindowSize);
  uint16_t* heads = state.pair_heads;
  const uint8_t* window = state.window;
  std::memset(heads, 0, sizeof(state.pair_heads));
  for (uint32_t q = first; q < end; ++q) ++heads[PairHash(window, q)];
  uint16_t sum = 0;
  for (uint32_t h = 0; h < PairHashCount; ++h) {
    sum = static_cast<uint16_t>(sum + heads[h]);
    heads[h] = sum;
  }
  for (uint32_t q = end; q-- > first;) {
    const uint32_t h = PairHash(window, q);
    --heads[h];
    StorePairPosition(state, heads[h], q);
  }
}

uint32_t FindLongestMatch(CompressorState& state, uint32_t p) {
  const uint8_t* window = state.window;
  const uint8_t* at_p = window + p;
  const uint32_t h = PairHash(window, p);
  uint32_t i = state.pair_heads[h];
  assert(p >= state.dictionary_size);

  const uint32_t oldest = p - state.dictionary_size + 1;
  if (PairPosition(state, i) < oldest) {
    do ++i;
    while (PairPosition(state, i) < oldest);
    state.pair_heads[h] = static_cast<uint16_t>(i);
  }
  const uint32_t stop = p - 1;
  uint32_t q = PairPosition(state, i);
  if (q >= stop) return 0;

  uint32_t best = 1;
  for (; q < stop; q = PairPosition(state, ++i)) {
    if (window[q + best - 1] != at_p[best - 1] || window[q] != at_p[0]) continue;
    uint32_t n = 2;
    while (n < LookaheadSize && window[q + n] == at_p[n]) ++n;
    if (n >= best) {
      best = n;
      state.distance_minus_one = p - q - 1;
      if (n > LongMatchThreshold) return FinishLongMatch(state, p, i, best);
    }
  }
  return best >= 2 ? best : 0;
}

}  // namespace zel
