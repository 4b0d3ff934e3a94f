// compressor_items.h: a test-only item codec: streams from item lists and item lists from streams.
//
// Deliberately simple and separate from the engine: it codes fields bit by bit straight from the
// format's LengthCodeTable, DistanceCodeTable and TextLiteralTable (not the ItemCodeTable the
// compressor builds), and decodes prefix codes by trying every row. Tests use it to state a
// stream as the items it must hold, and to read back what the compressor chose.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "memory_callbacks.h"
#include "stream_format.h"

namespace zel_test {

struct Item {
  uint32_t length;    // 0 for a literal
  uint32_t value;     // the literal byte, or the match distance
  bool operator==(const Item&) const = default;
};
inline Item Lit(uint32_t byte) { return {0, byte}; }
inline Item Match(uint32_t length, uint32_t distance) { return {length, distance}; }
inline std::ostream& operator<<(std::ostream& os, const Item& item) {
  if (item.length == 0) return os << "lit(" << item.value << ")";
  return os << "match(" << item.length << "@" << item.value << ")";
}

class TestBitWriter {
 public:
  explicit TestBitWriter(Bytes header) : bytes_(std::move(header)) {}
  void Field(uint32_t n, uint32_t value) {
    for (uint32_t b = 0; b < n; ++b) {
      if (bit_ == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<uint8_t>(((value >> b) & 1u) << bit_);
      bit_ = (bit_ + 1) % 8;
    }
  }
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
  uint32_t bit_ = 0;
};

// The stream of the given items and the EndMarker.
inline Bytes EncodeItems(uint32_t mode, uint32_t dictionary_bits, const std::vector<Item>& items) {
  TestBitWriter out(BytesOf({static_cast<int>(mode), static_cast<int>(dictionary_bits)}));
  auto length_fields = [&](uint32_t value) {  // value = length - 2; 519 - 2 is the EndMarker
    for (const zel::LengthCode& slot : zel::LengthCodeTable) {
      if (value >= slot.base && value < slot.base + (1u << slot.extra_bits)) {
        out.Field(slot.bits, slot.code);
        out.Field(slot.extra_bits, value - slot.base);
        return;
      }
    }
  };
  for (const Item& item : items) {
    if (item.length == 0) {
      out.Field(1, 0);
      if (mode == zel::ModeBinary) {
        out.Field(8, item.value);
      } else {
        out.Field(zel::TextLiteralTable[item.value].bits, zel::TextLiteralTable[item.value].code);
      }
      continue;
    }
    out.Field(1, 1);
    length_fields(item.length - 2);
    const uint32_t low_bits = item.length == 2 ? 2 : dictionary_bits;
    const uint32_t prefix = (item.value - 1) >> low_bits;
    out.Field(zel::DistanceCodeTable[prefix].bits, zel::DistanceCodeTable[prefix].code);
    out.Field(low_bits, (item.value - 1) & ((1u << low_bits) - 1));
  }
  out.Field(1, 1);
  length_fields(519 - 2);
  return out.Take();
}

struct DecodedStream {
  uint32_t mode = 0;
  uint32_t dictionary_bits = 0;
  std::vector<Item> items;
  Bytes output;
  bool complete = false;      // the EndMarker was found
  size_t padding_bits = 0;    // bits after the EndMarker in its last byte
  bool padding_zero = false;  // all of them 0
};

// Reads a stream item by item. Stops at the EndMarker, at the end of the bytes, or at an item
// that refers before the start of the output (then complete stays false).
inline DecodedStream DecodeItems(const Bytes& stream) {
  DecodedStream d;
  if (stream.size() < 2) return d;
  d.mode = stream[0];
  d.dictionary_bits = stream[1];
  size_t bit_position = 16;
  auto bit = [&]() -> std::optional<uint32_t> {
    if (bit_position >= stream.size() * 8) return std::nullopt;
    const uint32_t b = (stream[bit_position / 8] >> (bit_position % 8)) & 1u;
    ++bit_position;
    return b;
  };
  auto field = [&](uint32_t n) -> std::optional<uint32_t> {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
      auto b = bit();
      if (!b) return std::nullopt;
      v |= *b << i;
    }
    return v;
  };
  // Prefix code by trial: read bit by bit until the bits so far equal some row's code.
  auto code = [&](auto rows, size_t count) -> std::optional<uint32_t> {
    uint32_t v = 0;
    for (uint32_t n = 1; n <= 16; ++n) {
      auto b = bit();
      if (!b) return std::nullopt;
      v |= *b << (n - 1);
      for (size_t r = 0; r < count; ++r)
        if (rows(r).first == n && rows(r).second == v) return static_cast<uint32_t>(r);
    }
    return std::nullopt;
  };
  auto length_row = [](size_t r) {
    return std::pair<uint32_t, uint32_t>{zel::LengthCodeTable[r].bits, zel::LengthCodeTable[r].code};
  };
  auto distance_row = [](size_t r) {
    return std::pair<uint32_t, uint32_t>{zel::DistanceCodeTable[r].bits, zel::DistanceCodeTable[r].code};
  };
  auto text_row = [](size_t r) {
    return std::pair<uint32_t, uint32_t>{zel::TextLiteralTable[r].bits, zel::TextLiteralTable[r].code};
  };
  for (;;) {
    auto flag = bit();
    if (!flag) return d;
    if (*flag == 0) {
      auto byte = d.mode == zel::ModeBinary ? field(8) : code(text_row, 256);
      if (!byte) return d;
      d.items.push_back(Lit(*byte));
      d.output.push_back(static_cast<uint8_t>(*byte));
      continue;
    }
    auto slot = code(length_row, 16);
    if (!slot) return d;
    auto extra = field(zel::LengthCodeTable[*slot].extra_bits);
    if (!extra) return d;
    if (*slot == zel::EndMarkerSlot && *extra == zel::EndMarkerExtra) {
      d.complete = true;
      d.padding_bits = stream.size() * 8 - bit_position;
      d.padding_zero = true;
      while (auto b = bit()) d.padding_zero = d.padding_zero && *b == 0;
      return d;
    }
    const uint32_t length = zel::LengthCodeTable[*slot].base + *extra + 2;
    const uint32_t low_bits = length == 2 ? 2 : d.dictionary_bits;
    auto prefix = code(distance_row, 64);
    if (!prefix) return d;
    auto low = field(low_bits);
    if (!low) return d;
    const uint32_t distance = (*prefix << low_bits) + *low + 1;
    if (distance > d.output.size()) return d;
    d.items.push_back(Match(length, distance));
    for (uint32_t i = 0; i < length; ++i) d.output.push_back(d.output[d.output.size() - distance]);
  }
}

}  // namespace zel_test
