// expander.cpp: the decoder (lookups, bit reader, item loop) and its pull (ExpandStream), push and one-buffer drivers.
//
// One decoder serves every way of getting input. DecodeItems runs items until the EndMarker, a
// lack of input, or (for a push session) a lack of buffered input; what happens when the input
// block is empty is the one thing its drivers choose:
//   InputEnd::Read     ExpandStream: ask the ReadCallback for the next block; 0 ends the input.
//   InputEnd::Suspend  a session still being fed: stop before the item that cannot be finished,
//                      and resume there when more bytes arrive.
//   InputEnd::Fail     a session whose input has ended, and ExpandBuffer, whose input is all
//                      there at once (it drives the loops itself, writing into the caller's
//                      output instead of the window).
//
// The format's reading rule is exact: a bit is consumed only when 8 more stream bits stand
// behind it (the look-ahead that every lookup reads), and a byte is loaded only when a drop needs
// it. So the ReadCallback is called exactly when the first byte past the block is needed, and a
// drop that needs a byte the input does not have ends decoding: the item is lost and the result
// is EngineAborted. The one exception is the EndMarker's last 8 bits: they may be the last bits of
// the input, since a stream ends there.
//
// Within that rule the loop is split in two. While the block holds FastInputMargin more bytes,
// no item can run out of input, so items decode with no bounds checks from a word-wide bit buffer
// refilled several bytes at a time (it then holds bytes ahead of the rule; that is harmless, as
// none of them is past the block): the fast loop, DecodeFastRun, with fixed tables that take a
// whole match's length and distance prefix in one lookup. Near the block's end every drop loads
// one byte at a time exactly as the rule says, in DecodeItem. Both decode the same items; which
// one decodes an item never shows in the output or the callback calls.
#include "expander.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <new>
#include <type_traits>

#include "expand_session.h"

namespace zel {
namespace {

constexpr uint32_t ErrorSymbol = EndSymbol + 1;  // the input ran out before the item was complete
constexpr uint32_t SuspendSymbol = ErrorSymbol + 1;  // a session needs more input to finish the item
constexpr uint8_t LookFurther = 0xFF;            // text_lookup: a code longer than 8 bits starts here
constexpr uint32_t LookaheadBits = 8;
static_assert(FirstLengthSymbol + LengthCodeTable[EndMarkerSlot].base + EndMarkerExtra == EndSymbol,
              "slot 15 with extra 255 is the only way to EndSymbol");

// ---------------------------------------------------------------------------------------------
// Lookups

// Every row's code of at most 8 bits fills each index whose low bits are that code, so the low 8
// stream bits select the row whose code begins the stream. A complete prefix code writes every
// entry exactly once.
template <size_t Rows, class Row>
void BuildPrefixLookup(const std::array<Row, Rows>& table, const uint8_t* bit_lengths, uint8_t* lookup) {
  for (uint32_t r = Rows; r-- > 0;)
    for (uint32_t i = table[r].code; i < 256; i += 1u << bit_lengths[r]) lookup[i] = static_cast<uint8_t>(r);
}

// Where each text code is found. Codes of at most 8 bits sit in text_lookup. A longer code is
// marked LookFurther at its low 8 bits when they are not all 0, and found after dropping its
// first 4 bits (when its low 6 bits are not all 0) or 6 bits; a code whose low 8 bits are 0 is
// found after dropping those 8. Each group then fits an 8-bit (7-bit) table.
enum class TextPath { Direct, After4, After6, After8 };
constexpr TextPath TextPathOf(uint32_t bits, uint32_t code) {
  if (bits <= 8) return TextPath::Direct;
  if ((code & 0xFF) == 0) return TextPath::After8;
  return (code & 0x3F) != 0 ? TextPath::After4 : TextPath::After6;
}

// The scheme relies on facts of TextLiteralTable: every remainder fits its table, byte 0xFF (the
// LookFurther value) never decodes directly, and no short code's entries meet a LookFurther mark.
constexpr bool TextLookupsFit() {
  for (uint32_t s = 0; s < 256; ++s) {
    const uint32_t n = TextLiteralTable[s].bits, c = TextLiteralTable[s].code;
    switch (TextPathOf(n, c)) {
      case TextPath::Direct:
        if (s == LookFurther) return false;
        for (uint32_t t = 0; t < 256; ++t) {
          const uint32_t m = TextLiteralTable[t].bits, d = TextLiteralTable[t].code;
          if (m > 8 && (d & 0xFF) != 0 && (d & ((1u << n) - 1)) == c) return false;
        }
        break;
      case TextPath::After4: if (n - 4 > 8) return false; break;
      case TextPath::After6: if (n - 6 > 7) return false; break;
      case TextPath::After8: if (n - 8 > 8) return false; break;
    }
  }
  return true;
}
static_assert(TextLookupsFit());

void BuildTextLookups(ExpanderState& s) {
  for (uint32_t v = 256; v-- > 0;) {
    const uint32_t n = s.text_bit_lengths[v];
    const uint32_t c = TextLiteralTable[v].code;
    const auto byte = static_cast<uint8_t>(v);
    switch (TextPathOf(n, c)) {
      case TextPath::Direct:
        for (uint32_t i = c; i < 256; i += 1u << n) s.text_lookup[i] = byte;
        break;
      case TextPath::After4:
        s.text_lookup[c & 0xFF] = LookFurther;
        s.text_bit_lengths[v] = static_cast<uint8_t>(n - 4);
        for (uint32_t i = c >> 4; i < 256; i += 1u << (n - 4)) s.text_lookup_after4[i] = byte;
        break;
      case TextPath::After6:
        s.text_lookup[c & 0xFF] = LookFurther;
        s.text_bit_lengths[v] = static_cast<uint8_t>(n - 6);
        for (uint32_t i = c >> 6; i < 128; i += 1u << (n - 6)) s.text_lookup_after6[i] = byte;
        break;
      case TextPath::After8:
        s.text_bit_lengths[v] = static_cast<uint8_t>(n - 8);
        for (uint32_t i = c >> 8; i < 256; i += 1u << (n - 8)) s.text_lookup_after8[i] = byte;
        break;
    }
  }
}

// Header bytes 0 and 1 as the stream's parameters, the tests in their fixed order, then the
// lookups for them. Leaves the bit reader at the first stream bit, byte 2 of the block that
// starts at `bytes` (input_buffer, or ExpandBuffer's input).
EngineResult StartStream(ExpanderState& s, const uint8_t* bytes) {
  s.mode = bytes[0];
  s.dictionary_bits = bytes[1];
  s.bit_buffer = bytes[2];
  s.bit_count = 0;
  s.input_position = 3;
  if (s.dictionary_bits < MinDictionaryBits || s.dictionary_bits > MaxDictionaryBits)
    return EngineInvalidDictionarySize;
  s.dictionary_mask = 0xFFFFu >> (16 - s.dictionary_bits);
  if (s.mode != ModeBinary) {
    if (s.mode != ModeText) return EngineInvalidMode;
    for (uint32_t b = 0; b < 256; ++b) s.text_bit_lengths[b] = TextLiteralTable[b].bits;
    BuildTextLookups(s);
    s.text_steps[0] = 0;  // the all-zero look-ahead goes to text_lookup_after8
    for (uint32_t i = 1; i < 256; ++i) {
      const uint32_t literal = s.text_lookup[i];
      s.text_steps[i] = static_cast<uint16_t>(literal | uint32_t{s.text_bit_lengths[literal]} << 8);
    }
  }
  for (uint32_t j = 0; j < LengthSlotCount; ++j) s.length_bit_lengths[j] = LengthCodeTable[j].bits;
  BuildPrefixLookup(LengthCodeTable, s.length_bit_lengths, s.length_lookup);
  for (uint32_t j = 0; j < LengthSlotCount; ++j) {
    s.length_extra_bits[j] = LengthCodeTable[j].extra_bits;
    s.length_base[j] = LengthCodeTable[j].base;
  }
  for (uint32_t p = 0; p < DistancePrefixCount; ++p) s.distance_bit_lengths[p] = DistanceCodeTable[p].bits;
  BuildPrefixLookup(DistanceCodeTable, s.distance_bit_lengths, s.distance_lookup);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t slot = s.length_lookup[i], prefix = s.distance_lookup[i];
    // Only slot 0 holds length 2, whose distance has ShortMatchLowBits low bits.
    const uint32_t low_bits = slot == 0 ? ShortMatchLowBits : s.dictionary_bits;
    // When the slot's extra bits are among the 8 looked-up bits too, the step takes them at once.
    uint32_t code_bits = s.length_bit_lengths[slot], extra_bits = s.length_extra_bits[slot];
    uint32_t symbol = FirstLengthSymbol + s.length_base[slot];
    if (code_bits + extra_bits <= 8) {
      symbol += (i >> code_bits) & ((1u << extra_bits) - 1);
      code_bits += extra_bits;
      extra_bits = 0;
    }
    s.length_steps[i] = code_bits | extra_bits << 8 | low_bits << 12 | symbol << 16;
    s.distance_steps[i] = static_cast<uint16_t>(prefix | uint32_t{s.distance_bit_lengths[prefix]} << 8);
  }
  return EngineOk;
}

// The 4 bytes an empty input compresses to: a valid header, then the EndMarker filling two bytes.
bool IsEmptyStream(const uint8_t* bytes) {
  return bytes[0] <= ModeText && bytes[1] >= MinDictionaryBits && bytes[1] <= MaxDictionaryBits &&
         bytes[2] == (EndMarkerCode.code & 0xFF) && bytes[3] == (EndMarkerCode.code >> 8);
}
static_assert(EndMarkerCode.bits == 16, "the empty stream's EndMarker fills bytes 2 and 3 exactly");

// ---------------------------------------------------------------------------------------------
// The bit reader
//
// In DecodeItems the reader lives in a BitReader of locals:
//   bitbuf    bits [0, bitsleft) are the next unread stream bits, bit 0 first. Bits above
//             bitsleft are 0 or the very stream bits that belong there (a word refill places
//             bytes early), so OR-ing a byte in at bitsleft is always right.
//   bitsleft  how many bits of bitbuf are valid: at least LookaheadBits between drops, so the
//             low 8 bits are real stream bits, ready for a lookup. Never BitBufferBits or more.
//   in_next   the next input_buffer byte to load; in_end the end of the bytes the block holds.
// Storing it back into the ExpanderState gives back the whole bytes beyond the rule's
// look-ahead, so bit_buffer then holds 8 to 15 bits and input_position the rule's position.
//
// The 32-bit build keeps a 32-bit buffer: a refill there guarantees 24 bits, enough for an item's
// length part or its distance part, so it refills once more between the two.

using BitBuffer = std::conditional_t<(sizeof(void*) >= 8), uint64_t, uint32_t>;
constexpr uint32_t BitBufferBits = 8 * sizeof(BitBuffer);
// FastRefill leaves bitsleft in [FastRefillBits, BitBufferBits - 1].
constexpr uint32_t FastRefillBits = BitBufferBits - 8;
// A refill advances in_next by at most this much and reads one word from where it starts.
constexpr uint32_t FastRefillAdvance = sizeof(BitBuffer) - 1;

// What an item consumes at most, by part.
constexpr uint32_t MaxLengthPartBits = 1 + 7 + 8;                    // flag, slot code, extra
constexpr uint32_t MaxDistancePartBits = 8 + MaxDictionaryBits;      // prefix code, low bits
constexpr uint32_t MaxLiteralBits = 1 + MaxTextCodeBits;             // flag, text code
constexpr uint32_t MaxItemBits = MaxLengthPartBits + MaxDistancePartBits;
static_assert(MaxLiteralBits <= MaxItemBits);

// Can a whole match be decoded after one refill, or does the distance part need its own?
constexpr bool RefillBeforeDistance = FastRefillBits < MaxItemBits;
static_assert(FastRefillBits >= MaxLengthPartBits && FastRefillBits >= MaxDistancePartBits &&
                  FastRefillBits >= MaxLiteralBits,
              "one refill must cover each part of an item");
// Bytes the fast path may touch between two tests of the input: one refill, or on the 32-bit
// build three (a literal before the match, and the distance part's own), each reading one word.
constexpr uint32_t FastInputMargin = (RefillBeforeDistance ? 3 : 1) * FastRefillAdvance + 1;
static_assert(FastInputMargin >= sizeof(BitBuffer));
static_assert(!RefillBeforeDistance || sizeof(BitBuffer) == 4);

struct BitReader {
  BitBuffer bitbuf;
  uint32_t bitsleft;
  const uint8_t* in_next;
  const uint8_t* in_end;

  uint32_t Low(uint32_t n) const { return static_cast<uint32_t>(bitbuf) & ((1u << n) - 1); }
  void Consume(uint32_t n) {
    assert(n <= bitsleft);
    bitbuf >>= n;
    bitsleft -= n;
  }
};

// block is what input_position and input_count count from: input_buffer, or for a session the
// caller's piece while it decodes straight from there.
BitReader LoadReader(const ExpanderState& s, const uint8_t* block) {
  return {s.bit_buffer, s.bit_count + LookaheadBits, block + s.input_position, block + s.input_count};
}

void StoreReader(ExpanderState& s, BitReader r, const uint8_t* block) {
  if (r.bitsleft >= LookaheadBits) {
    const uint32_t spare_bytes = (r.bitsleft - LookaheadBits) / 8;
    r.in_next -= spare_bytes;
    r.bitsleft -= 8 * spare_bytes;
    s.bit_count = r.bitsleft - LookaheadBits;
  } else {
    s.bit_count = 0;  // only after the EndMarker took the input's last bits
  }
  assert(r.in_next >= block);
  s.bit_buffer = static_cast<uint32_t>(r.bitbuf) & ((1u << r.bitsleft) - 1);
  s.input_position = static_cast<uint32_t>(r.in_next - block);
}

// The stream's length once the reader has taken the EndMarker: every byte up to the one that
// holds its last bit. block_offset is the stream offset of block[0].
uint64_t StreamBytesAtEnd(const BitReader& r, const uint8_t* block, uint64_t block_offset) {
  const uint64_t loaded_bits = (block_offset + static_cast<uint64_t>(r.in_next - block)) * 8;
  return (loaded_bits - r.bitsleft + 7) / 8;
}

BitBuffer LoadWord(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    BitBuffer word;
    std::memcpy(&word, p, sizeof(word));
    return word;
  } else {
    BitBuffer word = 0;
    for (uint32_t i = 0; i < sizeof(word); ++i) word |= BitBuffer{p[i]} << (8 * i);
    return word;
  }
}

enum class InputEnd { Read, Suspend, Fail };

// Drops by the reading rule: a byte is loaded when the drop would leave fewer than 8 bits.
template <InputEnd End>
struct ExactDrops {
  BitReader& r;
  ExpanderState& s;
  uint64_t& block_offset;
  bool suspended = false;

  void Refill() {}
  void RefillForDistance() {}
  bool Drop(uint32_t n) {
    if (r.bitsleft < n + LookaheadBits && !LoadByte()) return false;
    r.Consume(n);
    return true;
  }
  bool Suspended() const { return suspended; }

 private:
  bool LoadByte() {
    if (r.in_next == r.in_end) {
      if constexpr (End == InputEnd::Read) {
        uint32_t requested = InputBlockSize;  // the callback may scribble on it
        uint32_t delivered = s.read_callback(s.input_buffer, &requested, s.user_parameter);
        if (delivered > InputBlockSize) delivered = InputBlockSize;
        if (delivered == 0) return false;
        block_offset += s.input_count;
        s.input_count = delivered;
        r.in_next = s.input_buffer;
        r.in_end = s.input_buffer + delivered;
      } else {
        suspended = End == InputEnd::Suspend;
        return false;
      }
    }
    r.bitbuf |= BitBuffer{*r.in_next++} << r.bitsleft;
    r.bitsleft += 8;
    return true;
  }
};

// ---------------------------------------------------------------------------------------------
// Items

// Decodes one item: returns its ItemSymbol, with the match distance in *distance, or ErrorSymbol
// when a drop failed.
template <uint32_t Mode, class Drops>
[[gnu::always_inline]] inline uint32_t DecodeItem(const ExpanderState& s, Drops& drops, BitReader& r,
                                                  uint32_t* distance) {
  drops.Refill();
  const uint32_t flag = r.Low(1);
  if (!drops.Drop(1)) return ErrorSymbol;
  if (flag == 0) {
    uint32_t literal;
    if constexpr (Mode == ModeBinary) {
      literal = r.Low(8);
      if (!drops.Drop(8)) return ErrorSymbol;
    } else {
      const uint32_t k = r.Low(8);
      if (k != 0) {
        const uint32_t step = s.text_steps[k];
        literal = step & 0xFF;
        if (literal != LookFurther) {
          if (!drops.Drop(step >> 8)) return ErrorSymbol;
          return literal;
        }
        // A code longer than 8 bits: its first 4 or 6 bits are known, the rest the next lookup's.
        if ((k & 0x3F) != 0) {
          if (!drops.Drop(4)) return ErrorSymbol;
          literal = s.text_lookup_after4[r.Low(8)];
        } else {
          if (!drops.Drop(6)) return ErrorSymbol;
          literal = s.text_lookup_after6[r.Low(7)];
        }
      } else {
        if (!drops.Drop(8)) return ErrorSymbol;
        literal = s.text_lookup_after8[r.Low(8)];
      }
      if (!drops.Drop(s.text_bit_lengths[literal])) return ErrorSymbol;
    }
    return literal;
  }

  const uint32_t length_step = s.length_steps[r.Low(8)];
  if (!drops.Drop(length_step & 0xFF)) return ErrorSymbol;
  const uint32_t extra_bits = (length_step >> 8) & 0xF;
  uint32_t symbol = length_step >> 16;  // the ItemSymbol, less the extra bits still to read
  if (extra_bits != 0) {
    const uint32_t extra = r.Low(extra_bits);
    symbol += extra;
    if (!drops.Drop(extra_bits)) {
      // The EndMarker's extra bits were in the look-ahead: they may end the input.
      if (symbol != EndSymbol) return ErrorSymbol;
      r.Consume(extra_bits);
      return EndSymbol;
    }
    if (symbol == EndSymbol) return EndSymbol;
  }

  drops.RefillForDistance();
  const uint32_t distance_step = s.distance_steps[r.Low(8)];
  const uint32_t prefix = distance_step & 0xFF;
  if (!drops.Drop(distance_step >> 8)) return ErrorSymbol;
  const uint32_t low_bits = (length_step >> 12) & 0xF;
  const uint32_t d = (prefix << low_bits) | r.Low(low_bits);
  if (!drops.Drop(low_bits)) return ErrorSymbol;
  *distance = d + 1;
  return symbol;
}

// Appends a match at out. distance is 1 to 4096 and out at least HistorySize into the window, so
// the source never precedes the window. Bytes are produced as by a forward byte-by-byte copy;
// up to MatchCopyOverrun bytes past the match may be overwritten with junk.
[[gnu::always_inline]] inline void CopyMatch(uint8_t* out, uint32_t length, uint32_t distance) {
  const uint8_t* from = out - distance;
  uint8_t* const end = out + length;
  if (distance >= 8) {
    // Each 8-byte step reads bytes at least 8 behind what it writes, so words never overlap.
    // Most matches are short: two steps without a test cover up to 16 bytes.
    std::memcpy(out, from, 8);
    std::memcpy(out + 8, from + 8, 8);
    if (length > 16) {
      out += 16;
      from += 16;
      do {
        std::memcpy(out, from, 8);
        out += 8;
        from += 8;
      } while (out < end);
    }
  } else if (distance == 1) {
    std::memset(out, *from, length);
  } else {
    do *out++ = *from++;
    while (out < end);
  }
}
static_assert(MatchCopyOverrun >= 16 - MinMatchLength, "the first two steps may pass a short match's end");

// Where the write that output position op belongs to ends: the next multiple of HistorySize.
constexpr uint32_t WriteEndAfter(uint32_t op) { return (op & ~(HistorySize - 1)) + HistorySize; }

// Called once output_position has passed a write's end (by less than a step): hands the bytes up
// to that end to the WriteCallback and, at MoveThreshold, moves the last HistorySize bytes and
// those past the end down. Returns the new output_position.
uint32_t FlushWindow(ExpanderState& s, uint32_t output_position, uint32_t& unwritten_position) {
  const uint32_t write_end = output_position & ~(HistorySize - 1);
  uint32_t count = write_end - unwritten_position;
  if (count != 0) s.write_callback(s.window + unwritten_position, &count, s.user_parameter);
  unwritten_position = write_end;
  if (write_end < MoveThreshold) return output_position;
  std::memmove(s.window, s.window + write_end - HistorySize, output_position - write_end + HistorySize);
  unwritten_position = HistorySize;
  return output_position - (write_end - HistorySize);
}

// A match in a flat output, byte by byte; the bytes it reaches before the output's first one read
// as 0, as from a window's cleared history. Only damaged streams and the output's last items
// get here.
[[gnu::noinline]] void CopyMatchInFlatOutput(const uint8_t* begin, uint8_t* out, uint32_t length, uint32_t distance) {
  const size_t produced = static_cast<size_t>(out - begin);
  for (uint32_t i = 0; i < length; ++i)
    out[i] = produced + i >= distance ? out[static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(distance)] : 0;
}

// The counters a driver keeps beside the ExpanderState.
struct DecodeTally {
  const uint8_t* block;           // input_buffer, or a session's piece (never with InputEnd::Read)
  uint64_t& block_offset;         // stream offset of block[0]
  uint32_t& unwritten_position;   // for ExpandStream always a write's start: its writes are all full
  uint64_t stream_bytes;          // set when the EndMarker ends decoding
};

// ---------------------------------------------------------------------------------------------
// The fast loop
//
// While the block holds FastInputMargin more bytes, one word refill covers a whole iteration:
// a run of literals, or a few literals and a match. Its lookups are fixed tables, one load per
// step, so that the bit buffer's chain of shifts waits for as few loads as possible.

// Next 8 bits -> DistancePrefix | its code bits << 8.
constexpr std::array<uint16_t, 256> DistanceSteps = [] {
  std::array<uint16_t, 256> steps{};
  for (uint32_t p = 0; p < DistancePrefixCount; ++p) {
    const PrefixCode& c = DistanceCodeTable[p];
    for (uint32_t i = c.code; i < 256; i += 1u << c.bits) steps[i] = static_cast<uint16_t>(p | uint32_t{c.bits} << 8);
  }
  return steps;
}();

// Next MatchStepBits bits after a match's flag -> one step. When the slot's code and extra bits
// and the distance prefix code all fit (most matches), the step says everything but the
// distance's low bits, which it locates by the bits that stand above and below them in a
// 32-bit word that ends where the item ends:
//   bits to drop for the whole item | 32 - low bits << 8 | length << 13 |
//   DistancePrefix << low bits << 20.
// Otherwise the field at bit 8 is 0 and the step covers the length part only:
//   bits to drop (flag, code and the extra bits when they fit) |
//   extra length bits still to read << 13 | length, or the slot's shortest, << 20.
// Such a step is never slot 0's, so its distance has the dictionary's low bits. The low bits'
// count depends on the dictionary, so there is one table per dictionary size.
constexpr uint32_t MatchStepBits = 12;
constexpr uint32_t MaxDistanceCodeBits = [] {
  uint32_t bits = 0;
  for (const PrefixCode& c : DistanceCodeTable) bits = c.bits > bits ? c.bits : bits;
  return bits;
}();
static_assert(LengthCodeTable[0].bits + LengthCodeTable[0].extra_bits + MaxDistanceCodeBits <= MatchStepBits,
              "every length-2 match fits one step");
using MatchStepTable = std::array<uint32_t, 1u << MatchStepBits>;
constexpr MatchStepTable BuildMatchSteps(uint32_t dictionary_bits) {
  MatchStepTable steps{};
  for (uint32_t slot = 0; slot < LengthSlotCount; ++slot) {
    const LengthCode& c = LengthCodeTable[slot];
    const uint32_t low_bits = slot == 0 ? ShortMatchLowBits : dictionary_bits;
    const uint32_t length_bits = c.bits + c.extra_bits;
    for (uint32_t i = c.code; i < steps.size(); i += 1u << c.bits) {
      if (length_bits > MatchStepBits) {
        steps[i] = (1 + c.bits) | uint32_t{c.extra_bits} << 13 | (MinMatchLength + c.base) << 20;
        continue;
      }
      const uint32_t length = MinMatchLength + c.base + ((i >> c.bits) & ((1u << c.extra_bits) - 1));
      const uint32_t distance_step = DistanceSteps[(i >> length_bits) & 0xFF];
      const uint32_t prefix = distance_step & 0xFF, prefix_bits = distance_step >> 8;
      const uint32_t low_start = 1 + length_bits + prefix_bits;
      steps[i] = length_bits + prefix_bits > MatchStepBits
                     ? (1 + length_bits) | length << 20
                     : (low_start + low_bits) | (32 - low_bits) << 8 | length << 13 | (prefix << low_bits) << 20;
    }
  }
  return steps;
}
// One constant each, so that no compiler's limit on the steps of one evaluation is reached.
constexpr MatchStepTable MatchSteps4 = BuildMatchSteps(4);
constexpr MatchStepTable MatchSteps5 = BuildMatchSteps(5);
constexpr MatchStepTable MatchSteps6 = BuildMatchSteps(6);
constexpr const MatchStepTable* MatchSteps[] = {&MatchSteps4, &MatchSteps5, &MatchSteps6};
static_assert(std::size(MatchSteps) == MaxDictionaryBits - MinDictionaryBits + 1 && MinDictionaryBits == 4);
// What a step that covers the whole match drops at most: flag, length part, prefix, low bits.
constexpr uint32_t MaxFullStepBits = 1 + MatchStepBits + MaxDictionaryBits;
static_assert(MaxFullStepBits < 32 && MaxLengthPartBits < 32,
              "the fields fit, and a whole match's step drops fewer than 32 bits");

// The step for the bits after bit 0 of bitbuf, without shifting bitbuf first.
template <class Word>
[[gnu::always_inline]] inline uint32_t MatchStepAt(const uint32_t* steps, Word bitbuf) {
  const auto offset = static_cast<uint32_t>(bitbuf) & (((1u << MatchStepBits) - 1) << 1);
  uint32_t step;
  std::memcpy(&step, reinterpret_cast<const uint8_t*>(steps) + offset * (sizeof(uint32_t) / 2), sizeof(step));
  return step;
}

// Text literals: next 11 bits after the flag -> literal | bits to drop (flag included) << 8, or 0
// for a code longer than 11 bits, which the next 13 bits find in TextLongSteps.
constexpr uint32_t TextStepBits = 11;
constexpr std::array<uint16_t, 1u << TextStepBits> TextSteps = [] {
  std::array<uint16_t, 1u << TextStepBits> steps{};
  for (uint32_t b = 0; b < 256; ++b) {
    const TextCode& c = TextLiteralTable[b];
    if (c.bits > TextStepBits) continue;
    for (uint32_t i = c.code; i < steps.size(); i += 1u << c.bits) steps[i] = static_cast<uint16_t>(b | (1u + c.bits) << 8);
  }
  return steps;
}();
constexpr std::array<uint8_t, 1u << MaxTextCodeBits> TextLongSteps = [] {
  std::array<uint8_t, 1u << MaxTextCodeBits> steps{};
  for (uint32_t b = 0; b < 256; ++b) {
    const TextCode& c = TextLiteralTable[b];
    if (c.bits <= TextStepBits) continue;
    for (uint32_t i = c.code; i < steps.size(); i += 1u << c.bits) steps[i] = static_cast<uint8_t>(b);
  }
  return steps;
}();

// Literals per iteration: as many as one refill holds; a match may follow only as many as leave
// room for it, else the iteration ends before the match and the next one refills.
constexpr uint32_t MaxBinaryLiteralBits = 1 + 8;
constexpr uint32_t FastLiterals[2] = {FastRefillBits / MaxBinaryLiteralBits, FastRefillBits / MaxLiteralBits};
constexpr uint32_t FastMatchPartBits = RefillBeforeDistance ? MaxLengthPartBits : MaxItemBits;
constexpr uint32_t FastLiteralsBeforeMatch[2] = {(FastRefillBits - FastMatchPartBits) / MaxBinaryLiteralBits,
                                                 (FastRefillBits - FastMatchPartBits) / MaxLiteralBits};
static_assert(FastLiteralsBeforeMatch[ModeBinary] <= FastLiteralsBeforeMatchLimit &&
              FastLiteralsBeforeMatch[ModeText] <= FastLiteralsBeforeMatchLimit);
static_assert(FastLiterals[ModeText] >= 1 && FastLiterals[ModeBinary] >= 1);
// A run of literals only adds up to 8 bytes (the 32-bit rounds) before the window is tested.
static_assert(FastLiterals[ModeBinary] <= 8 && FastLiterals[ModeText] <= 8 &&
              8 <= FastLiteralsBeforeMatchLimit + MaxMatchLength);

template <class T>
[[gnu::always_inline]] inline void CopyWord(uint8_t* to, const uint8_t* from) {
  T word;
  std::memcpy(&word, from, sizeof(word));
  std::memcpy(to, &word, sizeof(word));
}
struct Bytes16 {
  uint64_t a, b;
};
// The 64-bit build moves 16 bytes a step (SSE2 is always there); the 32-bit one has registers of
// 4 bytes and nothing wider that it may assume.
using FastCopyWord = std::conditional_t<(sizeof(void*) >= 8), Bytes16, uint32_t>;
constexpr uint32_t FastCopySteps = sizeof(void*) >= 8 ? 2 : 4;
constexpr bool FastCopyLeadStep = sizeof(void*) >= 8;

// Copies a match in steps of one word, which its distance must not be shorter than: each step
// then reads bytes written before it. The first Steps steps go without a test; most matches are
// that short. With LeadStep a longer one takes one more before the rounds, so that the next
// shortest need none: the 64-bit build's first steps are kept few, as each step more for every
// match costs more than the test does for the few that are longer.
template <class Word, uint32_t Steps, bool LeadStep = false>
[[gnu::always_inline]] inline void CopyBySteps(uint8_t* out, const uint8_t* from, const uint8_t* end) {
  for (uint32_t i = 0; i < Steps; ++i) CopyWord<Word>(out + i * sizeof(Word), from + i * sizeof(Word));
  if (end - out > static_cast<ptrdiff_t>(Steps * sizeof(Word))) [[unlikely]] {
    out += Steps * sizeof(Word);
    from += Steps * sizeof(Word);
    if constexpr (LeadStep) {
      CopyWord<Word>(out, from);
      out += sizeof(Word);
      from += sizeof(Word);
      if (out >= end) return;
    }
    // Two words a round: a long match's rounds are the copy's whole cost, and may pass its end
    // by up to two words less a byte.
    do {
      // Hides the step from the vectoriser, whose wider steps would need overlap tests.
      asm("" : "+r"(out));
      CopyWord<Word>(out, from);
      CopyWord<Word>(out + sizeof(Word), from + sizeof(Word));
      out += 2 * sizeof(Word);
      from += 2 * sizeof(Word);
    } while (out < end);
  }
}

// The word a copy at a distance shorter than a FastCopyWord goes by: 8 bytes on the 64-bit build,
// 4 on the 32-bit one.
using NearCopyWord = std::conditional_t<(sizeof(FastCopyWord) > sizeof(uint64_t)), uint64_t, uint32_t>;
// The smallest multiple of each distance below a NearCopyWord that is at least one: once a match
// at such a distance has that many bytes, they repeat at that stride too, so the rest can go a
// word at a time.
constexpr std::array<uint8_t, sizeof(NearCopyWord)> NearMatchStrides = [] {
  std::array<uint8_t, sizeof(NearCopyWord)> strides{};
  for (uint32_t d = 1; d < sizeof(NearCopyWord); ++d)
    strides[d] = static_cast<uint8_t>((sizeof(NearCopyWord) + d - 1) / d * d);
  return strides;
}();
static_assert(sizeof(NearCopyWord) != 8 || (NearMatchStrides[3] == 9 && NearMatchStrides[7] == 14));
static_assert(NearMatchStrides.back() - (sizeof(NearCopyWord) - 1) < sizeof(NearCopyWord),
              "each word reads bytes of the match or of the distance's span before it, none earlier");

// The copy for distances below a FastCopyWord: the first word's bytes one at a time, each load
// after the store before it (which it may read), then words at the stride, instead of a loop of
// bytes whose end the branch predictor cannot know. These distances are rare; out of line they
// cost the fast loop no registers.
[[gnu::noinline]] void CopyNearMatchByStride(uint8_t* out, uint32_t length, uint32_t distance) {
  if (distance == 1) {
    std::memset(out, out[-1], length);
    return;
  }
  constexpr uint32_t Word = sizeof(NearCopyWord);
  const uint8_t* from = out - distance;
#pragma GCC unroll 8
  for (uint32_t i = 0; i < Word; ++i) {
    out[i] = from[i];
    asm("" ::: "memory");
  }
  if (length <= Word) return;
  uint8_t* const end = out + length;
  out += Word;
  from = out - NearMatchStrides[distance];
  do {
    CopyWord<NearCopyWord>(out, from);
    out += Word;
    from += Word;
  } while (out < end);
}

// Appends a match at out, as CopyMatch, with a larger overrun in exchange for fewer tests.
[[gnu::always_inline]] inline void FastCopyMatch(uint8_t* out, uint32_t length, uint32_t distance) {
  if (distance >= sizeof(FastCopyWord)) [[likely]]
    CopyBySteps<FastCopyWord, FastCopySteps, FastCopyLeadStep>(out, out - distance, out + length);
  else if (sizeof(FastCopyWord) > sizeof(uint64_t) && distance >= sizeof(uint64_t))
    CopyBySteps<uint64_t, 2>(out, out - distance, out + length);
  else
    CopyNearMatchByStride(out, length, distance);
}
static_assert(MatchCopyOverrun >= FastCopySteps * sizeof(FastCopyWord) - MinMatchLength && MatchCopyOverrun >= 16 &&
                  MatchCopyOverrun >= 2 * sizeof(FastCopyWord) - 1,
              "the steps without a test may pass a short match's end, the rounds after them a long one's");

// The 64-bit build takes binary literals a run at a time; the 32-bit one, whose buffer holds only
// two after a refill, one at a time.
template <uint32_t Mode>
constexpr bool WideBinaryLiterals = Mode == ModeBinary && sizeof(BitBuffer) == 8;
// The flag bits of the literals one refill holds.
constexpr BitBuffer BinaryFlagMask = [] {
  BitBuffer mask = 0;
  for (uint32_t i = 0; i < FastLiterals[ModeBinary]; ++i) mask |= BitBuffer{1} << (i * MaxBinaryLiteralBits);
  return mask;
}();
static_assert(FastLiterals[ModeBinary] * MaxBinaryLiteralBits <= FastRefillBits);
// The flags of the literals a run may have and still leave room for a match without a refill,
// and one more.
constexpr BitBuffer ShortRunFlagMask =
    BinaryFlagMask & ((BitBuffer{1} << ((FastLiteralsBeforeMatch[ModeBinary] + 1) * MaxBinaryLiteralBits)) - 1);
// The literals in a run of 9 * n bits, n below 8, as a shift rather than a division.
constexpr uint32_t LiteralsIn(uint32_t run_bits) { return run_bits >> 3; }
static_assert(MaxBinaryLiteralBits == 9 && FastLiterals[ModeBinary] < 8 && LiteralsIn(9 * 7) == 7);

// The bytes of the first Count binary literals at the start of bitbuf, as one word: literal i
// stands 9 * i + 1 bits up and moves down i + 1 bits, in steps of 1, 2 and 4 bits by the bits of
// i, which keeps the bytes apart at every step. The word's bytes past Count are junk.
struct LiteralPackStep {
  uint64_t stay, move;
};
template <uint32_t Count>
constexpr uint32_t LiteralPackSteps = std::bit_width(Count - 1);
template <uint32_t Count>
constexpr std::array<LiteralPackStep, LiteralPackSteps<Count>> LiteralPack = [] {
  std::array<LiteralPackStep, LiteralPackSteps<Count>> steps{};
  for (uint32_t k = 0; k < LiteralPackSteps<Count>; ++k) {
    for (uint32_t i = 0; i < Count; ++i) {
      const uint32_t at = MaxBinaryLiteralBits * i - (i & ((1u << k) - 1));  // after the steps before k
      if ((i >> k) & 1)
        steps[k].move |= uint64_t{0xFF} << (at - (1u << k));
      else
        steps[k].stay |= uint64_t{0xFF} << at;
    }
  }
  return steps;
}();

// masks: LiteralPack<Count>, or a copy of it the caller keeps in registers.
template <uint32_t Count>
using LiteralPackMasks = std::array<LiteralPackStep, LiteralPackSteps<Count>>;
template <uint32_t Count>
[[gnu::always_inline]] inline void StoreBinaryLiterals(uint8_t* out, uint64_t bitbuf,
                                                       const LiteralPackMasks<Count>& masks = LiteralPack<Count>) {
  using Word = std::conditional_t<(Count <= 4), uint32_t, uint64_t>;
  static_assert(MaxBinaryLiteralBits * (Count - 1) + 8 < 64);
  uint64_t bytes = bitbuf >> 1;
#pragma GCC unroll 4
  for (uint32_t k = 0; k < LiteralPackSteps<Count>; ++k)
    bytes = (bytes & masks[k].stay) | ((bytes >> (1u << k)) & masks[k].move);
  const auto word = static_cast<Word>(bytes);
  std::memcpy(out, &word, sizeof(word));
}

// Decodes items while the block holds FastInputMargin bytes past the reader and the output has
// not reached the end of the write it started in. Returns EndSymbol when the EndMarker was
// decoded, else 0. It calls nothing, so that its locals all stay in registers.
// DictionaryBits: 4 to 6 for a loop built for that dictionary, whose match step table and low
// bits are constants then (the 32-bit build, which is short of registers), or 0 to read them
// from the state.
//
// Output: into the window, or into the caller's buffer (ExpandBuffer), which holds the whole
// history; then the loop stops at flat_limit rather than at a write's end. In a flat output's
// first HistorySize bytes a distance may reach before its first byte, flat_begin, which a
// window's cleared history covers otherwise: FlatNearStart tests every match for that, Flat
// runs only where no distance can.
enum class Output { Window, FlatNearStart, Flat };

template <uint32_t Mode, uint32_t DictionaryBits, Output Into = Output::Window>
[[gnu::noinline]] uint32_t DecodeFastRun(ExpanderState& s, BitReader& r, uint8_t*& out_io,
                                         uint8_t* flat_limit = nullptr, const uint8_t* flat_begin = nullptr) {
  if (r.in_end - r.in_next < static_cast<ptrdiff_t>(FastInputMargin)) return 0;
  BitBuffer bitbuf = r.bitbuf;
  uint32_t bitsleft = r.bitsleft;
  const uint8_t* in_next = r.in_next;
  const uint8_t* const in_limit = r.in_end - FastInputMargin;
  uint8_t* out = out_io;
  uint8_t* const out_limit =
      Into != Output::Window ? flat_limit : s.window + WriteEndAfter(static_cast<uint32_t>(out - s.window));
  auto copy_match = [&](uint8_t* to, uint32_t length, uint32_t distance) {
    if constexpr (Into == Output::FlatNearStart) {
      if (distance > static_cast<size_t>(to - flat_begin)) [[unlikely]] {
        CopyMatchInFlatOutput(flat_begin, to, length, distance);
        return;
      }
    }
    FastCopyMatch(to, length, distance);
  };
  const uint32_t long_low_bits = DictionaryBits != 0 ? DictionaryBits : s.dictionary_bits;
  const uint32_t long_low_mask = DictionaryBits != 0 ? DictionaryMaskOf(DictionaryBits) : s.dictionary_mask;
  const uint32_t* match_steps = MatchSteps[long_low_bits - MinDictionaryBits]->data();
  // One register for the table, rather than its start and an offset kept apart.
  if constexpr (DictionaryBits == 0) asm("" : "+r"(match_steps));
  uint32_t symbol = 0;

  // Only the low 8 bits of bitsleft count here: a drop may subtract a whole step whose low 8
  // bits are its bit count, and the borrow never reaches down into them.
  auto refill = [&] {
    bitbuf |= LoadWord(in_next) << (bitsleft & (BitBufferBits - 1));
    in_next += (~bitsleft & (BitBufferBits - 1)) >> 3;
    bitsleft |= FastRefillBits;
  };
  auto drop = [&](uint32_t step) {
    bitbuf >>= step & (BitBufferBits - 1);
    bitsleft -= step;
  };

  if (out >= out_limit) return 0;
  refill();
  // The step a match would start with; looked up as early as the bits are there.
  uint32_t step = MatchStepAt(match_steps, bitbuf);
  // Wide binary literals: the next item's short run and match step, found before the work
  // ahead of them in the loop (a match's copy, a run's bytes), which the bit buffer's chain does
  // not wait for. A longer run leaves short_flags 0 and a junk step.
  BitBuffer short_flags = 0;
  uint32_t short_run_bits = 0;
  auto look_ahead = [&] {
    short_flags = bitbuf & ShortRunFlagMask;
    short_run_bits = static_cast<uint32_t>(std::countr_zero(short_flags));
    step = MatchStepAt(match_steps, bitbuf >> (short_run_bits & (BitBufferBits - 1)));
  };
  // Narrow binary literals (the 32-bit build): the same for at most one literal before the
  // match, whose flag is the first bit; two literals, both flags 0, take the branch instead.
  constexpr uint32_t NarrowRunFlags = 1u | 1u << MaxBinaryLiteralBits;
  auto narrow_look_ahead = [&] {
    short_run_bits = (~static_cast<uint32_t>(bitbuf) & 1u) * MaxBinaryLiteralBits;
    // Kept a number, not a choice: a branch on it would be the mispredicted one again.
    asm("" : "+r"(short_run_bits));
    step = MatchStepAt(match_steps, bitbuf >> short_run_bits);
  };
  if constexpr (WideBinaryLiterals<Mode>)
    look_ahead();
  else if constexpr (Mode == ModeBinary)
    narrow_look_ahead();
  // Two binary literals, both flags 0, at out.
  auto two_literals = [&] {
    out[0] = static_cast<uint8_t>(bitbuf >> 1);
    out[1] = static_cast<uint8_t>(bitbuf >> (MaxBinaryLiteralBits + 1));
    out += 2;
    bitbuf >>= 2 * MaxBinaryLiteralBits;
    bitsleft -= 2 * MaxBinaryLiteralBits;
  };

  for (;;) {
    if constexpr (WideBinaryLiterals<Mode>) {
      // Where a run of literals ends is what the loop predicts worst, so the run is found
      // without a test per literal: the next literals' bytes go out whatever they turn out to
      // be (a match or the next run overwrites the ones that were not), and the first match
      // flag among their positions says how many were. Most runs leave room for the match
      // without a refill; only a longer one takes the branch, which looks further at once.
      if (short_flags == 0) [[unlikely]] {
        // A longer run: up to a full one at once.
        StoreBinaryLiterals<FastLiterals[ModeBinary]>(out, bitbuf);
        BitBuffer flags = bitbuf & BinaryFlagMask;
        if (flags == 0) {
          // Incompressible data: full runs until a match shows, with the masks kept in
          // registers for the loop rather than built again in it.
          auto masks = LiteralPack<FastLiterals[ModeBinary]>;
          for (LiteralPackStep& m : masks) asm("" : "+r"(m.stay), "+r"(m.move));
          bool stop = false;
          do {
            out += FastLiterals[ModeBinary];
            drop(FastLiterals[ModeBinary] * MaxBinaryLiteralBits);
            stop = in_next > in_limit || out >= out_limit;
            if (stop) break;
            refill();
            StoreBinaryLiterals<FastLiterals[ModeBinary]>(out, bitbuf, masks);
            flags = bitbuf & BinaryFlagMask;
          } while (flags == 0);
          if (stop) break;
        }
        const auto run_bits = static_cast<uint32_t>(std::countr_zero(flags));
        out += LiteralsIn(run_bits);
        drop(run_bits);
        if (in_next > in_limit || out >= out_limit) break;
        refill();
        step = MatchStepAt(match_steps, bitbuf);
      } else {
        // The run was found before the match ahead of it was copied; its bytes go out only
        // now, as that copy may write up to MatchCopyOverrun bytes past its end. The flag
        // that ends it stands among the first FastLiteralsBeforeMatch + 1 positions, so it has
        // at most FastLiteralsBeforeMatch literals, and only those are packed.
        StoreBinaryLiterals<FastLiteralsBeforeMatch[Mode]>(out, bitbuf);
        out += LiteralsIn(short_run_bits);
        drop(short_run_bits);
      }
    } else if constexpr (Mode == ModeBinary) {
      // The 32-bit build's binary literals. A refill holds a literal and the match step after
      // it, but not the rest of that match: the literal's bits go first and a refill follows,
      // one that adds nothing when there was no literal.
      if ((bitbuf & NarrowRunFlags) != 0) [[likely]] {
        out[0] = static_cast<uint8_t>(bitbuf >> 1);
        out += LiteralsIn(short_run_bits);
        drop(short_run_bits);
        refill();
      } else {
        // Two literals or more. A run of two or three goes back to the top, whose test was
        // predicted for it, after a test of the input and a refill as after a match.
        two_literals();
        if (in_next > in_limit || out >= out_limit) break;
        refill();  // 24 to 31 bits; each round ends with as many
        if ((bitbuf & NarrowRunFlags) != 0) {
          narrow_look_ahead();
          continue;
        }
        // Incompressible data, whose buffer holds only 2 literals after a refill: 8 literals take
        // 9 bytes, so refills of 2, 2, 2 and 3 bytes at fixed steps keep at least 18 bits in it,
        // with no bit count to work the byte count out from.
        bool run = true;
        while (run && in_limit - in_next >= 3 && out < out_limit) {
#pragma GCC unroll 4
          for (uint32_t pair = 0; pair < 4; ++pair) {
            if ((bitbuf & NarrowRunFlags) != 0) {
              run = false;
              break;
            }
            two_literals();
            const uint32_t bytes = pair < 3 ? 2 : 3;
            bitbuf |= LoadWord(in_next) << (bitsleft & (BitBufferBits - 1));
            in_next += bytes;
            bitsleft += 8 * bytes;
          }
        }
        if (in_next > in_limit || out >= out_limit) break;
        refill();
        narrow_look_ahead();
        continue;
      }
    } else {
      uint32_t n = 0;
#pragma GCC unroll 4
      for (; n < FastLiterals[Mode]; ++n) {
        if (bitbuf & 1) break;
        const uint32_t text_step = TextSteps[(bitbuf >> 1) & ((1u << TextStepBits) - 1)];
        if (text_step != 0) [[likely]] {
          out[n] = static_cast<uint8_t>(text_step);
          drop(text_step >> 8);
        } else {
          const uint32_t literal = TextLongSteps[(bitbuf >> 1) & ((1u << MaxTextCodeBits) - 1)];
          out[n] = static_cast<uint8_t>(literal);
          drop(1 + TextLiteralBitLengths[literal]);
        }
      }
      out += n;
      if (n != 0) {
        if (n > FastLiteralsBeforeMatch[Mode]) {  // a full run, or no room for the match
          if (in_next > in_limit || out >= out_limit) break;
          refill();
          step = MatchStepAt(match_steps, bitbuf);
          continue;
        }
        step = MatchStepAt(match_steps, bitbuf);
      }
    }

    const BitBuffer item = bitbuf;
    const uint32_t item_step = step;
    drop(step);
    uint32_t length, distance;
    bool input_left;
    if ((step & 0x1F00) != 0) [[likely]] {
      // Wide binary literals: the next item's look-ahead from the bits at hand, so that the
      // chain from one step's lookup to the next does not pass through the refill. A refill
      // makes every bit of the buffer a stream bit (above bitsleft lie the bits that follow),
      // so after the drops at least held + 1 bits are real, and held is 19 or more: the run and
      // the item since the refill took at most 18 + 19 of at least 56. The run's flags are
      // therefore right; a step whose bits reach past them (one look-ahead in about 150 in
      // text, 30 in binary code) is looked up again in the refilled buffer. A longer run
      // (short_run_bits 64) needs no step.
      if constexpr (WideBinaryLiterals<Mode>) look_ahead();
      const uint32_t held = bitsleft & 0xFF;
      // The refill first: when this test was mispredicted, the work fetched after it starts
      // with what the next item's lookups wait for.
      input_left = in_next <= in_limit;
      if (input_left) [[likely]] refill();
      if constexpr (WideBinaryLiterals<Mode>) {
        constexpr uint32_t MaxShortRunBits = FastLiteralsBeforeMatch[ModeBinary] * MaxBinaryLiteralBits;
        static_assert(FastRefillBits - MaxShortRunBits - MaxFullStepBits >= MaxShortRunBits && MaxShortRunBits < 32,
                      "after a short run and a whole match's step, the next run's flags are still real bits");
        if ((short_run_bits & 31) + MatchStepBits > held) [[unlikely]] look_ahead();
      }
      length = (item_step >> 13) & 0x7F;
      // The item's last bits at the top of a word (the drop is below 32), then the low bits'
      // count of them down to the bottom: no mask to choose between the two low bit counts.
      const uint32_t item_end = static_cast<uint32_t>(item) << ((0u - item_step) & 31);
      distance = (item_step >> 20) + (item_end >> ((item_step >> 8) & 31)) + 1;
    } else {
      // A step that covers the length part only still holds the whole length but for the
      // longest slots, whose extra bits do not fit it; many matches take this way, and skip
      // the extra bits' work at the cost of a test that rarely fails. Only slot 15's last
      // value passes MaxMatchLength.
      length = step >> 20;
      if (const uint32_t extra_bits = (step >> 13) & 0xF; extra_bits != 0) [[unlikely]] {
        length += static_cast<uint32_t>(bitbuf) & ((1u << extra_bits) - 1);
        drop(extra_bits);
        if (length > MaxMatchLength) [[unlikely]] {
          symbol = EndSymbol;
          break;
        }
      }
      if constexpr (RefillBeforeDistance) refill();
      const uint32_t distance_step = DistanceSteps[bitbuf & 0xFF];
      drop(distance_step >> 8);
      distance = ((distance_step & 0xFF) << long_low_bits) + (static_cast<uint32_t>(bitbuf) & long_low_mask) + 1;
      drop(long_low_bits);
      input_left = in_next <= in_limit;
      if (input_left) [[likely]] refill();
      if constexpr (WideBinaryLiterals<Mode>) look_ahead();
    }
    uint8_t* const to = out;
    out += length;
    if (!input_left || out >= out_limit) {
      copy_match(to, length, distance);
      break;
    }
    // The next step's lookup goes before the copy, whose tests are the ones most often
    // mispredicted: work placed ahead of a mispredicted branch is not thrown away. (Wide
    // binary literals looked ahead above.)
    if constexpr (Mode == ModeBinary && !WideBinaryLiterals<Mode>)
      narrow_look_ahead();
    else if constexpr (Mode != ModeBinary)
      step = MatchStepAt(match_steps, bitbuf);
    copy_match(to, length, distance);
  }

  bitsleft &= 0xFF;
  // An iteration may leave fewer than LookaheadBits; the block still holds a byte behind them.
  if (bitsleft < LookaheadBits) {
    assert(in_next < r.in_end);
    bitbuf |= BitBuffer{*in_next++} << bitsleft;
    bitsleft += 8;
  }
  r.bitbuf = bitbuf;
  r.bitsleft = bitsleft;
  r.in_next = in_next;
  out_io = out;
  return symbol;
}

// The fast loop, writing the output out as each write's bytes are complete. On return op has
// passed no write's end unwritten and the reader holds at least LookaheadBits.
// The fast loop built for the stream's dictionary on the 32-bit build, or the one that reads it
// from the state.
template <uint32_t Mode, Output Into = Output::Window>
uint32_t DecodeFastRunFor(ExpanderState& s, BitReader& r, uint8_t*& out, uint8_t* flat_limit = nullptr,
                          const uint8_t* flat_begin = nullptr) {
  if constexpr (sizeof(BitBuffer) == 4) {
    switch (s.dictionary_bits) {
      case 4: return DecodeFastRun<Mode, 4, Into>(s, r, out, flat_limit, flat_begin);
      case 5: return DecodeFastRun<Mode, 5, Into>(s, r, out, flat_limit, flat_begin);
      default: return DecodeFastRun<Mode, 6, Into>(s, r, out, flat_limit, flat_begin);
    }
  } else {
    return DecodeFastRun<Mode, 0, Into>(s, r, out, flat_limit, flat_begin);
  }
}

template <uint32_t Mode>
uint32_t DecodeFastItems(ExpanderState& s, BitReader& r, uint32_t& op, uint32_t& unwritten_position) {
  for (;;) {
    const uint32_t write_end = WriteEndAfter(op);
    uint8_t* out = s.window + op;
    const uint32_t symbol = DecodeFastRunFor<Mode>(s, r, out);
    op = static_cast<uint32_t>(out - s.window);
    if (op < write_end) return symbol;
    op = FlushWindow(s, op, unwritten_position);
    if (symbol == EndSymbol) return symbol;
  }
}

// One item by the reading rule, near the end of the input block. For InputEnd::Suspend an item
// the buffered input cannot finish leaves the reader where the item started and yields
// SuspendSymbol. Kept out of line so that the fast loop's reader stays in registers.
template <uint32_t Mode, InputEnd End>
[[gnu::noinline]] uint32_t DecodeExactItem(ExpanderState& s, BitReader& r, uint64_t& block_offset, uint32_t* distance) {
  const BitReader item_start = r;
  ExactDrops<End> drops{r, s, block_offset};
  const uint32_t symbol = DecodeItem<Mode>(s, drops, r, distance);
  if (End == InputEnd::Suspend && symbol == ErrorSymbol && drops.Suspended()) {
    r = item_start;
    return SuspendSymbol;
  }
  return symbol;
}

// Appends a decoded literal or match at output position op and returns the new position.
[[gnu::always_inline]] inline uint32_t Emit(ExpanderState& s, uint32_t op, uint32_t symbol, uint32_t distance) {
  if (symbol < LiteralSymbolCount) {
    s.window[op] = static_cast<uint8_t>(symbol);
    return op + 1;
  }
  const uint32_t length = symbol - (FirstLengthSymbol - MinMatchLength);
  CopyMatch(s.window + op, length, distance);
  return op + length;
}

// Decodes items from the state's reader position until the EndMarker (EndSymbol), a failed drop
// (ErrorSymbol) or, for InputEnd::Suspend, an item the buffered input cannot finish
// (SuspendSymbol; the state is left at that item's start). Each write's bytes go out as they are
// complete; the rest stays in the window for the driver.
template <uint32_t Mode, InputEnd End>
uint32_t DecodeItems(ExpanderState& s, DecodeTally& tally) {
  assert(End != InputEnd::Read || tally.block == s.input_buffer);
  BitReader r = LoadReader(s, tally.block);
  uint32_t op = s.output_position;
  uint32_t symbol = 0;
  for (;;) {
    {
      // The fast loop keeps its own copy of the reader, whose address never escapes.
      BitReader f = r;
      symbol = DecodeFastItems<Mode>(s, f, op, tally.unwritten_position);
      r = f;
      if (symbol == EndSymbol) break;
    }
    assert(op >= HistorySize && op < MoveThreshold && r.bitsleft >= LookaheadBits);
    uint32_t distance = 0;
    symbol = DecodeExactItem<Mode, End>(s, r, tally.block_offset, &distance);
    if (symbol >= EndSymbol) break;
    const uint32_t write_end = WriteEndAfter(op);
    op = Emit(s, op, symbol, distance);
    if (op >= write_end) op = FlushWindow(s, op, tally.unwritten_position);
  }
  if (symbol == EndSymbol) tally.stream_bytes = StreamBytesAtEnd(r, tally.block, tally.block_offset);
  s.output_position = op;
  StoreReader(s, r, tally.block);
  return symbol;
}

template <InputEnd End>
uint32_t DecodeItemsForMode(ExpanderState& s, DecodeTally& tally) {
  return s.mode == ModeBinary ? DecodeItems<ModeBinary, End>(s, tally) : DecodeItems<ModeText, End>(s, tally);
}

// Starts a call in fresh state: no byte of an earlier call may show through a distance that
// reaches before the stream's first byte.
void ClearHistory(ExpanderState& s) {
  std::memset(s.window, 0, HistorySize);
  s.output_position = HistorySize;
}

void WriteRest(ExpanderState& s, uint32_t from) {
  uint32_t count = s.output_position - from;
  s.write_callback(s.window + from, &count, s.user_parameter);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ExpandStream

EngineResult ExpandStream(ReadCallback read_callback, WriteCallback write_callback, void* engine_area,
                          void* user_parameter, uint64_t* stream_bytes) {
  assert(read_callback && write_callback && engine_area && stream_bytes);
  auto& s = *::new (engine_area) ExpanderState;
  s.read_callback = read_callback;
  s.write_callback = write_callback;
  s.user_parameter = user_parameter;
  ClearHistory(s);

  // Gather the first bytes: a pipe may deliver fewer than asked, so ask for the rest of the
  // block until the header, one item and the look-ahead byte can be there, or the input ends.
  uint32_t gathered = 0;
  do {
    uint32_t requested = InputBlockSize - gathered;
    const uint32_t asked = requested;
    uint32_t delivered = read_callback(s.input_buffer + gathered, &requested, user_parameter);
    if (delivered > asked) delivered = asked;
    if (delivered == 0) break;
    gathered += delivered;
  } while (gathered < MinFirstRead);
  s.input_count = gathered;

  if (gathered < MinFirstRead) {
    *stream_bytes = gathered;
    if (gathered < 4 || !IsEmptyStream(s.input_buffer)) return EngineBadData;
    WriteRest(s, HistorySize);
    return EngineOk;
  }
  if (const EngineResult header = StartStream(s, s.input_buffer); header != EngineOk) {
    *stream_bytes = 0;
    return header;
  }

  uint64_t block_offset = 0;
  uint32_t unwritten_position = HistorySize;
  DecodeTally tally{s.input_buffer, block_offset, unwritten_position, 0};
  const uint32_t symbol = DecodeItemsForMode<InputEnd::Read>(s, tally);
  WriteRest(s, unwritten_position);
  if (symbol == EndSymbol) {
    *stream_bytes = tally.stream_bytes;
    return EngineOk;
  }
  *stream_bytes = block_offset + s.input_count;
  return EngineAborted;
}

EngineResult ExpandStream(ReadCallback read_callback, WriteCallback write_callback, void* engine_area,
                          void* user_parameter) {
  uint64_t stream_bytes;
  return ExpandStream(read_callback, write_callback, engine_area, user_parameter, &stream_bytes);
}

// ---------------------------------------------------------------------------------------------
// ExpandBuffer

namespace {

// How far past the output position it starts at a fast step may write: the literals before a
// match, the longest match and the copy's overrun. The window is sized for the same bound.
constexpr size_t FlatStepReach = FastLiteralsBeforeMatchLimit + MaxMatchLength + MatchCopyOverrun;

// Decodes the items of a started stream into output; the input is all there is, so running out
// of it is the end (InputEnd::Fail). Sets output_bytes and returns the ending symbol, or
// SuspendSymbol when the next item did not fit.
template <uint32_t Mode>
uint32_t DecodeFlatItems(ExpanderState& s, BitReader& r, uint8_t* output, size_t capacity, size_t& output_bytes) {
  uint8_t* out = output;
  uint8_t* const end = output + capacity;
  // A fast step that starts below here ends within the output.
  uint8_t* const limit = capacity > FlatStepReach ? end - FlatStepReach + 1 : output;
  // Below here a distance may reach before the first byte; the fast loop tests for it only there.
  uint8_t* const near_start_end = capacity > HistorySize ? output + HistorySize : end;
  uint8_t* const near_start_limit = near_start_end < limit ? near_start_end : limit;
  uint32_t symbol = 0;
  for (;;) {
    if (out < limit) {
      const bool near_start = out < near_start_end;
      symbol = near_start ? DecodeFastRunFor<Mode, Output::FlatNearStart>(s, r, out, near_start_limit, output)
                          : DecodeFastRunFor<Mode, Output::Flat>(s, r, out, limit, output);
      if (symbol == EndSymbol) break;
      if (near_start && out >= near_start_end && out < limit) continue;  // on without the test
    }
    uint32_t distance = 0;
    uint64_t block_offset = 0;  // the whole input is one block
    symbol = DecodeExactItem<Mode, InputEnd::Fail>(s, r, block_offset, &distance);
    if (symbol >= EndSymbol) break;
    if (symbol < LiteralSymbolCount) {
      if (out == end) {
        symbol = SuspendSymbol;
        break;
      }
      *out++ = static_cast<uint8_t>(symbol);
      continue;
    }
    const uint32_t length = symbol - (FirstLengthSymbol - MinMatchLength);
    if (length > static_cast<size_t>(end - out)) {
      symbol = SuspendSymbol;
      break;
    }
    CopyMatchInFlatOutput(output, out, length, distance);
    out += length;
  }
  output_bytes = static_cast<size_t>(out - output);
  return symbol;
}

}  // namespace

BufferExpansion ExpandBuffer(const void* input, size_t input_size, void* output, size_t output_capacity,
                             void* engine_area) {
  assert((input || input_size == 0) && (output || output_capacity == 0) && engine_area);
  const auto* in = static_cast<const uint8_t*>(input);
  BufferExpansion e{EngineOk, false, 0, 0};
  if (input_size < MinFirstRead) {
    e.stream_bytes = input_size;
    if (input_size < 4 || !IsEmptyStream(in)) e.result = EngineBadData;
    return e;
  }
  auto& s = *::new (engine_area) ExpanderState;
  if (const EngineResult header = StartStream(s, in); header != EngineOk) {
    e.result = header;
    return e;
  }
  BitReader r{s.bit_buffer, LookaheadBits, in + s.input_position, in + input_size};
  const uint32_t symbol = s.mode == ModeBinary
                              ? DecodeFlatItems<ModeBinary>(s, r, static_cast<uint8_t*>(output), output_capacity, e.output_bytes)
                              : DecodeFlatItems<ModeText>(s, r, static_cast<uint8_t*>(output), output_capacity, e.output_bytes);
  if (symbol == EndSymbol) {
    e.stream_bytes = StreamBytesAtEnd(r, in, 0);
  } else {
    e.result = EngineAborted;
    e.output_full = symbol == SuspendSymbol;
    e.stream_bytes = e.output_full ? 0 : input_size;
  }
  return e;
}

// ---------------------------------------------------------------------------------------------
// The push session

namespace {

// A piece at least this long, arriving when nothing is buffered, is decoded where it lies;
// shorter ones are gathered in input_buffer. Direct decoding goes a gigabyte at a time, so the
// positions stay 32-bit.
constexpr size_t DirectPieceBytes = 256;
constexpr size_t MaxDirectChunk = size_t{1} << 30;
// More than the unread bytes a suspended item can leave (FastInputMargin), so that staging this
// many always finishes the item and moves the reader into the piece.
constexpr size_t BridgeBytes = 64;
static_assert(BridgeBytes > FastInputMargin && DirectPieceBytes > BridgeBytes);

enum SessionPhase : uint32_t {
  PhaseHeader,  // gathering the first MinFirstRead bytes
  PhaseItems,
  PhaseEnded,   // the EndMarker was decoded
  PhaseFailed,  // header error
};

void WriteUnwritten(ExpandSession& session) {
  ExpanderState& s = session.expander;
  if (s.output_position == session.unwritten_position) return;
  WriteRest(s, session.unwritten_position);
  session.unwritten_position = s.output_position;
}

// Moves the unread bytes to the front of input_buffer to make room for more.
void CompactInput(ExpandSession& session) {
  ExpanderState& s = session.expander;
  const uint32_t unread = s.input_count - s.input_position;
  std::memmove(s.input_buffer, s.input_buffer + s.input_position, unread);
  session.block_offset += s.input_position;
  s.input_position = 0;
  s.input_count = unread;
}

void EndSession(ExpandSession& session, uint64_t stream_bytes) {
  session.phase = PhaseEnded;
  session.result = EngineOk;
  session.stream_bytes = stream_bytes;
}

}  // namespace

void BeginExpandSession(ExpandSession* session, WriteCallback write_callback, void* user_parameter) {
  assert(session && write_callback);
  ExpanderState& s = session->expander;
  s.read_callback = nullptr;
  s.write_callback = write_callback;
  s.user_parameter = user_parameter;
  s.input_position = 0;
  s.input_count = 0;
  ClearHistory(s);
  session->block_offset = 0;
  session->fed_bytes = 0;
  session->stream_bytes = 0;
  session->unwritten_position = HistorySize;
  session->phase = PhaseHeader;
  session->result = EngineOk;
}

ExpandSessionStatus FeedExpandSession(ExpandSession* session, const void* input, size_t input_bytes,
                                      size_t* used_bytes) {
  assert(session && used_bytes && (input || input_bytes == 0));
  ExpanderState& s = session->expander;
  const auto* in = static_cast<const uint8_t*>(input);
  const uint64_t piece_offset = session->fed_bytes;
  size_t left = input_bytes;
  *used_bytes = 0;

  while (session->phase == PhaseHeader || session->phase == PhaseItems) {
    // Header phase: input_position stays 0 and bytes gather at the front.
    if (session->phase == PhaseItems) CompactInput(*session);
    if (session->phase == PhaseItems && s.input_count == 0 && left >= DirectPieceBytes) {
      // Nothing is buffered: decode straight from the caller's bytes, then keep the few bytes
      // of the item that did not fit for the next piece.
      const auto chunk = static_cast<uint32_t>(left < MaxDirectChunk ? left : MaxDirectChunk);
      s.input_position = 0;
      s.input_count = chunk;
      session->block_offset = session->fed_bytes;
      DecodeTally tally{in, session->block_offset, session->unwritten_position, 0};
      const uint32_t symbol = DecodeItemsForMode<InputEnd::Suspend>(s, tally);
      in += chunk;
      left -= chunk;
      session->fed_bytes += chunk;
      if (symbol == EndSymbol) {
        EndSession(*session, tally.stream_bytes);
        break;
      }
      assert(symbol == SuspendSymbol);
      const uint32_t rest = chunk - s.input_position;
      std::memcpy(s.input_buffer, in - rest, rest);
      session->block_offset += s.input_position;
      s.input_position = 0;
      s.input_count = rest;
      continue;
    }
    // With bytes of an unfinished item buffered and a long piece behind them, stage only enough
    // of the piece to finish that item; the rest is then decoded in place.
    const bool bridging = session->phase == PhaseItems && s.input_count != 0 && left >= DirectPieceBytes;
    const size_t room = bridging ? BridgeBytes : InputBlockSize - s.input_count;
    const size_t take = left < room ? left : room;
    if (take != 0) std::memcpy(s.input_buffer + s.input_count, in, take);
    in += take;
    left -= take;
    s.input_count += static_cast<uint32_t>(take);
    session->fed_bytes += take;

    if (session->phase == PhaseHeader) {
      if (s.input_count < MinFirstRead) {
        // The empty input's stream is complete whatever follows it.
        if (s.input_count == 4 && IsEmptyStream(s.input_buffer)) EndSession(*session, 4);
        break;  // all taken (at most 4 bytes): wait for more
      }
      if (const EngineResult header = StartStream(s, s.input_buffer); header != EngineOk) {
        session->phase = PhaseFailed;
        session->result = header;
        break;
      }
      session->phase = PhaseItems;
    }

    DecodeTally tally{s.input_buffer, session->block_offset, session->unwritten_position, 0};
    const uint32_t symbol = DecodeItemsForMode<InputEnd::Suspend>(s, tally);
    if (symbol == EndSymbol) {
      EndSession(*session, tally.stream_bytes);
      break;
    }
    assert(symbol == SuspendSymbol);
    if (bridging) {
      // Hand back the staged bytes not yet loaded: they are still in the piece.
      const uint32_t rest = s.input_count - s.input_position;
      assert(rest <= take);
      in -= rest;
      left += rest;
      session->fed_bytes -= rest;
      s.input_count = s.input_position;
    }
    if (left == 0) break;
  }

  WriteUnwritten(*session);
  switch (session->phase) {
    case PhaseEnded:
      // The stream ended within this piece: the bytes after it are not the session's.
      *used_bytes = session->stream_bytes > piece_offset ? static_cast<size_t>(session->stream_bytes - piece_offset) : 0;
      return ExpandStreamEnded;
    case PhaseFailed:
      // Not a stream: the piece that showed it is taken whole, as any piece before the end is;
      // later pieces are not taken at all.
      *used_bytes = piece_offset < session->fed_bytes ? input_bytes : 0;
      return ExpandFailed;
    default:
      *used_bytes = input_bytes;
      return ExpandNeedsInput;
  }
}

EngineResult FinishExpandSession(ExpandSession* session, uint64_t* stream_bytes) {
  assert(session);
  ExpanderState& s = session->expander;
  if (session->phase == PhaseHeader) {
    // At most 4 bytes, and not the empty input's stream (that one ended when it was fed).
    session->phase = PhaseFailed;
    session->result = EngineBadData;
    session->stream_bytes = s.input_count;
  } else if (session->phase == PhaseItems) {
    DecodeTally tally{s.input_buffer, session->block_offset, session->unwritten_position, 0};
    const uint32_t symbol = DecodeItemsForMode<InputEnd::Fail>(s, tally);
    WriteUnwritten(*session);
    if (symbol == EndSymbol) {
      EndSession(*session, tally.stream_bytes);
    } else {
      session->phase = PhaseFailed;
      session->result = EngineAborted;
      session->stream_bytes = session->fed_bytes;
    }
  }
  if (stream_bytes) *stream_bytes = session->stream_bytes;  // stays 0 after a header error
  return session->result;
}

}  // namespace zel
