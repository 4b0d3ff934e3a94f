// match_finder.cpp: BuildPairIndex and FindLongestMatch over the compressor's window (see match_finder.h).
#include "match_finder.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zel {
namespace {

// Whether the nearest recent pair is found by a vector scan of the window (NearestRecentPair
// below) rather than through a chain kept up as the parse goes.
#if defined(__SSE2__)
constexpr bool ScanRecentPairs = true;
#else
constexpr bool ScanRecentPairs = false;
#endif

// Candidates that match more than this many bytes switch the walk to the border-table phase.
constexpr uint32_t LongMatchThreshold = 10;

// Positions the index passes take in one step inside a run.
constexpr uint32_t RunStep = 8;

// Whether the RunStep positions from q on all lie inside one run, so that they share a group:
// nine equal bytes for pairs, ten for triples.
template <PairGrouping grouping>
inline bool RunOfEight(const uint8_t* window, uint32_t q) {
  if (LoadNative<uint64_t>(window + q) != LoadNative<uint64_t>(window + q + 1)) return false;
  if constexpr (grouping == GroupByTripleHash) return window[q + RunStep + 1] == window[q];
  return true;
}

// How many leading bytes two words loaded from memory have in common: the first offset where
// they differ, or the word's size when none does.
template <class Word>
inline uint32_t LeadingAgreement(Word x, Word y) {
  const Word diff = x ^ y;
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<uint32_t>(std::countr_zero(diff)) / 8;
  } else {
    return static_cast<uint32_t>(std::countl_zero(diff)) / 8;
  }
}

// How many bytes from offset `from` on agree between a and b, as an offset: the first offset at
// or after `from` where they differ, or LookaheadSize if none below it does. Reads at most 7
// bytes past offset LookaheadSize - 1 of each, which the window buffer always holds (its position
// list lies behind the window).
inline uint32_t MatchEnd(const uint8_t* a, const uint8_t* b, uint32_t from) {
  for (uint32_t n = from; n < LookaheadSize; n += 8) {
    const uint64_t x = LoadNative<uint64_t>(a + n), y = LoadNative<uint64_t>(b + n);
    if (x != y) {
      n += LeadingAgreement(x, y);
      return n < LookaheadSize ? n : LookaheadSize;
    }
  }
  return LookaheadSize;
}
static_assert(PairPositionsOffset + (WindowSize - 1) + LookaheadSize + 8 <= WindowBufferSize);

inline void StorePairPosition(CompressorState& state, uint32_t i, uint32_t position) {
  uint8_t* entry = state.window + PairPositionsOffset + 2 * i;
  entry[0] = static_cast<uint8_t>(position);
  entry[1] = static_cast<uint8_t>(position >> 8);
}

// Entries i .. i + 7 of the list: the positions low .. low + 7 of a run, as two words of four
// entries where the machine's byte order is the list's own.
inline void StoreRunPositions(CompressorState& state, uint32_t i, uint32_t low) {
  static_assert(RunStep == 8);
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t steps = 0x0003000200010000u;
    const uint64_t first_four = uint64_t{low} * 0x0001000100010001u + steps;
    const uint64_t next_four = first_four + 4 * 0x0001000100010001u;
    uint8_t* entry = state.window + PairPositionsOffset + 2 * i;
    std::memcpy(entry, &first_four, sizeof(first_four));
    std::memcpy(entry + 8, &next_four, sizeof(next_four));
  } else {
    for (uint32_t j = 0; j < RunStep; ++j) StorePairPosition(state, i + j, low + j);
  }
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
  // The table is grown only when a candidate starts before reach, the one case where a border
  // decides anything: a candidate at or past reach is compared from its start whatever the
  // table says. In text most long searches meet no such candidate and never build it.
  uint32_t k = 1;
  int32_t border = 0;

  // Later candidates that cannot reach best are passed over on two word compares: one that
  // reaches best agrees with p on the first eight bytes and on the eight before offset best. In
  // text and binary files about nine in ten of them fall short, and this costs them one branch
  // that is rarely taken where the border walk below takes several. The first candidate that
  // passes is compared from its start, and the walk goes on from there with the border table,
  // which keeps runs and short periods linear (nearly every candidate passes there).
  const uint64_t head = LoadNative<uint64_t>(at_p);
  const uint64_t tail = LoadNative<uint64_t>(at_p + best - 8);
  uint32_t q;
  for (;;) {
    q = PairPosition(state, ++i);
    if (q >= stop) return best;
    const uint64_t miss = (LoadNative<uint64_t>(window + q) ^ head) | (LoadNative<uint64_t>(window + q + best - 8) ^ tail);
    if (miss == 0) break;
  }
  uint32_t reach = q;  // the window index lined up with offset `matched` of the string at p
  uint32_t matched = 0;
  for (;; q = PairPosition(state, ++i)) {
    if (q >= stop) return best;
    uint32_t b = 0;
    if (q < reach) {
      if (k < best) ExtendBorders(state, at_p, k, border, best);
      const int32_t known = skip[matched];
      b = known < 0 ? 0 : static_cast<uint32_t>(known);
      while (q + b < reach) {
        q = PairPosition(state, ++i);
        if (q >= stop) return best;
      }
    }

    if (window[q + best - 2] == at_p[best - 2]) {
      if (q + b != reach) {
        b = 0;
        reach = q;
      }
    } else {
      do {
        q = PairPosition(state, ++i);
        if (q >= stop) return best;
      } while (window[q + best - 2] != at_p[best - 2] || LoadNative<uint16_t>(window + q) != LoadNative<uint16_t>(at_p));
      b = 2;
      reach = q + 2;
    }

    // Extend: b becomes the first offset where the candidate differs from p (or 516), and
    // reach the window index lined up with it. (At 516 the search ends, whatever reach is.)
    if (window[reach] == at_p[b]) {
      const uint32_t end = MatchEnd(window + reach - b, at_p, b + 1);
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
    matched = b;
  }
}

}  // namespace

template <PairGrouping grouping>
void BuildPairIndexBy(CompressorState& state, uint32_t first, uint32_t end) {
  assert(first < end && end <= WindowSize);
  // A triple's hash reads three bytes: none of them may lie in the list being written.
  assert(grouping != GroupByTripleHash || end + 2 < WindowSize);
  state.index_first = first;
  if constexpr (grouping == GroupByTripleHash && !ScanRecentPairs) {
    std::memset(state.recent_pair_heads, 0, sizeof(state.recent_pair_heads));
    state.recent_pair_filled = first;  // no position below the index may be found
  }
  uint16_t* heads = state.pair_heads;
  const uint8_t* window = state.window;
  std::memset(heads, 0, sizeof(state.pair_heads));
  state.ahead_position = 0;  // no position is 0 while a block is searched (D <= p)
  // Count. Eight positions inside a run (nine equal bytes) share one pair and are counted in one
  // step: counting them one by one would make each add wait on the store before it.
  uint32_t q = first;
  for (; q + RunStep <= end; q += RunStep) {
    if (RunOfEight<grouping>(window, q)) {
      heads[GroupOf<grouping>(window, q)] += RunStep;
      continue;
    }
    for (uint32_t j = 0; j < RunStep; ++j) ++heads[GroupOf<grouping>(window, q + j)];
  }
  for (; q < end; ++q) ++heads[GroupOf<grouping>(window, q)];
  uint16_t sum = 0;
  for (uint32_t h = 0; h < PairHashCount; ++h) {
    sum = static_cast<uint16_t>(sum + heads[h]);
    heads[h] = sum;
  }
  // Place, from the last position down, so each group ends up in increasing order. The hashes
  // are read from the buffer as it stands: only the last position's pair can reach past the
  // window into the list, and it is hashed before any store.
  // The fast path for runs reads the nine bytes of its eight pairs before storing anything.
  q = end;
  for (; q >= first + RunStep; q -= RunStep) {
    const uint32_t low = q - RunStep;
    if (RunOfEight<grouping>(window, low)) {
      const uint32_t h = GroupOf<grouping>(window, low);
      heads[h] = static_cast<uint16_t>(heads[h] - RunStep);
      StoreRunPositions(state, heads[h], low);
      continue;
    }
    for (uint32_t j = q; j-- > low;) {
      const uint32_t h = GroupOf<grouping>(window, j);
      --heads[h];
      StorePairPosition(state, heads[h], j);
    }
  }
  while (q-- > first) {
    const uint32_t h = GroupOf<grouping>(window, q);
    --heads[h];
    StorePairPosition(state, heads[h], q);
  }
}

namespace {

// The index of group h's first position from `oldest` on (the oldest still in the window), from
// the group's cursor i, which it also moves there: positions searched only grow within a block,
// so a position that left the window is stepped over once. A cursor read before the search just
// ahead moved it is only behind: the steps from there lead to the same entry.
inline uint32_t LiveGroupStart(CompressorState& state, uint32_t h, uint32_t i, uint32_t oldest) {
  // Most searches find no position or one to step over, about as often: the first step is
  // taken without a branch, which the predictor would miss half the time, and the entry after
  // the head is read beside it rather than after it (p's own entry, which is never stepped over,
  // may be the list's last: the index is held inside the list).
  const uint32_t head = PairPosition(state, i);
  const uint32_t after = PairPosition(state, i + 1 < WindowSize ? i + 1 : i);
  i += head < oldest;
  if ((head < oldest ? after : head) < oldest) {
    do ++i;
    while (PairPosition(state, i) < oldest);
  }
  state.pair_heads[h] = static_cast<uint16_t>(i);
  return i;
}

// A word whose one set bit, when `set` is 1, lies in the first byte in memory order: XORed into a
// candidate's bytes it makes them differ from p's at offset 0, so the candidate scores nothing.
template <class Word>
inline Word FirstByteBit(uint32_t set) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<Word>(set);
  } else {
    return static_cast<Word>(Word{set} << (8 * sizeof(Word) - 1));
  }
}

// The search scores candidates a machine word at a time: eight bytes where registers hold
// them, four on 32-bit targets, where a 64-bit compare and count takes two of each.
using ScoreWord = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;
constexpr uint32_t ScoreBytes = sizeof(ScoreWord);

// The nearest indexed q in [p - RecentPairSpan, p - 2] whose pair equals p's, or 0 if there is
// none. Two ways to the same answer. Where the target has 16-byte vector compares, the span's
// bytes are compared with p's pair 16 positions at a time from p - 2 down: about 16 steps
// without a branch that data decides, and nothing to keep up to date at every position. A chain
// of the positions by pair bucket, kept as the parse goes, takes its place elsewhere.
#if defined(__SSE2__)
uint32_t NearestRecentPair(const CompressorState& state, uint32_t p) {
  const uint8_t* window = state.window;
  // Positions below the index (the first block's, or the second's lowest with a 4096-byte
  // dictionary) are no candidates. p > RecentPairSpan, and the first step starts at p - 17.
  const uint32_t low = p - RecentPairSpan > state.index_first ? p - RecentPairSpan : state.index_first;
  const __m128i first = _mm_set1_epi8(static_cast<char>(window[p]));
  const __m128i second = _mm_set1_epi8(static_cast<char>(window[p + 1]));
  for (uint32_t start = p - 2 - 15;; start -= 16) {  // positions start .. start + 15, bit by bit
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + start));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + start + 1));
    uint32_t hits = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second))));
    const bool last = start <= low;
    if (last) hits &= ~0u << (low - start);  // low - start is at most 17
    if (hits != 0) return start + 31 - static_cast<uint32_t>(std::countl_zero(hits));
    if (last) return 0;
  }
}
#else
inline uint32_t RecentPairBucket(const uint8_t* window, uint32_t q) {
  return (LoadNative<uint16_t>(window + q) * 0x9E3779B1u) >> 24;
}
static_assert(RecentPairBuckets == 256 && RecentPairSpan <= 256, "backs are stored in 8 bits");

// Chains the positions up to p - 2 first; positions more than RecentPairSpan below p can no
// longer be reached by any later search (p only grows), so they are skipped, not chained.
uint32_t NearestRecentPair(CompressorState& state, uint32_t p) {
  const uint8_t* window = state.window;
  const uint32_t low = p - RecentPairSpan;
  uint32_t x = state.recent_pair_filled > low ? state.recent_pair_filled : low;
  for (; x + 1 < p; ++x) {
    const uint32_t bucket = RecentPairBucket(window, x);
    // As a mask: compilers make the select a branch, and whether a pair came back within the
    // span is a coin toss in text and code.
    const uint32_t back = x - state.recent_pair_heads[bucket];
    const uint32_t within = 0u - static_cast<uint32_t>(back < RecentPairSpan);
    state.recent_pair_back[x % RecentPairSpan] = static_cast<uint8_t>(back & within);
    state.recent_pair_heads[bucket] = static_cast<uint16_t>(x);
  }
  if (x > state.recent_pair_filled) state.recent_pair_filled = x;

  const uint32_t pair_p = LoadNative<uint16_t>(window + p);
  uint32_t q = state.recent_pair_heads[RecentPairBucket(window, p)];
  // Every chained position from low on still has its own back entry: the slot of q is taken
  // over only by q + RecentPairSpan, which is not chained yet.
  while (q >= low && q + 1 < p) {
    if (LoadNative<uint16_t>(window + q) == pair_p) return q;
    const uint32_t back = state.recent_pair_back[q % RecentPairSpan];
    if (back == 0) break;
    q -= back;
  }
  return 0;
}
#endif

// The search through p's group, candidate by candidate in increasing position order, by the
// rule. Every candidate is scored on its first word of bytes at once, and a candidate that ties
// or beats the best so far (the later of equal ones is the nearer) takes its place through
// conditional moves, not branches: whether a candidate of text or of a small alphabet passes a
// quick test is a coin toss the branch predictor loses. Only a candidate that agrees on the
// whole word is compared further, and one beyond 10 bytes hands the rest of the walk to the
// border-table phase.
//
// A pair group may hold other pairs and a triple group other triples; they score below the
// group's own length and never count. In the triple layout every candidate that matches three
// bytes or more lies in p's group; only when none of them is in reach does a length of 2
// remain, and a length-2 match can be sent only within RecentPairSpan: so the nearest equal
// pair is looked for there alone, and a farther one gives 0 instead of 2.
//
// Longer: false for the full search (floor 0), one per position the parse reaches; true for the
// lazy look, where only a result above floor is given and anything else reads as 0 (the
// recent-pair search then serves nothing: floor is at least 2). A template parameter, so that
// the full search carries no test of floor.
template <PairGrouping grouping, bool Longer>
uint32_t FindInGroups(CompressorState& state, uint32_t p, uint32_t floor) {
  constexpr uint32_t group_length = grouping == GroupByTripleHash ? 3 : MinMatchLength;
  const uint8_t* window = state.window;
  const uint8_t* at_p = window + p;
  // Where this search starts was read by the one before when that was at p - 1 (the common
  // case in a run of literals and in the lazy look); the same is read here for p + 1, before
  // this search's own branches. When one of them goes the way the predictor did not expect, the
  // next search then need not wait for the chain of loads from its bytes to its group's first
  // candidate.
  uint32_t h;
  uint32_t cursor;
  if (state.ahead_position == p) {
    h = state.ahead_group;
    cursor = state.ahead_cursor;
  } else {
    h = GroupOf<grouping>(window, p);
    cursor = state.pair_heads[h];
  }
  const uint32_t ahead_group = GroupOf<grouping>(window, p + 1);
  state.ahead_position = p + 1;
  state.ahead_group = ahead_group;
  state.ahead_cursor = state.pair_heads[ahead_group];
  // On random-like data (the mixed pair layout) a group holds a few positions, and whether the
  // oldest of them left the window is a coin toss the branch that steps over them loses. There
  // they are walked along with the others, made to score nothing, and counted to move the
  // cursor. The triple layout's crowded groups (runs of zeros in binary files) can hold long
  // stretches of them, which the plain loop of LiveGroupStart steps over faster.
  assert(p >= state.dictionary_size);
  const uint32_t oldest = p - state.dictionary_size + 1;
  constexpr bool ScoreLeftOnes = grouping == GroupByMixedPair;
  const uint32_t i = ScoreLeftOnes ? cursor : LiveGroupStart(state, h, cursor, oldest);
  uint32_t left_ones = 0;
  const uint32_t stop = p - 1;  // candidates from here on are too near
  const uint8_t* entry = state.window + PairPositionsOffset + 2 * i;
  const ScoreWord head_p = LoadNative<ScoreWord>(at_p);
  // The best so far as one number, length above position: the larger number is the longer
  // match and, among equal lengths, the nearer one, exactly the rule's order below 516. Keeping
  // it by max makes each step's dependence on the one before a single compare and move.
  constexpr uint32_t PositionBits = 16;
  constexpr uint32_t PositionMask = (1u << PositionBits) - 1;
  // The shortest result that counts.
  const uint32_t least = Longer && floor >= group_length ? floor + 1 : group_length;
  uint32_t best = least << PositionBits;  // no candidate yet: every candidate lies at q >= 1
  for (;; entry += 2) {
    const uint32_t q = EntryPosition(entry);
    if (q >= stop) break;
    ScoreWord here = LoadNative<ScoreWord>(window + q);
    if constexpr (ScoreLeftOnes) {
      const uint32_t left = q < oldest;  // they come first: the group's positions increase
      left_ones += left;
      here ^= FirstByteBit<ScoreWord>(left);
    }
    uint32_t agree = LeadingAgreement(here, head_p);
    if (agree == ScoreBytes) {
      if constexpr (ScoreBytes < 8) {  // the next word before the comparison in full
        agree += LeadingAgreement(LoadNative<ScoreWord>(window + q + ScoreBytes), LoadNative<ScoreWord>(at_p + ScoreBytes));
      }
      if (agree == 8) agree = MatchEnd(window + q, at_p, 8);
      if (agree > LongMatchThreshold) {  // longer than any before: they stayed at 10 or below
        state.distance_minus_one = p - q - 1;
        if constexpr (ScoreLeftOnes) state.pair_heads[h] = static_cast<uint16_t>(i + left_ones);
        return FinishLongMatch(state, p, static_cast<uint32_t>(entry - state.window - PairPositionsOffset) / 2, agree);
      }
    }
    const uint32_t scored = agree << PositionBits | q;
    best = scored > best ? scored : best;
  }
  if constexpr (ScoreLeftOnes) state.pair_heads[h] = static_cast<uint16_t>(i + left_ones);
  if ((best & PositionMask) != 0) {
    state.distance_minus_one = p - (best & PositionMask) - 1;
    return best >> PositionBits;
  }
  if constexpr (grouping == GroupByTripleHash) {
    if constexpr (!Longer) {
      const uint32_t pair_q = NearestRecentPair(state, p);
      if (pair_q != 0) {
        state.distance_minus_one = p - pair_q - 1;
        return MinMatchLength;
      }
    }
  }
  return 0;
}

}  // namespace

template <PairGrouping grouping>
uint32_t FindLongestMatchBy(CompressorState& state, uint32_t p) {
  return FindInGroups<grouping, false>(state, p, 0);
}

template <PairGrouping grouping>
uint32_t FindLongerMatchBy(CompressorState& state, uint32_t p, uint32_t than) {
  assert(than >= MinMatchLength && than < LongMatchThreshold);
  return FindInGroups<grouping, true>(state, p, than);
}

namespace {

// The plain scan, for targets without 16-byte vectors and for the last few positions. Four
// hashes a step, and only a step whose least is lower than the least so far looks closer.
void LowerLeastPair(const uint8_t* window, uint32_t first, uint32_t end, LeastPair& least) {
  uint32_t least_hash = least.hash, position = least.position, q = first;
  for (; q + 4 <= end; q += 4) {
    const uint32_t h0 = PairHash(window, q), h1 = PairHash(window, q + 1);
    const uint32_t h2 = PairHash(window, q + 2), h3 = PairHash(window, q + 3);
    const uint32_t h = std::min(std::min(h0, h1), std::min(h2, h3));
    if (h < least_hash) {
      least_hash = h;
      position = h0 == h ? q : h1 == h ? q + 1 : h2 == h ? q + 2 : q + 3;
      if (h == 0) break;  // nothing comes before the pair 00 00
    }
  }
  for (; q < end && least_hash != 0; ++q) {
    const uint32_t h = PairHash(window, q);
    if (h < least_hash) least_hash = h, position = q;
  }
  least = {least_hash, position};
}

}  // namespace

LeastPair FindLeastPair(const uint8_t* window, uint32_t first, uint32_t end) {
  LeastPair least{PairHashCount, 0};
#if defined(__SSE2__)
  // Sixteen hashes a step into a running minimum (every hash fits a signed 16-bit lane), then a
  // second pass from the start to the first position that has it. A 16-bit lane of the bytes
  // from q holds the pair at q + 2i, low byte first, so the words at q and q + 1 give the hashes
  // of the even and the odd positions with no unpacking. 00 00 ends the first pass.
  const __m128i zero = _mm_setzero_si128(), low_bytes = _mm_set1_epi16(0x00FF);
  auto pair_hashes = [&](uint32_t at) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + at));
    const __m128i a = _mm_and_si128(words, low_bytes), b = _mm_srli_epi16(words, 8);
    return _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(a, b), 2), b);
  };
  uint32_t q = first;
  __m128i minimum = _mm_set1_epi16(static_cast<int16_t>(PairHashCount));
  for (; q + 16 <= end; q += 16) {
    const __m128i even = pair_hashes(q), odd = pair_hashes(q + 1);
    minimum = _mm_min_epi16(minimum, _mm_min_epi16(even, odd));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(minimum, zero)) != 0) break;
  }
  minimum = _mm_min_epi16(minimum, _mm_shuffle_epi32(minimum, _MM_SHUFFLE(1, 0, 3, 2)));
  minimum = _mm_min_epi16(minimum, _mm_shuffle_epi32(minimum, _MM_SHUFFLE(2, 3, 0, 1)));
  minimum = _mm_min_epi16(minimum, _mm_shufflelo_epi16(minimum, _MM_SHUFFLE(2, 3, 0, 1)));
  const auto vector_least = static_cast<uint32_t>(_mm_cvtsi128_si32(minimum) & 0xFFFF);
  if (vector_least < PairHashCount) {
    const __m128i wanted = _mm_set1_epi16(static_cast<int16_t>(vector_least));
    for (uint32_t r = first;; r += 16) {
      const __m128i even = pair_hashes(r), odd = pair_hashes(r + 1);
      // Bit 2i of a mask stands for lane i: position r + 2i in `even`, r + 2i + 1 in `odd`.
      const auto even_found = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(even, wanted)));
      const auto odd_found = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(odd, wanted)));
      if ((even_found | odd_found) != 0) {
        const uint32_t even_at = even_found != 0 ? static_cast<uint32_t>(std::countr_zero(even_found)) : 32;
        const uint32_t odd_at = odd_found != 0 ? static_cast<uint32_t>(std::countr_zero(odd_found)) + 1 : 32;
        least = {vector_least, r + std::min(even_at, odd_at)};
        break;
      }
    }
    if (vector_least == 0) return least;
  }
  LowerLeastPair(window, q, end, least);  // the rest: later positions win only with a lower hash
#else
  LowerLeastPair(window, first, end, least);
#endif
  return least;
}

template void BuildPairIndexBy<GroupByPairHash>(CompressorState&, uint32_t, uint32_t);
template void BuildPairIndexBy<GroupByMixedPair>(CompressorState&, uint32_t, uint32_t);
template void BuildPairIndexBy<GroupByTripleHash>(CompressorState&, uint32_t, uint32_t);
template uint32_t FindLongestMatchBy<GroupByPairHash>(CompressorState&, uint32_t);
template uint32_t FindLongestMatchBy<GroupByMixedPair>(CompressorState&, uint32_t);
template uint32_t FindLongestMatchBy<GroupByTripleHash>(CompressorState&, uint32_t);
template uint32_t FindLongerMatchBy<GroupByPairHash>(CompressorState&, uint32_t, uint32_t);
template uint32_t FindLongerMatchBy<GroupByMixedPair>(CompressorState&, uint32_t, uint32_t);
template uint32_t FindLongerMatchBy<GroupByTripleHash>(CompressorState&, uint32_t, uint32_t);

}  // namespace zel
