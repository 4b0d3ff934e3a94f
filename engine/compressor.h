// compressor.h: CompressStream, which writes the stream of everything a ReadCallback delivers, beside its state.
//
// The compressor reads its input in blocks of 4096 bytes into a sliding window, indexes each
// block's positions by their first two or three bytes (match_finder.h), parses the block into literals
// and matches with a one-step lazy rule, and writes the items through a bit writer into a
// 2048-byte output buffer that goes to the WriteCallback each time it fills. Its choices are
// fixed to the bit: the same input, parameters and prior contents of the work area give the
// same stream and the same callback calls.
//
// Where the output can depend on earlier calls: the window is never cleared, and in the last
// block the match finder compares bytes past the end of the input as they stand (the previous
// block's bytes, or whatever the work area held before the call, and past the window's end the
// first entries of the position list). Lengths are cut at the end of input, so those bytes only
// choose between candidates that agree equally far up to it; the stream always expands to the
// input. A compress call writes only bytes it reads back itself, so two compress calls with the
// same input and parameters on one area, with nothing else run there in between, give the same
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_io.h"
#include "stream_format.h"

namespace zel {

// Input arrives in blocks of this many bytes; a block is the unit of indexing and parsing.
inline constexpr uint32_t BlockSize = 4096;
// The longest match the compressor emits and how far ahead of a position it ever compares. The
// parse of a block that is not the last stops this many bytes before the block's end, so a
// comparison never runs past the bytes read so far; those bytes are parsed with the next block.
inline constexpr uint32_t LookaheadSize = 516;
// Output leaves in writes of exactly this many bytes, and one final write of 0 to this many.
inline constexpr uint32_t OutputFlushSize = 2048;
// The window: dictionary (up to 4096), the previous block's unparsed tail (516), the block (4096).
inline constexpr uint32_t WindowSize = MaxDictionarySize + LookaheadSize + BlockSize;
// One position-list entry per window index, each two bytes, stored right after the window.
inline constexpr uint32_t PairPositionsOffset = WindowSize;
inline constexpr uint32_t WindowBufferSize = WindowSize + 2 * WindowSize;
// PairHash = 4 * first byte + 5 * second byte is at most 2295; the table is rounded up.
inline constexpr uint32_t PairHashCount = 2304;
inline constexpr uint32_t SkipTableSize = 518;
// The byte being filled when a flush falls inside a field, and one spare.
inline constexpr uint32_t OutBufferSize = OutputFlushSize + 2;
// The fast index's chain of recent pairs (match_finder.h) covers the positions a length-2 match
// can reach, and hashes their pairs into this many buckets.
inline constexpr uint32_t RecentPairSpan = MaxShortMatchDistance;
inline constexpr uint32_t RecentPairBuckets = 256;

static_assert(WindowSize == 8708);
static_assert(4 * 255 + 5 * 255 < PairHashCount);
static_assert(WindowSize < 65536, "positions are stored in 16 bits");

// The compressor's whole state, laid over the caller's work area for the length of one call.
// Between blocks the output buffer holds out_count complete bytes and, at index out_count, the
// out_bit_count low bits of the byte being filled.
struct CompressorState {
  uint32_t distance_minus_one;  // of the match FindLongestMatch accepted last
  uint32_t out_count;
  uint32_t out_bit_count;  // 0..7
  uint32_t dictionary_bits;
  uint32_t dictionary_mask;
  uint32_t mode;
  uint32_t dictionary_size;  // D: 1024, 2048 or 4096
  uint8_t distance_code_bits[DistancePrefixCount];
  uint8_t distance_codes[DistancePrefixCount];
  uint8_t item_code_bits[ItemSymbolCount];
  uint16_t item_codes[ItemSymbolCount];
  void* user_parameter;
  ReadCallback read_callback;
  WriteCallback write_callback;
  int16_t skip_table[SkipTableSize];    // match finder: border table of the string searched
  uint16_t pair_heads[PairHashCount];   // match finder: each group's first live entry
  uint8_t out_buffer[OutBufferSize];
  // The window (WindowSize bytes), then the match finder's position list: 16-bit entries stored
  // low byte first from PairPositionsOffset on. One array on purpose: a comparison near the end
  // of the last block may run past the window's end and reads the list's bytes as they stand.
  uint8_t window[WindowBufferSize];
  // The fast index's chain of the pairs at the last RecentPairSpan positions, on targets
  // without 16-byte vector compares (match_finder.cpp): the newest position of each bucket, how
  // far back each position's predecessor in its bucket lies (0: none within the span), and the
  // first position not yet chained.
  uint16_t recent_pair_heads[RecentPairBuckets];
  uint8_t recent_pair_back[RecentPairSpan];
  uint32_t recent_pair_filled;
  // The first position of the current index: no position below it is a candidate.
  uint32_t index_first;
  // Which fast layout the next block's index takes (a PairGrouping), chosen from how the block
  // before fared (compressor.cpp).
  uint32_t next_fast_layout;
  // The least PairHash, and the low byte of its first position, among the positions of the last
  // index that the window move dropped (compressor.cpp: the list's first byte).
  uint32_t dropped_least_hash;
  uint32_t dropped_least_low_byte;
  // Where the search of the next position starts, read ahead by the search before it: that
  // position (0: none read, as after every index build), its group and the group's cursor.
  uint32_t ahead_position;
  uint32_t ahead_group;
  uint32_t ahead_cursor;
};

static_assert(sizeof(CompressorState) <= EngineAreaSize);
static_assert(alignof(CompressorState) <= EngineAreaAlignment);

// Compresses all input that read_callback delivers (requests of at most 4096 bytes, placed
// straight into the window) into one stream, handed to write_callback in pieces of 2048 bytes
// and one final piece of 0 to 2048 bytes. *mode is 0 or 1, *dictionary_size 1024, 2048 or 4096;
// a wrong value returns EngineInvalidDictionarySize (tested first) or EngineInvalidMode before
// any callback call.
//
// Reads: for each block, requests of 4096 - (bytes of the block so far) until the block holds
// 4096 bytes or a read returns 0, which ends the input (no read follows it). A result above the
// request is taken as the request. engine_area: EngineAreaSize bytes, EngineAreaAlignment-
// aligned, used for nothing else during the call.
EngineResult CompressStream(ReadCallback read_callback, WriteCallback write_callback, void* engine_area,
                            void* user_parameter, const uint32_t* mode, const uint32_t* dictionary_size);

// The test CompressStream and the session start with: EngineInvalidDictionarySize (tested
// first) or EngineInvalidMode for a wrong value, else EngineOk. For a caller that must refuse
// the parameters before it touches anything of its own.
inline EngineResult CheckCompressionParameters(uint32_t mode, uint32_t dictionary_size) {
  if (DictionaryBitsForSize(dictionary_size) == 0) return EngineInvalidDictionarySize;
  if (mode != ModeBinary && mode != ModeText) return EngineInvalidMode;
  return EngineOk;
}

// The pieces CompressStream is made of, shared with the push session (compress_session.h).
// Callers outside the engine use CompressStream or the session.

// Where the block loop stands between blocks: the parse position (a window index; it may lie up
// to 515 bytes into the next block after a match that ran past the block's parse end) and the
// block number, which chooses where the next block's pair index starts (0, then 1 only with a
// 4096-byte dictionary, then 2 for good).
struct BlockCursor {
  uint32_t position;
  uint32_t block_number;
};

// Checks the parameters (dictionary size first), fills the state's tables and callbacks,
// places the StreamHeader and returns the cursor for the first block. Returns an error without
// touching anything but the state's callback, parameter and dictionary fields.
EngineResult BeginCompression(CompressorState& state, ReadCallback read_callback, WriteCallback write_callback,
                              void* user_parameter, uint32_t mode, uint32_t dictionary_size, BlockCursor& cursor);

// Index of the window where the current block's bytes go: block_bytes bytes already there.
inline uint8_t* BlockInput(CompressorState& state, uint32_t block_bytes) {
  return state.window + state.dictionary_size + LookaheadSize + block_bytes;
}

// Indexes and parses one block of block_bytes new bytes (placed at BlockInput(state, 0)).
// A block that is not final must be full (4096 bytes); after it the window moves down by one
// block. A final block parses to the end of input; a first block that is final and empty
// parses nothing. Output goes out through the WriteCallback as the buffer fills.
void CompressBlock(CompressorState& state, BlockCursor& cursor, uint32_t block_bytes, bool final_block);

// Writes the EndMarker and hands the rest of the output buffer (0 to 2048 bytes) to the
// WriteCallback, in one call even when it is empty.
void FinishCompression(CompressorState& state);

}  // namespace zel
