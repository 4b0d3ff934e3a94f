// stream_format_test.cpp: the code tables, derived again by an independent form of the assignment rule.
#include "stream_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zel;

// The format's codes are the complement, within each bit length, of the canonical prefix code
// that deflate (RFC 1951, 3.2.2) assigns to the same bit lengths, sent most significant bit
// first. Deriving them that way shares nothing with AssignCodes' sort-and-shift walk.
std::vector<uint32_t> CodesByCanonicalComplement(const std::vector<uint8_t>& lengths) {
  uint32_t max_bits = 0;
  for (uint8_t n : lengths) max_bits = std::max<uint32_t>(max_bits, n);
  std::vector<uint32_t> count(max_bits + 2, 0), next(max_bits + 2, 0);
  for (uint8_t n : lengths) count[n]++;
  count[0] = 0;
  uint32_t code = 0;
  for (uint32_t bits = 1; bits <= max_bits; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> fields(lengths.size());
  for (size_t row = 0; row < lengths.size(); ++row) {
    const uint32_t n = lengths[row];
    const uint32_t msb_first = ~next[n]++ & ((1u << n) - 1);
    uint32_t field = 0;
    for (uint32_t b = 0; b < n; ++b) field |= ((msb_first >> (n - 1 - b)) & 1u) << b;
    fields[row] = field;
  }
  return fields;
}

// A complete prefix code has Kraft sum exactly 1, and no code begins another in stream order.
void ExpectCompletePrefixCode(const std::vector<uint8_t>& lengths, const std::vector<uint32_t>& codes) {
  uint64_t kraft = 0;  // in units of 2^-16
  for (uint8_t n : lengths) kraft += uint64_t{1} << (16 - n);
  EXPECT_EQ(kraft, uint64_t{1} << 16);
  for (size_t a = 0; a < codes.size(); ++a)
    for (size_t b = 0; b < codes.size(); ++b) {
      if (a == b || lengths[a] > lengths[b]) continue;
      const uint32_t mask = (1u << lengths[a]) - 1;
      EXPECT_FALSE((codes[b] & mask) == codes[a]) << "code " << a << " begins code " << b;
    }
}

TEST(StreamFormat, DistanceAndLengthTablesFollowTheRule) {
  std::vector<uint8_t> distance_bits, length_bits;
  std::vector<uint32_t> distance_codes, length_codes;
  for (const PrefixCode& c : DistanceCodeTable) {
    distance_bits.push_back(c.bits);
    distance_codes.push_back(c.code);
  }
  for (const LengthCode& c : LengthCodeTable) {
    length_bits.push_back(c.bits);
    length_codes.push_back(c.code);
  }
  EXPECT_EQ(CodesByCanonicalComplement(distance_bits), distance_codes);
  EXPECT_EQ(CodesByCanonicalComplement(length_bits), length_codes);
  ExpectCompletePrefixCode(distance_bits, distance_codes);
  ExpectCompletePrefixCode(length_bits, length_codes);
}

TEST(StreamFormat, TextLiteralTableFollowsTheRuleAndCheckValues) {
  std::vector<uint8_t> bits(TextLiteralBitLengths.begin(), TextLiteralBitLengths.end());
  const std::vector<uint32_t> expected = CodesByCanonicalComplement(bits);
  std::vector<uint32_t> codes;
  for (size_t b = 0; b < 256; ++b) {
    EXPECT_EQ(TextLiteralTable[b].bits, bits[b]);
    codes.push_back(TextLiteralTable[b].code);
  }
  EXPECT_EQ(codes, expected);
  ExpectCompletePrefixCode(bits, codes);

  struct Check { uint8_t byte, bits; uint16_t code; };
  const Check checks[] = {{0x20, 4, 0x000F},  {0x65, 5, 0x001B},  {0x61, 5, 0x0007},  {0x41, 6, 0x0031},
                          {0x0A, 7, 0x0062},  {0x09, 8, 0x00B8},  {0x00, 11, 0x0490}, {0x7F, 12, 0x03A0},
                          {0x80, 13, 0x0240}, {0xFE, 13, 0x1000}, {0xFF, 13, 0x0000}};
  for (const Check& c : checks) {
    EXPECT_EQ(TextLiteralTable[c.byte].bits, c.bits) << int(c.byte);
    EXPECT_EQ(TextLiteralTable[c.byte].code, c.code) << int(c.byte);
  }
}

// Every code above is derived from the tables' own bit lengths, and every oracle in the tests
// (bit writers, item codecs, the reference expander) reads the same tables: a length moved from
// one row to another keeps the code complete and passes them all. So the lengths and extra-bit
// counts are written out here once more, apart from the engine, one digit per row (hexadecimal
// for the text lengths, 16 byte values a string).
TEST(StreamFormat, BitLengthsAndExtraBitsAreTheFormatsOwn) {
  const char* const text_lengths[16] = {
      "bcccccccc87cc7cc", "ccccccccccdccccc", "4a8caca877897678", "76777787788cb79b",
      "c676657886b96766", "7b66679899b8b9c8", "c566656665b75655", "6a55558788abbccc",
      "dddddddddddddddd", "dddddddddddddddd", "dddddddddddddddd", "cccccccccccccccc",
      "cccccccccccccccc", "cccccccccccccccc", "dcdddcdddcddddcd", "ddcccddddddddddd",
  };
  const char* const distance_lengths = "2445555666666666666666777777777777777777777777778888888888888888";
  const char* const length_lengths = "3233444555566677";
  const char* const length_extra_bits = "0000000012345678";
  auto digit = [](char c) { return static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
  for (uint32_t b = 0; b < 256; ++b)
    EXPECT_EQ(TextLiteralTable[b].bits, digit(text_lengths[b / 16][b % 16])) << "byte " << b;
  for (uint32_t p = 0; p < DistancePrefixCount; ++p)
    EXPECT_EQ(DistanceCodeTable[p].bits, digit(distance_lengths[p])) << "prefix " << p;
  for (uint32_t j = 0; j < LengthSlotCount; ++j) {
    EXPECT_EQ(LengthCodeTable[j].bits, digit(length_lengths[j])) << "slot " << j;
    EXPECT_EQ(LengthCodeTable[j].extra_bits, digit(length_extra_bits[j])) << "slot " << j;
  }
}

TEST(StreamFormat, LengthBasesAreRunningSumsAndCoverTwoTo519) {
  uint32_t base = 0;
  for (const LengthCode& slot : LengthCodeTable) {
    EXPECT_EQ(slot.base, base);
    base += 1u << slot.extra_bits;
  }
  EXPECT_EQ(base + MinMatchLength - 1, MaxMatchLength + 1);  // the last value is the end marker
}

TEST(StreamFormat, ItemCodeTableEntries) {
  const auto binary = ItemCodeTableFor(ModeBinary);
  const auto text = ItemCodeTableFor(ModeText);
  EXPECT_EQ(binary[0x61].bits, 9);
  EXPECT_EQ(binary[0x61].code, 0xC2);
  EXPECT_EQ(text[0x20].bits, 5);
  EXPECT_EQ(text[0x20].code, 0x1E);
  // Length 2 is slot 0 (3 bits, 0x05): flag 1, then the code.
  EXPECT_EQ(binary[LengthSymbolOf(2)].bits, 4);
  EXPECT_EQ(binary[LengthSymbolOf(2)].code, 0x0B);
  // Length 11 is slot 8 (5 bits, 0x04) with extra value 1.
  EXPECT_EQ(binary[LengthSymbolOf(11)].bits, 7);
  EXPECT_EQ(binary[LengthSymbolOf(11)].code, (1 << 6) | (0x04 << 1) | 1);
  // Length 518 is slot 15 with extra value 254; the next entry is the end marker.
  EXPECT_EQ(binary[LengthSymbolOf(518)].bits, 16);
  EXPECT_EQ(binary[LengthSymbolOf(518)].code, (254 << 8) | 1);
  EXPECT_EQ(binary[EndSymbol].code, 0xFF01);
  for (uint32_t s = LiteralSymbolCount; s < ItemSymbolCount; ++s) {
    EXPECT_EQ(binary[s].bits, text[s].bits);
    EXPECT_EQ(binary[s].code, text[s].code);
    EXPECT_LE(binary[s].bits, MaxItemCodeBits);
    EXPECT_EQ(binary[s].code >> binary[s].bits, 0) << s;
  }
}

TEST(StreamFormat, DictionaryParameters) {
  EXPECT_EQ(DictionaryBitsForSize(1024), 4u);
  EXPECT_EQ(DictionaryBitsForSize(2048), 5u);
  EXPECT_EQ(DictionaryBitsForSize(4096), 6u);
  for (uint32_t bad : {0u, 512u, 3000u, 8192u, 0xFFFFFFFFu}) EXPECT_EQ(DictionaryBitsForSize(bad), 0u) << bad;
}

}  // namespace
