// expander.h: ExpandStream, which turns one compressed stream into its bytes, beside its state.
//
// The expander pulls the stream through a ReadCallback in blocks of InputBlockSize bytes, decodes
// its prefix codes with table lookups (most of a match in one lookup of the next 13 bits, away
// from the block's end), and collects the output in a window whose first HistorySize bytes hold
// the history that matches copy from. Each time another 4096 new bytes are complete it hands
// them to the WriteCallback; when the window is full it moves its last 4096 down to become the
// history, so a match copy never wraps. The push session (expand_session.h) drives the same
// decoder with input the caller hands over piece by piece, and ExpandBuffer runs it from a
// caller's buffer straight into another, whose own bytes are the history: no window, no copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_io.h"
#include "stream_format.h"

namespace zel {

inline constexpr uint32_t InputBlockSize = 2048;  // the count asked of every ReadCallback call
inline constexpr uint32_t HistorySize = 4096;     // new output starts here; every full write is this long
// Writes end at the multiples of HistorySize in the window; the window moves its last HistorySize
// bytes down only when the output reaches MoveThreshold, once every WindowWrites writes.
inline constexpr uint32_t WindowWrites = 2;
inline constexpr uint32_t MoveThreshold = HistorySize + WindowWrites * HistorySize;
// The fast loop tests the window once per step of a few items: a step starts below the next
// write's end and adds at most this many literals and then a match of MaxMatchLength bytes.
inline constexpr uint32_t FastLiteralsBeforeMatchLimit = 2;
inline constexpr uint32_t ExpanderWindowSize = MoveThreshold - 1 + FastLiteralsBeforeMatchLimit + MaxMatchLength;
// Match copies move whole 8- and 16-byte words and may write this many bytes past the match's
// end; the window reserves them so the overrun lands in the window's own spare bytes, never in a
// byte that has been or is about to be handed to the WriteCallback.
inline constexpr uint32_t MatchCopyOverrun = 48;
// A stream of fewer bytes than this cannot hold a header, an item and the look-ahead byte; the
// only shorter stream that is valid is the empty input's header + EndMarker (4 bytes).
inline constexpr uint32_t MinFirstRead = 5;

static_assert(HistorySize == MaxDictionarySize, "history must cover the largest dictionary");
static_assert(ExpanderWindowSize == 12807);
static_assert(FastLiteralsBeforeMatchLimit + MaxMatchLength < HistorySize, "a step never passes two write ends");

// The state ExpandStream lays over the start of the EngineArea. Between decoding steps the bit
// reader fields hold: bit_buffer's low 8 bits are the next 8 stream bits (bit 0 first) and
// bit_count more valid bits (0 to 7) stand above them, all higher bits 0; input_position is the
// next byte of input_buffer to load and input_count the bytes the block holds. Inside the decoding
// loop these live in locals that may hold more bits (see expander.cpp).
struct ExpanderState {
  uint32_t mode;             // CompressionMode, StreamHeader byte 0
  uint32_t output_position;  // window index of the next output byte
  uint32_t dictionary_bits;  // StreamHeader byte 1
  uint32_t dictionary_mask;  // 2^dictionary_bits - 1
  uint32_t bit_buffer;
  uint32_t bit_count;
  uint32_t input_position;
  uint32_t input_count;
  void* user_parameter;
  ReadCallback read_callback;
  WriteCallback write_callback;
  uint8_t window[ExpanderWindowSize + MatchCopyOverrun];  // [0, 4096) history, output from 4096
  uint8_t input_buffer[InputBlockSize];
  uint8_t distance_lookup[256];     // next 8 bits -> DistancePrefix
  uint8_t length_lookup[256];       // next 8 bits -> LengthSlot
  uint8_t text_lookup[256];         // next 8 bits -> literal of at most 8 bits, or LookFurther
  uint8_t text_lookup_after4[256];  // 8 bits after the first 4 of a long code -> literal
  uint8_t text_lookup_after6[128];  // 7 bits after the first 6 of a long code -> literal
  uint8_t text_lookup_after8[256];  // 8 bits after 8 zero bits -> literal
  uint8_t text_bit_lengths[256];    // bits still to drop after the lookup that found the literal
  uint8_t distance_bit_lengths[DistancePrefixCount];
  uint8_t length_bit_lengths[LengthSlotCount];
  uint8_t length_extra_bits[LengthSlotCount];
  uint16_t length_base[LengthSlotCount];
  // Built from the lookups above so that one load per code gives everything the next step
  // needs, instead of a lookup and then a second load that depends on it:
  // next 8 bits -> bits to drop | extra bits still to read << 8 | distance low bits << 12 |
  // ItemSymbol so far << 16; slots whose code and extra bits fit in 8 bits are done in one step
  uint32_t length_steps[256];
  uint16_t distance_steps[256];  // next 8 bits -> DistancePrefix | its code bits << 8
  uint16_t text_steps[256];      // next 8 bits -> text_lookup entry | its literal's bits << 8 (ModeText)
};

static_assert(sizeof(ExpanderState) <= EngineAreaSize);
static_assert(alignof(ExpanderState) <= EngineAreaAlignment);

// Expands one stream. Reads go through read_callback, each asking for InputBlockSize bytes (while
// the first 5 bytes are being gathered: for the rest of the block); a call returning 0 means the
// input has ended and read_callback is not called again. Output goes to write_callback in pieces
// of 4096 bytes as the window fills and one final piece of 0 to 4095 bytes, made on EngineOk and
// EngineAborted alike. engine_area: EngineAreaSize bytes aligned to EngineAreaAlignment; its
// content on entry does not matter and never shows in the output. Results:
//   EngineOk                     the EndMarker was decoded (the input may end right behind it);
//   EngineInvalidDictionarySize  header byte 1 is not 4, 5 or 6 (tested first), no write;
//   EngineInvalidMode            header byte 0 is not 0 or 1, no write;
//   EngineBadData                the input ended within 4 bytes and they are not a valid header
//                                followed by the EndMarker (01 FF), no write;
//   EngineAborted                the input ended before the EndMarker.
// A damaged stream decodes into some items until an EndMarker appears or the input ends. A
// distance that reaches before the stream's first byte copies bytes of value 0: the history is
// cleared at every call, so no byte of an earlier call can show through.
EngineResult ExpandStream(ReadCallback read_callback, WriteCallback write_callback, void* engine_area,
                          void* user_parameter);

// The same expansion with the same callback calls, for streams embedded in other data: also
// stores in *stream_bytes (which must not be null) how many input bytes the stream occupied.
// On EngineOk that is the stream's own length, from its first byte up to and including the byte
// that holds the EndMarker's last bit; the input bytes behind it (read ahead, up to a block, and
// never decoded) belong to whatever follows. On EngineAborted and EngineBadData it is every byte
// delivered, since the stream would have gone on; on a header error it is 0.
EngineResult ExpandStream(ReadCallback read_callback, WriteCallback write_callback, void* engine_area,
                          void* user_parameter, uint64_t* stream_bytes);

// What ExpandBuffer did.
struct BufferExpansion {
  EngineResult result;   // as ExpandStream's; EngineAborted also when output_full
  bool output_full;      // the stream has more bytes than the output holds; the first
                         // output_bytes are there, and a larger output can take the stream again
  size_t output_bytes;   // bytes placed at the start of output
  uint64_t stream_bytes; // as ExpandStream's; 0 when output_full
};

// The same expansion from one buffer into another, the stream's bytes at the start of input and
// its output into output, with no callbacks and no copy: the output is its own history. It gives
// the result, the bytes and the stream length that ExpandStream gives for the same input, unless
// the output is too small. Bytes of output past output_bytes may have been overwritten; none
// past output_capacity is touched. input and output must not overlap. engine_area as for
// ExpandStream (only its tables are used).
BufferExpansion ExpandBuffer(const void* input, size_t input_size, void* output, size_t output_capacity,
                             void* engine_area);

}  // namespace zel
