// list_byte_tie.h: inputs whose last block of 4095 bytes (D = 4096) ends in a tie that the byte after the window decides.
//
// The compressor reference test checks them; the compressor reference fuzz target gets them as
// seeds, so that it starts next to the one input shape where that byte shows in the stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>

#include "memory_callbacks.h"

namespace zel_test {

// A block of 4095 bytes with D = 4096 ends at index 8707, and its index hashes the pair there
// with the byte after the window: the low byte of the first list entry that the block before,
// or the call before, left: the first position of its least PairHash. With 00 at 8707, a low
// byte 00 puts 8707 first in the list (bytes 03 22), and any other byte leaves the pair 01 00 at
// 5000 first (bytes 88 13). That decides which of two strings tied up to the end of input wins:
// the far one at 6000 is followed by 00 03 22, the near one at 7000 by 00 88 13. The returned
// bytes fill window indices 4612 to 8706; `at` gives the byte of a window index.
inline constexpr uint32_t TieX = 5000, TieFar = 6000, TieNear = 7000, TieP = 8687;
inline Bytes TieOnTheListsFirstByte() {
  Bytes block(4095);
  std::mt19937 rng(23);
  for (auto& b : block) b = static_cast<uint8_t>('c' + rng() % 24);
  auto at = [&](uint32_t w) -> uint8_t& { return block[w - 4612]; };
  at(TieX) = 0x01, at(TieX + 1) = 0x00, at(TieX + 2) = 0x07;
  for (uint32_t k = 0; k < 20; ++k)
    at(TieFar + k) = at(TieNear + k) = at(TieP + k) = static_cast<uint8_t>('c' + k * 7 % 24);
  at(TieP - 1) = 'X', at(TieFar - 1) = 'Y', at(TieNear - 1) = 'Z';
  at(TieFar + 20) = 0, at(TieFar + 21) = 0x03, at(TieFar + 22) = 0x22;
  at(TieNear + 20) = 0, at(TieNear + 21) = TieX & 0xFF, at(TieNear + 22) = TieX >> 8;
  return block;
}

// Which list byte each case sets up: the least pair, placed at window index `pair_at` of the
// block before (and once more at `again_at`, where that is not 0 and lies in the input), and the
// string that then wins. The list's byte is the low byte of the pair's first position.
struct ListByteCase {
  const char* name;
  uint32_t pair_at;
  uint8_t pair[2];
  uint32_t winner;
  uint32_t again_at = 0;
};
inline constexpr ListByteCase ListByteCases[] = {
    {"least pair 01 00 at 0x1237", 0x1237, {0x01, 0x00}, TieNear},
    {"least pair 00 00 at 0x1300", 0x1300, {0x00, 0x00}, TieFar},
    // 00 00 00: positions 0x1300 and 0x1301 tie for the least pair, and the first gives 00.
    {"least pair 00 00 at 0x1300 and 0x1301", 0x1300, {0x00, 0x00}, TieFar, 0x1301},
    // An odd distance from the first position scanned: the vector scan's odd lanes.
    {"least pair 00 00 at 0x1301", 0x1301, {0x00, 0x00}, TieNear},
    // The pair comes back in the block's last bytes, whose low byte would be 00.
    {"least pair 01 00 at 0x1237 and 0x2000", 0x1237, {0x01, 0x00}, TieNear, 0x2000},
    // The last position the block before indexed (4096 once the window moves; low byte 00).
    {"least pair 01 00 at 0x2000", 0x2000, {0x01, 0x00}, TieFar},
    // Its first position, with an equal pair later at one whose low byte is 00.
    {"least pair 01 00 at 0x1204 and 0x1300", 0x1204, {0x01, 0x00}, TieNear, 0x1300},
    // The same for 00 00, which in the call before comes ahead of the fill's 00 00 past its bytes.
    {"least pair 00 00 at 0x1204 and 0x1300", 0x1204, {0x00, 0x00}, TieNear, 0x1300},
};

// Places the case's pair in `input`, whose first byte lies at window index 4612.
inline void PlaceLeastPair(Bytes& input, const ListByteCase& c) {
  for (const uint32_t at : {c.pair_at, c.again_at}) {
    if (at == 0 || at - 4612 + 2 > input.size()) continue;
    input[at - 4612] = c.pair[0];
    input[at - 4611] = c.pair[1];
  }
}

// The block before the tie, in the same call: the first (window indices 4612 to 8707 then). Its
// least pair lies early, below the last block's index: the block ends in a run of 'a' whose last
// match overshoots by 442, so the last block's index starts at 958, not 516. The block's last
// byte 00 stays at 8707.
inline Bytes BlockBeforeTheTie(const ListByteCase& c) {
  Bytes input(4096, 0);
  std::mt19937 rng(29);
  for (auto& b : input) b = static_cast<uint8_t>('c' + rng() % 24);
  std::fill(input.begin() + 2988, input.begin() + 4095, 'a');  // indices 7600 to 8706
  input[4095] = 0;
  PlaceLeastPair(input, c);
  return input;
}

// The call before the tie's: 3000 bytes (window indices 4612 to 7611, in a fast layout); its
// least pair decides the byte. A case whose pair lies past those bytes is none for a call.
inline bool FitsTheCallBefore(const ListByteCase& c) { return c.pair_at - 4612 + 2 <= 3000; }
inline Bytes CallBeforeTheTie(const ListByteCase& c) {
  Bytes before(3000);
  std::mt19937 rng(31);
  for (auto& b : before) b = static_cast<uint8_t>('c' + rng() % 24);
  PlaceLeastPair(before, c);
  return before;
}

}  // namespace zel_test
