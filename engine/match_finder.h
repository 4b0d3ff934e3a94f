// match_finder.h: the compressor's pair index and its longest-match search over the window.
//
// The algorithm
// -------------
// Every block, BuildPairIndex sorts the window positions of the block's range into groups by
// PairHash, a hash of the two bytes at the position (4 * first + 5 * second, 0 to 2295). It is a
// counting sort: count the positions of each hash, turn the counts into running sums, then
// place the positions from the last down, so each group lies contiguous in the position list in
// increasing position order and pair_heads[h] points at group h's first entry. Two different
// pairs share a hash only with different first bytes (first byte and hash fix the second), so a
// candidate whose first byte agrees with p's agrees on the second too.
//
// FindLongestMatch(p) walks p's group from its oldest position towards p. Its result is fixed
// by one rule: among the indexed positions q with p - D + 1 <= q <= p - 2 whose first two bytes
// equal p's, score each q by the number of equal bytes from offset 0, at most 516 (LookaheadSize),
// comparing the buffer as it stands, past the end of input too. If some q scores 516, the first
// (farthest) such q wins; otherwise the highest score wins and, among equal scores, the nearest
// q. With no such q the result is 0. Distance 1 (q = p - 1) and distance D are never produced.
//
// How the walk stays fast
// -----------------------
// - The group's head doubles as a cursor: positions that have fallen out of the window are
//   stepped over once and forgotten for the rest of the block (positions searched only grow).
// - Each candidate is scored on its first eight bytes (four on 32-bit targets) in one word
//   compare (XOR, then the count of trailing zero bits), and the best so far is kept as one
//   number, length above position, by a max: no branch depends on how a candidate fared, and
//   the walk's steps overlap. Only a candidate that agrees on the whole word is compared
//   further, eight bytes at a time, with the cap at 516 applied to the result.
// - The index passes take eight positions inside a run of one byte value in one step; counted
//   one by one, each add to the run's counter would wait on the store before it.
// - Once some candidate matches more than 10 bytes, the walk switches to a border (KMP failure)
//   table over the string at p. A candidate that matched `matched` bytes and then differed at
//   window index `reach` tells us the window bytes up to reach; a later candidate q that starts
//   before reach can only match as far as reach if reach - q is a border of those bytes, so the
//   walk jumps to the first candidate at or after reach - border(matched), resumes comparing at
//   reach when it lands there exactly, and never compares again bytes known to be equal. Runs
//   and short periods, where every candidate matches far, stay near linear this way. Until a
//   later candidate could reach the best length (it agrees with p on the first eight bytes and
//   on the eight before that length), the walk passes over the others on those two words alone.
// - The 516 rule makes long runs cheap: the first candidate that reaches 516 ends the search.
// - The result rule does not depend on how the groups are formed, only the position list's bytes
//   do, and those are read by a comparison only near the end of a last block that reaches past
//   index 8192 (then the comparison can run past the window into the list). Such a block is
//   grouped by PairHash itself, which gives the list exactly the bytes the search's result may
//   depend on there, and searched pair group by pair group. Every other block takes one of two
//   fast layouts. Grouping by a well-mixed hash of the first three bytes: a candidate that
//   matches three bytes or more lies in p's triple group, so the walk steps over far fewer
//   candidates that cannot win (in binary files most pairs are 00 00; over a small alphabet
//   every pair is frequent). When none in reach matches three bytes, only a length of 2 is left,
//   and the parse can send a length-2 match only up to distance 256: a scan of the last 256
//   bytes, 16 at a time with vector compares (or, on targets without them, a chain of the pairs
//   at the last 256 positions) gives the nearest equal pair there, and a farther one counts as
//   none (the parse would emit a literal for it all the same). On random-like data nearly every
//   search ends there, and grouping by a well-mixed hash of the pair is cheaper; the compressor
//   picks the layout per block (compressor.cpp).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "compressor.h"

namespace zel {

// How the index forms its groups: by PairHash (the reference layout, whose bytes a comparison
// past the window's end reads), by a well-mixed hash of the pair, or by a well-mixed hash of the
// first three bytes (the fast layouts).
enum PairGrouping : uint32_t { GroupByPairHash, GroupByMixedPair, GroupByTripleHash };

// Rebuilds the index over the window positions first .. end - 1 (first < end <= WindowSize; in
// the fast layout end + 2 < WindowSize). Hashes the pair at each position, so it reads
// window[end] too (and, for triples, window[end + 1]); the placing pass hashes the buffer again as
// it stands (the first position it places is end - 1, before any store). It also records first,
// forgets the read-ahead of the next search's start, and in the fast layout empties the
// recent-pair chain where one is kept.
template <PairGrouping grouping>
void BuildPairIndexBy(CompressorState& state, uint32_t first, uint32_t end);

// Searches for the longest earlier match of the bytes at window position p, by the rule above,
// in an index built with the same grouping. Returns 0 when no candidate qualifies
// (distance_minus_one is then left as it was), else a length from 2 to 516 with p - q - 1 for
// the chosen q in distance_minus_one. In the fast layout a length of 2 comes only with a
// distance of at most 256; where the rule's nearest equal pair lies farther, the result is 0.
// Presumes: D <= p (the dictionary lies below every searched position); p is indexed (and
// p + 1, when it is searched next); within one block the positions searched never decrease;
// 516 bytes from p and from every candidate can be read in the buffer.
// Changes only distance_minus_one, the group cursors in pair_heads, skip_table, the read-ahead of
// the next position's search start (and in the fast layout the recent-pair chain).
template <PairGrouping grouping>
uint32_t FindLongestMatchBy(CompressorState& state, uint32_t p);

// The same search for the parse's lazy look, where the match in hand is `than` long (2 to 10) and
// only a longer one can change the choice: returns the rule's result when it is longer than
// `than`, with its distance, and 0 otherwise. Candidates that cannot beat `than` never count,
// and the recent-pair search is not needed. distance_minus_one may change even when the result
// is 0 (the parse keeps the distance of the match in hand).
template <PairGrouping grouping>
uint32_t FindLongerMatchBy(CompressorState& state, uint32_t p, uint32_t than);

// The index and search in the reference layout.
inline void BuildPairIndex(CompressorState& state, uint32_t first, uint32_t end) {
  BuildPairIndexBy<GroupByPairHash>(state, first, end);
}
inline uint32_t FindLongestMatch(CompressorState& state, uint32_t p) {
  return FindLongestMatchBy<GroupByPairHash>(state, p);
}

// PairHash of window position q: 4 * window[q] + 5 * window[q + 1].
inline uint32_t PairHash(const uint8_t* window, uint32_t q) {
  return 4u * window[q] + 5u * window[q + 1];
}

// The reference layout's first list entry over positions first .. end - 1: the first position of
// the least PairHash there. Its low byte is the one byte of a list a later index build reads
// (compressor.cpp), so the fast layouts, which leave other bytes there, work it out with this.
struct LeastPair {
  uint32_t hash;      // PairHashCount when the range is empty
  uint32_t position;
};
LeastPair FindLeastPair(const uint8_t* window, uint32_t first, uint32_t end);

// A word of the buffer in the machine's byte order, from any address.
template <class Word>
inline Word LoadNative(const uint8_t* bytes) {
  Word v;
  std::memcpy(&v, bytes, sizeof(v));
  return v;
}

// The mixed pair grouping: the pair as a 16-bit number (in the machine's byte order: this layout
// is never read as bytes) times a large odd constant, whose top 11 bits number 2048 groups. Pairs
// frequent in text then rarely share a group.
inline constexpr uint32_t MixedGroupBits = 11;
inline uint32_t MixedPairHash(const uint8_t* window, uint32_t q) {
  return (uint32_t{LoadNative<uint16_t>(window + q)} * 0x9E3779B1u) >> (32 - MixedGroupBits);
}
static_assert((1u << MixedGroupBits) <= PairHashCount);

// The triple grouping: the first three bytes as a number (in the machine's byte order: this layout
// is never read as bytes) times a large odd constant, whose top 11 bits number 2048 groups.
// Shifting the fourth byte out first makes the product depend on the three bytes alone.
inline constexpr uint32_t TripleGroupBits = 11;
inline uint32_t TripleHash(const uint8_t* window, uint32_t q) {
  uint32_t word = LoadNative<uint32_t>(window + q);
  if constexpr (std::endian::native == std::endian::big) word >>= 8;
  return ((word << 8) * 0x9E3779B1u) >> (32 - TripleGroupBits);
}
static_assert((1u << TripleGroupBits) <= PairHashCount);

template <PairGrouping grouping>
inline uint32_t GroupOf(const uint8_t* window, uint32_t q) {
  if constexpr (grouping == GroupByPairHash) {
    return PairHash(window, q);
  } else if constexpr (grouping == GroupByMixedPair) {
    return MixedPairHash(window, q);
  } else {
    return TripleHash(window, q);
  }
}

// A position-list entry, stored low byte first.
inline uint32_t EntryPosition(const uint8_t* entry) { return uint32_t{entry[0]} | uint32_t{entry[1]} << 8; }

// Entry i of the position list, which lies right after the window.
inline uint32_t PairPosition(const CompressorState& state, uint32_t i) {
  return EntryPosition(state.window + PairPositionsOffset + 2 * i);
}

}  // namespace zel
