// reference_expander.h: a slow, plain expander for tests: codes matched bit by bit against the tables.
//
// It states the expander's contract in the simplest terms, for any byte string: a stream of at
// most 4 bytes is EngineBadData unless it is a valid header + EndMarker; then the header tests;
// then items, each of which counts only if 8 more stream bits follow its last bit (the look-ahead
// the real expander needs before it may consume a bit), except that the EndMarker may end the
// input. Distances reaching before the first byte copy zeros. It shares no code with the engine's
// lookups or bit reader, and records per item where it ended, so tests can also derive when the
// real expander must read and write.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "engine_io.h"
#include "stream_format.h"

namespace zel_test {

struct ReferenceItem {
  uint64_t end_bit;       // item bits consumed after it (from the first bit after the header)
  uint64_t output_after;  // output bytes after it
  bool end_marker;
  bool failed;            // the input ended inside it (or inside its look-ahead)
};

struct ReferenceExpansion {
  std::vector<uint8_t> output;
  zel::EngineResult result = zel::EngineOk;
  uint64_t stream_bytes = 0;  // as ExpandStream's stream_bytes variant reports it
  std::vector<ReferenceItem> items;
};

inline ReferenceExpansion ReferenceExpand(const std::vector<uint8_t>& stream) {
  ReferenceExpansion x;
  const size_t n = stream.size();
  auto header_ok = [&] { return stream[0] <= 1 && stream[1] >= 4 && stream[1] <= 6; };
  if (n <= 4) {
    const bool empty_stream = n == 4 && header_ok() && stream[2] == 0x01 && stream[3] == 0xFF;
    x.result = empty_stream ? zel::EngineOk : zel::EngineBadData;
    x.stream_bytes = n;
    return x;
  }
  if (stream[1] < 4 || stream[1] > 6) {
    x.result = zel::EngineInvalidDictionarySize;
    return x;
  }
  if (stream[0] > 1) {
    x.result = zel::EngineInvalidMode;
    return x;
  }
  const bool text = stream[0] == 1;
  const uint32_t dictionary_bits = stream[1];
  const uint64_t total_bits = (n - 2) * 8;
  uint64_t pos = 0;
  auto bit = [&]() -> uint32_t {
    const uint64_t i = pos++;
    return i < total_bits ? (stream[2 + i / 8] >> (i % 8)) & 1u : 0u;
  };
  auto field = [&](uint32_t bits) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < bits; ++b) v |= bit() << b;
    return v;
  };
  // Reads bits until they spell a row's code; the codes are complete, so one always matches.
  auto code = [&](const auto& table) -> uint32_t {
    uint32_t v = 0;
    for (uint32_t len = 1; len <= 16; ++len) {
      v |= bit() << (len - 1);
      for (uint32_t row = 0; row < table.size(); ++row)
        if (table[row].bits == len && table[row].code == v) return row;
    }
    return std::numeric_limits<uint32_t>::max();
  };

  constexpr size_t history = 4096;  // zeros for distances that reach before the first byte
  std::vector<uint8_t> out(history, 0);
  for (;;) {
    const uint32_t flag = bit();
    if (flag == 0) {
      const uint32_t byte = text ? code(zel::TextLiteralTable) : field(8);
      if (pos + 8 > total_bits) break;
      out.push_back(static_cast<uint8_t>(byte));
      x.items.push_back({pos, out.size() - history, false, false});
      continue;
    }
    const uint32_t slot = code(zel::LengthCodeTable);
    const uint32_t extra = field(zel::LengthCodeTable[slot].extra_bits);
    if (slot == 15 && extra == 255) {
      if (pos > total_bits) break;
      x.items.push_back({pos, out.size() - history, true, false});
      x.output.assign(out.begin() + history, out.end());
      x.result = zel::EngineOk;
      x.stream_bytes = 2 + (pos + 7) / 8;
      return x;
    }
    const uint32_t length = zel::LengthCodeTable[slot].base + extra + 2;
    const uint32_t low_bits = length == 2 ? 2 : dictionary_bits;
    const uint32_t prefix = code(zel::DistanceCodeTable);
    const uint32_t distance = (prefix << low_bits) + field(low_bits) + 1;
    if (pos + 8 > total_bits) break;
    for (uint32_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
    x.items.push_back({pos, out.size() - history, false, false});
  }
  x.items.push_back({pos, out.size() - history, false, true});
  x.output.assign(out.begin() + history, out.end());
  x.result = zel::EngineAborted;
  x.stream_bytes = n;
  return x;
}

}  // namespace zel_test
