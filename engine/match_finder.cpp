// match_finder.cpp: BuildPairIndex and FindLongestMatch over the compressor's window (see match_finder.h).
#include "match_finder.h"

#include <bit>
#include <cassert>
#include <cstring>

namespace zel {
namespace {

// Candidates that match more than this many bytes switch the walk to the border-table phase.
constexpr uint32_t LongMatchThreshold = 10;

inline uint32_t Load32(const uint8_t* bytes) {
  uint32_t v;
  std::memcpy(&v, bytes, sizeof(v));
  return v;
}

// How many bytes from offset `from` on agree between a and b, as an offset: the first offset at
// or after `from` where they differ, or LookaheadSize if none below it does. Reads at most 7
// bytes past offset LookaheadSize - 1 of each, which the window buffer always holds (its position
// list lies behind the window).
inline uint32_t MatchEnd(const uint8_t* a, const uint8_t* b, uint32_t from) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t n = from;
    while (n < LookaheadSize) {
      uint64_t x, y;
      std::memcpy(&x, a + n, sizeof(x));
      std::memcpy(&y, b + n, sizeof(y));
      const uint64_t diff = x ^ y;
      if (diff != 0) {
        n += static_cast<uint32_t>(std::countr_zero(diff)) / 8;
        return n < LookaheadSize ? n : LookaheadSize;
      }
      n += 8;
    }
    return LookaheadSize;
  } else {
    uint32_t n = from;
    while (n < LookaheadSize && a[n] == b[n]) ++n;
    return n;
  }
}
static_assert(PairPositionsOffset + (WindowSize - 1) + LookaheadSize + 8 <= WindowBufferSize);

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

    // Extend: b becomes the first offset where the candidate differs from p (or 516), and
    // reach the window index lined up with it. (At 516 the search ends, whatever reach is.)
    {
      const uint32_t end = MatchEnd(window + reach - b, at_p, b);
      reach += end - b;
      b = end;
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
  // Count. Neighbouring positions with the same hash (runs, short periods) are counted in one
  // step: adding to one counter position after position would wait on the previous store.
  uint32_t run_hash = PairHash(window, first);
  uint32_t run_length = 1;
  for (uint32_t q = first + 1; q < end; ++q) {
    const uint32_t h = PairHash(window, q);
    if (h == run_hash) {
      ++run_length;
    } else {
      heads[run_hash] = static_cast<uint16_t>(heads[run_hash] + run_length);
      run_hash = h;
      run_length = 1;
    }
  }
  heads[run_hash] = static_cast<uint16_t>(heads[run_hash] + run_length);
  uint16_t sum = 0;
  for (uint32_t h = 0; h < PairHashCount; ++h) {
    sum = static_cast<uint16_t>(sum + heads[h]);
    heads[h] = sum;
  }
  // Place, from the last position down, so each group ends up in increasing order; again a run
  // of one hash takes one step. The hashes are read from the buffer as it stands: only the last
  // position's pair can reach past the window into the list, and it is hashed before any store.
  uint32_t run_top = end - 1;  // the run of one hash is run_top down to q
  run_hash = PairHash(window, run_top);
  for (uint32_t q = run_top;; --q) {
    const uint32_t h = q > first ? PairHash(window, q - 1) : PairHashCount;
    if (h == run_hash) continue;
    const uint32_t at = static_cast<uint16_t>(heads[run_hash] - (run_top - q + 1));
    heads[run_hash] = static_cast<uint16_t>(at);
    for (uint32_t j = 0; j <= run_top - q; ++j) StorePairPosition(state, at + j, q + j);
    if (h == PairHashCount) break;
    run_hash = h;
    run_top = q - 1;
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

  // Walk the group. A candidate that can match best bytes or more must agree with p on all of
  // bytes 0 to best - 1. The quick test looks at the first four of them and at the four ending
  // at best - 1, as two masked word compares (while best is below 4, only bytes 0 to best - 1),
  // before any full comparison.
  uint32_t best = 1;
  const uint32_t head_p = Load32(at_p);
  uint32_t head_mask = 0xFF, tail_mask = 0, tail_offset = 0, tail_p = 0;
  for (; q < stop; q = PairPosition(state, ++i)) {
    const uint8_t* at_q = window + q;
    if ((((Load32(at_q) ^ head_p) & head_mask) | ((Load32(at_q + tail_offset) ^ tail_p) & tail_mask)) != 0) continue;
    const uint32_t n = MatchEnd(at_q, at_p, 2);
    if (n >= best) {
      best = n;
      state.distance_minus_one = p - q - 1;
      if (n > LongMatchThreshold) return FinishLongMatch(state, p, i, best);
      if (best < 4) {
        head_mask = 0xFFFFFFFFu >> (32 - 8 * best);
      } else {
        head_mask = tail_mask = 0xFFFFFFFFu;
        tail_offset = best - 4;
        tail_p = Load32(at_p + tail_offset);
      }
    }
  }
  return best >= 2 ? best : 0;
}

}  // namespace zel
