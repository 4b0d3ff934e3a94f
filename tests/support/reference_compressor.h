// reference_compressor.h: a plain reference compressor that CompressStream must match stream for stream.
//
// The reference follows the block loop and the parse rules step by step, in the simplest form:
// every search is the brute-force form of the longest-match rule, items are collected and coded
// by the test's own item codec, and the position list behind the window, whose bytes a
// comparison near the end of a long last block reads, is laid out by a plain sort. It shares
// nothing with the engine but the state's layout. The gtest file and a fuzz target use it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "compressor.h"
#include "compressor_items.h"
#include "memory_callbacks.h"

namespace zel_test {

namespace reference_detail {

using zel::CompressorState;

// The rule: among indexed q in [p - D + 1, p - 2] whose first two bytes equal p's, the first
// (farthest) q that matches 516 bytes, else the longest, ties to the nearest.
inline bool Search(const CompressorState& s, uint32_t first, uint32_t p, uint32_t& length, uint32_t& distance_minus_one) {
  const uint8_t* w = s.window;
  const int64_t low = std::max<int64_t>(first, int64_t{p} - s.dictionary_size + 1);
  uint32_t best = 0, best_q = 0;
  for (uint32_t q = static_cast<uint32_t>(low); q + 2 <= p; ++q) {
    if (w[q] != w[p] || w[q + 1] != w[p + 1]) continue;
    uint32_t n = 0;
    while (n < 516 && w[q + n] == w[p + n]) ++n;
    if (n == 516) {
      best = n, best_q = q;
      break;
    }
    if (n >= best) best = n, best_q = q;
  }
  length = best;
  if (best != 0) distance_minus_one = p - best_q - 1;  // a failed search leaves it alone
  return best != 0;
}

// The position list of an index over first .. end - 1 as it lies behind the window: positions
// by PairHash, equal hashes by position, each entry low byte first. Every pair is read before
// any entry is stored, from the buffer as it stands (the last one may reach into the list).
inline void PlacePositionList(CompressorState& s, uint32_t first, uint32_t end) {
  const uint8_t* w = s.window;
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // (PairHash, position)
  for (uint32_t q = first; q < end; ++q) entries.push_back({4u * w[q] + 5u * w[q + 1], q});
  std::sort(entries.begin(), entries.end());
  uint8_t* list = s.window + zel::WindowSize;
  for (size_t i = 0; i < entries.size(); ++i) {
    list[2 * i] = static_cast<uint8_t>(entries[i].second);
    list[2 * i + 1] = static_cast<uint8_t>(entries[i].second >> 8);
  }
}

}  // namespace reference_detail

// In `area`, which keeps what the call leaves there for the next one, as the engine's does.
inline Bytes ReferenceCompress(TestEngineArea& area, const Bytes& input, uint32_t mode, uint32_t d) {
  using namespace reference_detail;
  auto& s = *static_cast<CompressorState*>(area.get());
  s.dictionary_size = d;
  uint8_t* w = s.window;
  std::vector<Item> items;
  uint32_t p = d + 516, block = 0, dmo = 0;
  size_t taken = 0;
  for (;;) {
    // Whole requests: a block is full, or it holds the rest and the input has ended.
    const uint32_t got = static_cast<uint32_t>(std::min<size_t>(4096, input.size() - taken));
    if (got > 0) std::memcpy(w + d + 516, input.data() + taken, got);
    taken += got;
    const bool final_block = got < 4096;
    if (final_block && got == 0 && block == 0) break;
    const uint32_t parse_end = final_block ? d + 516 + got : d + got;
    const uint32_t first = block == 0 ? p : block == 1 ? p - d + 516 : p - d;
    block = block == 0 ? (d == 4096 ? 1 : 2) : 2;
    PlacePositionList(s, first, parse_end + 1);

    auto find = [&](uint32_t at) {
      uint32_t n = 0;
      Search(s, first, at, n, dmo);
      return n;
    };
    auto literal = [&] { items.push_back(Lit(w[p])), p += 1; };
    auto match = [&](uint32_t n) { items.push_back(Match(n, dmo + 1)), p += n; };
    while (p < parse_end) {
      uint32_t n = find(p);
      for (;;) {
        if (n == 0) { literal(); break; }                          // 2a
        if (n == 2 && dmo >= 256) { literal(); break; }            // 2b
        if (final_block && p + n > parse_end) {                    // 2c, with its Then
          n = parse_end - p;
          if (n < 2 || (n == 2 && dmo >= 256)) literal(); else match(n);
          break;
        }
        if (n >= 8) { match(n); break; }                           // 2d
        if (p + 1 >= parse_end) { match(n); break; }               // 2e
        const uint32_t current = n, current_dmo = dmo;             // 2f
        const uint32_t next = find(p + 1);
        if (next <= current || (next == current + 1 && current_dmo <= 128)) {
          dmo = current_dmo;
          match(current);
          break;
        }
        literal();
        n = next;
      }
    }
    if (final_block) break;
    std::memmove(w, w + 4096, d + 516);
    p -= 4096;
  }
  return EncodeItems(mode, zel::DictionaryBitsForSize(d), items);
}

}  // namespace zel_test
