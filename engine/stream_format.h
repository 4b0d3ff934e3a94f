// stream_format.h: the compressed stream format: constants, code tables and the ItemSymbol numbering.
//
// A stream is a two-byte header (mode, dictionary bits) and then a bit stream packed least
// significant bit first. Each item starts with a one-bit flag: 0 is a literal (8 plain bits in
// binary mode, a prefix code from TextLiteralTable in text mode), 1 is a match (a length code,
// its extra bits, a distance prefix code and the distance's low bits) or, for one reserved
// length value, the end marker. There is no length field and no checksum.
//
// Every code below is stored as a field value: bit 0 of the value is the first bit in the
// stream. The codes follow from the bit lengths by one rule (AssignCodes below): rows sorted
// by decreasing bit length, ties by decreasing row number, consecutive canonical values
// written most significant bit first. The two small tables are kept literally as the format
// lists them; the 256 text codes are derived at compile time. The tests derive all three
// again by an independent formulation of the rule.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zel {

// Header byte 0. Only the literal coding differs between the two modes.
enum CompressionMode : uint32_t {
  ModeBinary = 0,  // literal = flag 0 + the byte as an 8-bit field
  ModeText = 1,    // literal = flag 0 + the byte's TextLiteralTable code
};

// Header byte 1 is DictionaryBits; the window a match may reach is 2^(bits + 6) bytes.
inline constexpr uint32_t MinDictionaryBits = 4;
inline constexpr uint32_t MaxDictionaryBits = 6;
constexpr uint32_t DictionarySizeOf(uint32_t dictionary_bits) { return 1u << (dictionary_bits + 6); }
constexpr uint32_t DictionaryMaskOf(uint32_t dictionary_bits) { return (1u << dictionary_bits) - 1; }
inline constexpr uint32_t MaxDictionarySize = DictionarySizeOf(MaxDictionaryBits);
static_assert(DictionarySizeOf(4) == 1024 && DictionarySizeOf(5) == 2048 && MaxDictionarySize == 4096);
static_assert(DictionaryMaskOf(4) == 15 && DictionaryMaskOf(6) == 63);

// Returns the dictionary bits for a dictionary size, or 0 when the size is not one of the three.
constexpr uint32_t DictionaryBitsForSize(uint32_t dictionary_size) {
  for (uint32_t bits = MinDictionaryBits; bits <= MaxDictionaryBits; ++bits)
    if (DictionarySizeOf(bits) == dictionary_size) return bits;
  return 0;
}

inline constexpr size_t StreamHeaderSize = 2;

// Match lengths 2..518 fit the 16 length slots exactly; slot 15 with all 8 extra bits set
// (the value that would be length 519) is the end marker.
inline constexpr uint32_t MinMatchLength = 2;
inline constexpr uint32_t MaxMatchLength = 518;

// A length-2 match sends only 2 distance low bits, so it reaches at most 64 * 4 = 256 back.
inline constexpr uint32_t ShortMatchLowBits = 2;
inline constexpr uint32_t MaxShortMatchDistance = 256;

// ItemSymbol: one number space for the literal-or-length part of an item.
inline constexpr uint32_t LiteralSymbolCount = 256;  // 0..255: literal bytes
inline constexpr uint32_t FirstLengthSymbol = 256;   // 256 + (length - 2)
inline constexpr uint32_t EndSymbol = 773;           // the end marker
inline constexpr uint32_t ItemSymbolCount = 774;
constexpr uint32_t LengthSymbolOf(uint32_t length) { return length + (FirstLengthSymbol - MinMatchLength); }
static_assert(LengthSymbolOf(MaxMatchLength) + 1 == EndSymbol);

inline constexpr uint32_t DistancePrefixCount = 64;
inline constexpr uint32_t LengthSlotCount = 16;
inline constexpr uint32_t EndMarkerSlot = 15;
inline constexpr uint32_t EndMarkerExtra = 255;

struct PrefixCode {
  uint8_t bits;  // code length, 2..8
  uint8_t code;  // field value: bit 0 is sent first
};

struct LengthCode {
  uint8_t bits;
  uint8_t code;
  uint8_t extra_bits;  // LengthExtra width
  uint16_t base;       // LengthBase: length - 2 of the slot's shortest length
};

struct TextCode {
  uint8_t bits;   // 4..13
  uint16_t code;  // field value
};

// Indexed by DistancePrefix = (distance - 1) >> L, with L = 2 for length 2, else DictionaryBits.
inline constexpr std::array<PrefixCode, DistancePrefixCount> DistanceCodeTable = {{
    {2, 0x03}, {4, 0x0D}, {4, 0x05}, {5, 0x19}, {5, 0x09}, {5, 0x11}, {5, 0x01}, {6, 0x3E},
    {6, 0x1E}, {6, 0x2E}, {6, 0x0E}, {6, 0x36}, {6, 0x16}, {6, 0x26}, {6, 0x06}, {6, 0x3A},
    {6, 0x1A}, {6, 0x2A}, {6, 0x0A}, {6, 0x32}, {6, 0x12}, {6, 0x22}, {7, 0x42}, {7, 0x02},
    {7, 0x7C}, {7, 0x3C}, {7, 0x5C}, {7, 0x1C}, {7, 0x6C}, {7, 0x2C}, {7, 0x4C}, {7, 0x0C},
    {7, 0x74}, {7, 0x34}, {7, 0x54}, {7, 0x14}, {7, 0x64}, {7, 0x24}, {7, 0x44}, {7, 0x04},
    {7, 0x78}, {7, 0x38}, {7, 0x58}, {7, 0x18}, {7, 0x68}, {7, 0x28}, {7, 0x48}, {7, 0x08},
    {8, 0xF0}, {8, 0x70}, {8, 0xB0}, {8, 0x30}, {8, 0xD0}, {8, 0x50}, {8, 0x90}, {8, 0x10},
    {8, 0xE0}, {8, 0x60}, {8, 0xA0}, {8, 0x20}, {8, 0xC0}, {8, 0x40}, {8, 0x80}, {8, 0x00},
}};

// Indexed by LengthSlot. Each base is the sum of 2^extra over the slots before it.
inline constexpr std::array<LengthCode, LengthSlotCount> LengthCodeTable = {{
    {3, 0x05, 0, 0},   {2, 0x03, 0, 1},   {3, 0x01, 0, 2},   {3, 0x06, 0, 3},
    {4, 0x0A, 0, 4},   {4, 0x02, 0, 5},   {4, 0x0C, 0, 6},   {5, 0x14, 0, 7},
    {5, 0x04, 1, 8},   {5, 0x18, 2, 10},  {5, 0x08, 3, 14},  {6, 0x30, 4, 22},
    {6, 0x10, 5, 38},  {6, 0x20, 6, 70},  {7, 0x40, 7, 134}, {7, 0x00, 8, 262},
}};

// Bit lengths of the text-mode literal codes, by byte value. Short codes go to the letters,
// digits and punctuation of plain ASCII text; bytes 0x80 and up get 12 or 13 bits.
inline constexpr std::array<uint8_t, 256> TextLiteralBitLengths = {{
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12,  // 0x
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,  // 1x
    4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,   // 2x
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11,  // 3x
    12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,   // 4x
    7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,   // 5x
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,   // 6x
    6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12,  // 7x
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 8x
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 9x
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // Ax
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // Bx
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // Cx
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // Dx
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,  // Ex
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // Fx
}};

inline constexpr uint32_t MaxTextCodeBits = 13;

// The format's code assignment rule, for tables of up to 256 rows and codes of up to 16 bits:
// visit rows by decreasing bit length (ties: decreasing row number); the first gets value 0,
// each next one (previous + 1) >> (previous length - own length); the code is that value
// written in its length most significant bit first, so as a field value it is bit-reversed.
template <size_t Rows>
constexpr std::array<uint16_t, Rows> AssignCodes(const std::array<uint8_t, Rows>& bit_lengths) {
  std::array<uint16_t, Rows> codes{};
  uint32_t value = 0;
  uint32_t previous_bits = 0;
  bool first = true;
  for (uint32_t bits = 16; bits >= 1; --bits) {
    for (size_t row = Rows; row-- > 0;) {
      if (bit_lengths[row] != bits) continue;
      if (first) {
        value = 0;
        first = false;
      } else {
        value = (value + 1) >> (previous_bits - bits);
      }
      previous_bits = bits;
      uint32_t reversed = 0;
      for (uint32_t b = 0; b < bits; ++b) reversed |= ((value >> b) & 1u) << (bits - 1 - b);
      codes[row] = static_cast<uint16_t>(reversed);
    }
  }
  return codes;
}

inline constexpr std::array<TextCode, 256> TextLiteralTable = [] {
  const std::array<uint16_t, 256> codes = AssignCodes(TextLiteralBitLengths);
  std::array<TextCode, 256> table{};
  for (size_t b = 0; b < 256; ++b) table[b] = {TextLiteralBitLengths[b], codes[b]};
  return table;
}();

static_assert(TextLiteralTable[0x20].code == 0x000F && TextLiteralTable[0xFF].code == 0x0000);

// ItemCodeTable: each ItemSymbol's flag, code and length extra bits as one field of at most
// 16 bits, flag in bit 0. 256 literals, then 518 length entries numbered slot by slot and
// within a slot by increasing extra value; the last length entry is the end marker.
struct ItemCode {
  uint8_t bits;
  uint16_t code;
};

inline constexpr uint32_t MaxItemCodeBits = 16;
inline constexpr ItemCode EndMarkerCode = {16, 0xFF01};

// Fills bits[ItemSymbolCount] and codes[ItemSymbolCount] for a valid mode (0 or 1).
// The compressor keeps the result in its own state, so the output arrays are plain spans.
constexpr void BuildItemCodeTable(uint32_t mode, uint8_t* bits, uint16_t* codes) {
  for (uint32_t b = 0; b < LiteralSymbolCount; ++b) {
    if (mode == ModeBinary) {
      bits[b] = 9;
      codes[b] = static_cast<uint16_t>(b << 1);
    } else {
      bits[b] = static_cast<uint8_t>(TextLiteralTable[b].bits + 1);
      codes[b] = static_cast<uint16_t>(TextLiteralTable[b].code << 1);
    }
  }
  uint32_t symbol = FirstLengthSymbol;
  for (const LengthCode& slot : LengthCodeTable) {
    for (uint32_t e = 0; e < (1u << slot.extra_bits); ++e, ++symbol) {
      bits[symbol] = static_cast<uint8_t>(1 + slot.bits + slot.extra_bits);
      codes[symbol] = static_cast<uint16_t>((e << (slot.bits + 1)) | (uint32_t{slot.code} << 1) | 1u);
    }
  }
}

// The same table as a compile-time constant, for code that wants it without a state copy.
constexpr std::array<ItemCode, ItemSymbolCount> ItemCodeTableFor(uint32_t mode) {
  std::array<uint8_t, ItemSymbolCount> bits{};
  std::array<uint16_t, ItemSymbolCount> codes{};
  BuildItemCodeTable(mode, bits.data(), codes.data());
  std::array<ItemCode, ItemSymbolCount> table{};
  for (size_t s = 0; s < ItemSymbolCount; ++s) table[s] = {bits[s], codes[s]};
  return table;
}

static_assert(ItemCodeTableFor(ModeBinary)[EndSymbol].bits == EndMarkerCode.bits &&
              ItemCodeTableFor(ModeBinary)[EndSymbol].code == EndMarkerCode.code);
static_assert(LengthCodeTable[EndMarkerSlot].base + EndMarkerExtra + MinMatchLength == MaxMatchLength + 1);

}  // namespace zel
