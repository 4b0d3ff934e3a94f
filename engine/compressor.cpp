// compressor.cpp: the block loop, the parse with its lazy rule, and the bit writer behind CompressStream.
#include "compressor.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "match_finder.h"

namespace zel {
namespace {

// Lengths from this on are taken at once, without looking at the next position.
constexpr uint32_t LazyLimit = 8;
// A length-2 match can only be sent with distance - 1 below this (2 distance low bits).
constexpr uint32_t ShortMatchDistanceLimit = MaxShortMatchDistance;
// A match one longer at the next position is not worth a literal when the current one is this
// close (distance - 1 at most 128): its distance costs fewer bits.
constexpr uint32_t LazyNearDistance = 128;

// The bit writer, loaded into locals for one block and stored back once.
//
// count:        complete bytes in out_buffer, 0..2047 between fields.
// pending:      the bits not yet stored, the earliest in bit 0.
// pending_bits: how many, 0..7 between fields.
// Every field goes out at once. Away from the buffer's end it stores four bytes whatever their
// count (the bits above pending_bits are zero) and keeps the partial byte, so no branch depends
// on how many bits the codes added up to, and the bits fit one 32-bit register (7 + 16). Near
// the end its complete bytes go one at a time, and the 2048th complete byte hands the buffer to
// the WriteCallback at once, so every flush is exactly 2048 bytes and comes within the field
// that completed it, as the callback calls must.
struct BitWriter {
  CompressorState& state;
  uint32_t count;
  uint32_t pending;
  uint32_t pending_bits;

  explicit BitWriter(CompressorState& s)
      : state(s), count(s.out_count), pending(s.out_buffer[s.out_count] & ((1u << s.out_bit_count) - 1)),
        pending_bits(s.out_bit_count) {}

  // Appends the n low bits of value (n <= 16; no bit of value at or above n is set).
  void Put(uint32_t n, uint32_t value) {
    assert(n <= MaxItemCodeBits && (value >> n) == 0 && pending_bits < 8);
    pending |= value << pending_bits;
    pending_bits += n;
    if (count + 4 <= OutputFlushSize) [[likely]] {
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(state.out_buffer + count, &pending, sizeof(pending));
      } else {
        for (uint32_t j = 0; j < 4; ++j) state.out_buffer[count + j] = static_cast<uint8_t>(pending >> (8 * j));
      }
      const uint32_t complete = pending_bits / 8;  // at most 2
      count += complete;
      pending >>= 8 * complete;
      pending_bits %= 8;
    } else {
      PutBytes();
    }
  }

  // Stores the complete bytes of pending one by one, flushing at the 2048th.
  void PutBytes() {
    while (pending_bits >= 8) {
      state.out_buffer[count++] = static_cast<uint8_t>(pending);
      pending >>= 8;
      pending_bits -= 8;
      if (count == OutputFlushSize) Flush();
    }
  }

  void Flush() {
    uint32_t flush_bytes = OutputFlushSize;
    state.write_callback(state.out_buffer, &flush_bytes, state.user_parameter);
    count = 0;
  }

  // Back into the state's form: out_count complete bytes, then the partial byte.
  void Store() {
    PutBytes();
    state.out_count = count;
    state.out_bit_count = pending_bits;
    state.out_buffer[count] = static_cast<uint8_t>(pending);
  }
};

inline void PutLiteral(BitWriter& out, const CompressorState& state, uint32_t byte) {
  out.Put(state.item_code_bits[byte], state.item_codes[byte]);
}

inline void PutMatch(BitWriter& out, const CompressorState& state, uint32_t length, uint32_t distance_minus_one) {
  const uint32_t symbol = LengthSymbolOf(length);
  out.Put(state.item_code_bits[symbol], state.item_codes[symbol]);
  const uint32_t low_bits = length == MinMatchLength ? ShortMatchLowBits : state.dictionary_bits;
  const uint32_t prefix = distance_minus_one >> low_bits;
  assert(prefix < DistancePrefixCount);
  out.Put(state.distance_code_bits[prefix], state.distance_codes[prefix]);
  out.Put(low_bits, distance_minus_one & ((1u << low_bits) - 1));
}

// What a parse saw: how many positions it searched afresh, and how many of those had no match of
// 3 bytes or more.
struct ParseCounts {
  uint32_t searches = 0;
  uint32_t short_results = 0;
};

// Parses window positions p .. parse_end - 1 into items, searching an index of the given
// grouping. A match may run past parse_end in a block that is not final; the position where it
// ends is returned.
template <PairGrouping grouping>
uint32_t ParseBlock(CompressorState& state, uint32_t p, uint32_t parse_end, bool final_block, ParseCounts& counts) {
  BitWriter out(state);
  const uint8_t* window = state.window;
  while (p < parse_end) {
    uint32_t n = FindLongestMatchBy<grouping>(state, p);
    ++counts.searches;
    counts.short_results += n < 3;
    // Decide between a literal at p and a match of n; the lazy look may move p on by literals.
    for (;;) {
      if (n == 0 || (n == MinMatchLength && state.distance_minus_one >= ShortMatchDistanceLimit)) {
        PutLiteral(out, state, window[p]);
        p += 1;
        break;
      }
      if (final_block && p + n > parse_end) {
        n = parse_end - p;
        if (n < MinMatchLength || (n == MinMatchLength && state.distance_minus_one >= ShortMatchDistanceLimit)) {
          PutLiteral(out, state, window[p]);
          p += 1;
        } else {
          PutMatch(out, state, n, state.distance_minus_one);
          p += n;
        }
        break;
      }
      if (n >= LazyLimit || p + 1 >= parse_end) {
        PutMatch(out, state, n, state.distance_minus_one);
        p += n;
        break;
      }
      const uint32_t current_length = n;
      const uint32_t current_distance = state.distance_minus_one;
      const uint32_t next_length = FindLongerMatchBy<grouping>(state, p + 1, current_length);
      if (next_length <= current_length ||
          (next_length == current_length + 1 && current_distance <= LazyNearDistance)) {
        state.distance_minus_one = current_distance;
        PutMatch(out, state, current_length, current_distance);
        p += current_length;
        break;
      }
      // The next position matches enough longer: a literal here, then decide again there
      // (next_length >= 3, so only the end-of-input cut, the length limit and the lazy look apply).
      PutLiteral(out, state, window[p]);
      p += 1;
      n = next_length;
    }
  }
  out.Store();
  return p;
}

}  // namespace

EngineResult BeginCompression(CompressorState& state, ReadCallback read_callback, WriteCallback write_callback,
                              void* user_parameter, uint32_t mode, uint32_t dictionary_size, BlockCursor& cursor) {
  state.read_callback = read_callback;
  state.write_callback = write_callback;
  state.user_parameter = user_parameter;
  state.mode = mode;
  state.dictionary_size = dictionary_size;
  if (const EngineResult result = CheckCompressionParameters(mode, dictionary_size); result != EngineOk) return result;
  const uint32_t bits = DictionaryBitsForSize(dictionary_size);
  state.dictionary_bits = bits;
  state.dictionary_mask = DictionaryMaskOf(bits);
  BuildItemCodeTable(mode, state.item_code_bits, state.item_codes);
  for (uint32_t prefix = 0; prefix < DistancePrefixCount; ++prefix) {
    state.distance_code_bits[prefix] = DistanceCodeTable[prefix].bits;
    state.distance_codes[prefix] = DistanceCodeTable[prefix].code;
  }

  std::memset(state.out_buffer, 0, sizeof(state.out_buffer));
  state.out_buffer[0] = static_cast<uint8_t>(mode);
  state.out_buffer[1] = static_cast<uint8_t>(bits);
  state.out_count = StreamHeaderSize;
  state.out_bit_count = 0;
  state.next_fast_layout = GroupByTripleHash;
  cursor.position = dictionary_size + LookaheadSize;
  cursor.block_number = 0;
  return EngineOk;
}

void CompressBlock(CompressorState& state, BlockCursor& cursor, uint32_t block_bytes, bool final_block) {
  assert(block_bytes <= BlockSize && (final_block || block_bytes == BlockSize));
  const uint32_t d = state.dictionary_size;
  if (final_block && block_bytes == 0 && cursor.block_number == 0) return;  // empty input

  // A block that is not final keeps its last 516 bytes for the next one, so that every
  // comparison stays inside the bytes read so far.
  const uint32_t parse_end = final_block ? d + LookaheadSize + block_bytes : d + block_bytes;
  uint32_t p = cursor.position;
  const bool first_of_call = cursor.block_number == 0;

  // The index always reaches parse_end itself, the position a lazy look may search last.
  // The first block has no dictionary. With a 4096-byte dictionary the second block's lowest
  // 516 window bytes were never input (the first block started at index 4612), so its index
  // starts 3580 before p instead of 4096; from the third block on it starts D before p.
  uint32_t index_first;
  switch (cursor.block_number) {
    case 0:
      index_first = p;
      cursor.block_number = d == MaxDictionarySize ? 1 : 2;
      break;
    case 1:
      index_first = p - d + LookaheadSize;
      cursor.block_number = 2;
      break;
    default:
      index_first = p - d;
      break;
  }

  // A comparison reads at most 516 bytes from a position below parse_end. Only when that can
  // reach past the window (a last block ending beyond index 8192) does the position list's
  // layout show in the result; then it must be the PairHash layout (match_finder.h).
  //
  // Otherwise the layout is free, and the fastest one depends on the data. Grouping by three
  // bytes steps over most candidates where pairs repeat a lot (binary files, small alphabets,
  // text), but each search without a 3-byte match must then look for a length-2 one apart; where
  // nearly every search ends so (random-like data) grouping by pairs is cheaper. The block before
  // tells which case the input is in.
  //
  // One byte of the list shows even before that. The index hashes the pair at parse_end, and a
  // last block of 4095 bytes with D = 4096 ends at 8707, so that pair ends in the list's first
  // byte: the low byte of the first entry that the block before (or, in a call's first block,
  // an earlier call) left, which in the reference layout is the first position of the least
  // PairHash. The fast layouts leave other bytes there, so that byte is put back as the
  // reference layout would have left it: here from the block before, whose positions below 4096
  // the window move dropped (they were summed up before it), and after a last block built in a
  // fast layout, for the next call.
  ParseCounts counts;
  if (parse_end - 1 + (LookaheadSize - 1) >= WindowSize) {
    if (parse_end + 1 == WindowSize && !first_of_call) {
      const LeastPair kept = FindLeastPair(state.window, std::max(state.index_first, BlockSize) - BlockSize, d + 1);
      state.window[WindowSize] = static_cast<uint8_t>(
          state.dropped_least_hash <= kept.hash ? state.dropped_least_low_byte : kept.position);
    }
    BuildPairIndexBy<GroupByPairHash>(state, index_first, parse_end + 1);
    p = ParseBlock<GroupByPairHash>(state, p, parse_end, final_block, counts);
  } else {
    if (state.next_fast_layout == GroupByMixedPair) {
      BuildPairIndexBy<GroupByMixedPair>(state, index_first, parse_end + 1);
      p = ParseBlock<GroupByMixedPair>(state, p, parse_end, final_block, counts);
    } else {
      BuildPairIndexBy<GroupByTripleHash>(state, index_first, parse_end + 1);
      p = ParseBlock<GroupByTripleHash>(state, p, parse_end, final_block, counts);
    }
    if (final_block)
      state.window[WindowSize] = static_cast<uint8_t>(FindLeastPair(state.window, index_first, parse_end + 1).position);
  }
  state.next_fast_layout =
      uint64_t{counts.short_results} * 8 > uint64_t{counts.searches} * 7 ? GroupByMixedPair : GroupByTripleHash;

  if (!final_block) {
    // Only a last block with D = 4096 can need the list's first byte (above).
    if (d == MaxDictionarySize) {
      const LeastPair dropped = FindLeastPair(state.window, index_first, std::max(index_first, BlockSize));
      state.dropped_least_hash = dropped.hash;
      state.dropped_least_low_byte = static_cast<uint8_t>(dropped.position);
    }
    // The last D + 516 bytes become the next block's dictionary and tail. With D = 4096 the
    // ranges overlap; memmove keeps the bytes.
    std::memmove(state.window, state.window + BlockSize, d + LookaheadSize);
    p -= BlockSize;
  }
  cursor.position = p;
}

void FinishCompression(CompressorState& state) {
  BitWriter out(state);
  out.Put(EndMarkerCode.bits, EndMarkerCode.code);
  out.Store();
  if (state.out_bit_count != 0) ++state.out_count;  // the partial byte, its high bits zero
  uint32_t final_bytes = state.out_count;
  state.write_callback(state.out_buffer, &final_bytes, state.user_parameter);
}

EngineResult CompressStream(ReadCallback read_callback, WriteCallback write_callback, void* engine_area,
                            void* user_parameter, const uint32_t* mode, const uint32_t* dictionary_size) {
  CompressorState& state = *static_cast<CompressorState*>(engine_area);
  BlockCursor cursor;
  const EngineResult begun =
      BeginCompression(state, read_callback, write_callback, user_parameter, *mode, *dictionary_size, cursor);
  if (begun != EngineOk) return begun;

  for (;;) {
    // Fill the block: ask for the rest of it until it is full or a read returns 0.
    uint32_t block_bytes = 0;
    bool ended = false;
    do {
      uint32_t requested = BlockSize - block_bytes;
      const uint32_t delivered = state.read_callback(BlockInput(state, block_bytes), &requested, state.user_parameter);
      if (delivered == 0) {
        ended = true;
      } else {
        // A callback that claims more than it was asked for is taken at the request: nothing
        // beyond the block was asked for, so nothing beyond it is counted as input.
        block_bytes += delivered < BlockSize - block_bytes ? delivered : BlockSize - block_bytes;
      }
    } while (block_bytes < BlockSize && !ended);

    CompressBlock(state, cursor, block_bytes, ended);
    if (ended) break;
  }
  FinishCompression(state);
  return EngineOk;
}

}  // namespace zel
