// expand_session.h: the push expander: feed a compressed stream in pieces, get its bytes as they decode.
//
// ExpandStream pulls its input and returns when the stream is done; an event loop, a socket or a
// decoder that must stop until the next packet arrives wants the opposite. An ExpandSession is a
// plain record in caller memory (it fits an EngineArea) that keeps the decoder's state between
// calls: the caller hands over compressed bytes in pieces of any size, down to one byte, and the
// session decodes as far as they reach and passes the output to a WriteCallback before each call
// returns. It runs the very decoder ExpandStream runs, so the output, the result and the stream
// length are those ExpandStream gives for the same bytes, however they are cut.
//
//   ExpandSession session;                      // or placed in an EngineArea
//   BeginExpandSession(&session, Write, &sink);
//   while (more input && status == ExpandNeedsInput)
//     status = FeedExpandSession(&session, piece, piece_bytes, &used);   // bytes after the
//                                                                         // stream: piece + used
//   EngineResult result = FinishExpandSession(&session, &stream_bytes);
//
// Sessions share nothing: any number may be open at once, each in its own record, on any
// threads, as long as one record is used by one thread at a time. Nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_io.h"
#include "expander.h"

namespace zel {

enum ExpandSessionStatus : uint32_t {
  ExpandNeedsInput = 0,   // every byte was taken; the stream goes on (or the input may end here)
  ExpandStreamEnded = 1,  // the EndMarker was decoded: the result will be EngineOk
  ExpandFailed = 2,       // the header is bad (EngineInvalidDictionarySize or EngineInvalidMode); after
                          // FinishExpandSession also for EngineBadData and EngineAborted
};

// Fields are the session's own; read them only through the functions below.
struct ExpandSession {
  ExpanderState expander;
  uint64_t block_offset;        // stream offset of expander.input_buffer[0]
  uint64_t fed_bytes;           // bytes taken by FeedExpandSession so far
  uint64_t stream_bytes;        // the stream's length, once it has ended
  uint32_t unwritten_position;  // window index of the first decoded byte not yet written
  uint32_t phase;
  EngineResult result;
};

static_assert(sizeof(ExpandSession) <= EngineAreaSize);
static_assert(alignof(ExpandSession) <= EngineAreaAlignment);

// Starts a session in *session (any content; not null). write_callback (not null) receives the
// output, with user_parameter; every call has a count of at least 1 and is made on the thread
// that feeds or finishes the session, before that call returns. The write callback must not call
// Feed or Finish of the same session.
void BeginExpandSession(ExpandSession* session, WriteCallback write_callback, void* user_parameter);

// Hands input_bytes bytes at input (null only when input_bytes is 0) to the session, decodes as
// far as they reach and writes the output decoded so far. The session reads the piece only
// during the call (a long piece in place, a short one or the few bytes of an unfinished item
// copied into the session), so the caller may reuse the memory at once. *used_bytes (not null) receives how
// many of the bytes the session took: all of them for ExpandNeedsInput and ExpandFailed; for
// ExpandStreamEnded the bytes up to and including the one holding the EndMarker's last bit, so
// input + *used_bytes is the first byte after the stream. Once the stream has ended or failed
// (or the session was finished), further calls take nothing, write nothing and return
// ExpandStreamEnded if the result is EngineOk, else ExpandFailed.
ExpandSessionStatus FeedExpandSession(ExpandSession* session, const void* input, size_t input_bytes,
                                      size_t* used_bytes);

// Tells the session that the input has ended, decodes what is left, writes the rest of the
// output and returns the result ExpandStream gives for the bytes fed: EngineOk when the stream
// was complete, EngineAborted when it was cut short, EngineBadData for 0 to 4 bytes that are not
// a stream, or the header error. *stream_bytes (null allowed) receives the count ExpandStream's
// stream_bytes variant reports: the stream's length on EngineOk, every byte fed on EngineAborted
// and EngineBadData, 0 on a header error. Calling it again returns the same result.
EngineResult FinishExpandSession(ExpandSession* session, uint64_t* stream_bytes);

}  // namespace zel
