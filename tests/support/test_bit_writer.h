// test_bit_writer.h: a tiny bit writer and item-level stream builder for tests, apart from the engine's writer.
//
// Streams built here share nothing with the compressor's writer but the format's code tables
// (which the stream format test derives again by the rule), so they can catch its faults and the
// expander's alike. StreamBuilder also keeps the bytes its items stand for, computed the plain
// way, with zeros before the first byte (what the expander's cleared history holds), and where
// each item ends, so a test can tell what any cut of the stream must expand to.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "stream_format.h"

namespace zel_test {

class TestBitWriter {
 public:
  // Appends the low `bits` bits of value, bit 0 first, as every field of the format is sent.
  void Put(uint32_t value, uint32_t bits) {
    for (uint32_t b = 0; b < bits; ++b) {
      if (bit_count_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<uint8_t>(((value >> b) & 1u) << (bit_count_ % 8));
      ++bit_count_;
    }
  }
  void PutByte(uint8_t byte) { Put(byte, 8); }
  uint64_t bit_count() const { return bit_count_; }
  // The bytes so far; the last one padded with zero bits.
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bit_count_ = 0;
};

// Where an item ends: the stream bits after the header up to and including its last one, and the
// output bytes the items up to it stand for. Bits() writes no item.
struct ItemEnd {
  uint64_t end_bit;
  size_t output_bytes;
  bool end_marker;
};

class StreamBuilder {
 public:
  StreamBuilder(uint32_t mode, uint32_t dictionary_bits) : mode_(mode), dictionary_bits_(dictionary_bits) {
    writer_.PutByte(static_cast<uint8_t>(mode));             // StreamHeader byte 0: CompressionMode
    writer_.PutByte(static_cast<uint8_t>(dictionary_bits));  // StreamHeader byte 1: DictionaryBits
  }

  StreamBuilder& Literal(uint8_t byte) {
    writer_.Put(0, 1);  // ItemFlag: literal
    if (mode_ == zel::ModeBinary) {
      writer_.Put(byte, 8);  // the byte itself
    } else {
      writer_.Put(zel::TextLiteralTable[byte].code, zel::TextLiteralTable[byte].bits);  // its text code
    }
    output_.push_back(byte);
    EndItem(false);
    return *this;
  }

  StreamBuilder& Literals(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) Literal(b);
    return *this;
  }

  // Any length 2..518 and distance 1..the reach of the length; the distance may go back before
  // the first byte (the builder's output then holds zeros there).
  StreamBuilder& Match(uint32_t length, uint32_t distance) {
    Require(length >= zel::MinMatchLength && length <= zel::MaxMatchLength && distance >= 1, "match length");
    uint32_t slot = 0;
    while (slot + 1 < zel::LengthSlotCount && zel::LengthCodeTable[slot + 1].base <= length - 2) ++slot;
    const zel::LengthCode& lc = zel::LengthCodeTable[slot];
    const uint32_t low_bits = length == 2 ? 2 : dictionary_bits_;
    const uint32_t prefix = (distance - 1) >> low_bits;
    Require(prefix < zel::DistancePrefixCount, "distance beyond the dictionary");
    writer_.Put(1, 1);                                    // ItemFlag: match
    writer_.Put(lc.code, lc.bits);                        // LengthSlot code
    writer_.Put(length - 2 - lc.base, lc.extra_bits);     // LengthExtra
    writer_.Put(zel::DistanceCodeTable[prefix].code, zel::DistanceCodeTable[prefix].bits);  // DistancePrefix
    writer_.Put(distance - 1, low_bits);                  // DistanceLowBits
    for (uint32_t k = 0; k < length; ++k)
      output_.push_back(output_.size() >= distance ? output_[output_.size() - distance] : 0);
    EndItem(false);
    return *this;
  }

  StreamBuilder& EndMarker() {
    writer_.Put(1, 1);     // ItemFlag
    writer_.Put(0x00, 7);  // LengthSlot 15: seven zero bits
    writer_.Put(0xFF, 8);  // LengthExtra 255
    EndItem(true);
    return *this;
  }

  // Arbitrary bits, for streams that are damaged on purpose.
  StreamBuilder& Bits(uint32_t value, uint32_t bits) {
    writer_.Put(value, bits);
    return *this;
  }

  std::vector<uint8_t> Stream() const { return writer_.bytes(); }
  // What the items written so far expand to.
  const std::vector<uint8_t>& Output() const { return output_; }
  uint32_t dictionary_bits() const { return dictionary_bits_; }
  const std::vector<ItemEnd>& ItemEnds() const { return item_ends_; }

 private:
  void EndItem(bool end_marker) {
    item_ends_.push_back({writer_.bit_count() - 8 * zel::StreamHeaderSize, output_.size(), end_marker});
  }

  static void Require(bool ok, const char* what) {
    if (!ok) throw std::invalid_argument(what);
  }

  uint32_t mode_;
  uint32_t dictionary_bits_;
  TestBitWriter writer_;
  std::vector<uint8_t> output_;
  std::vector<ItemEnd> item_ends_;
};

}  // namespace zel_test
