// compress_session.h: push compression: feed input pieces as they come, get exactly CompressStream's stream.
//
// CompressStream pulls its input through a ReadCallback until the callback says there is no
// more. A session turns that around for event loops, sockets and writers that produce data
// piece by piece: the caller pushes pieces of any size (0 bytes included) and says when the
// input ends. The compressor only needs input at block boundaries (it indexes and parses a block
// once it holds 4096 bytes, or at the end of input), so the session copies each piece into the
// window and compresses every block as soon as it is full.
//
// The output goes through a WriteCallback, as CompressStream's does: pieces of exactly 2048
// bytes while blocks are compressed (during Feed calls, and during EndCompressSession, which
// parses the last block and the tail that each full block leaves to the next), and one final
// piece of 0 to 2048 bytes from EndCompressSession. For the same concatenated input, mode,
// dictionary size and prior contents of the record's memory, the bytes and the sequence of
// write calls are exactly those of CompressStream, whatever the piece sizes. There is no limit
// on the total input.
//
// The session is a plain record in caller memory; nothing is allocated, nothing is global, and
// separate records are independent (on one thread or on several). The record may be any
// EngineAreaSize memory aligned to EngineAreaAlignment (reinterpret_cast the area), or a
// CompressSession object. Like CompressStream, the stream's choices between equally long
// matches at the very end of the input can depend on what the memory held before; memory that
// is zero (a fresh area, `CompressSession session{}`) behaves like a fresh area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compressor.h"
#include "engine_io.h"

namespace zel {

struct CompressSession {
  CompressorState state;  // first, so the window lies where CompressStream's does in the same memory
  BlockCursor cursor;
  uint32_t block_bytes;  // input bytes of the current block already in the window, 0..4095
  uint32_t phase;        // SessionPhase
};

static_assert(sizeof(CompressSession) <= EngineAreaSize);
static_assert(alignof(CompressSession) <= EngineAreaAlignment);

// Starts a stream: mode 0 (ModeBinary) or 1 (ModeText), dictionary_size 1024, 2048 or 4096.
// Returns EngineInvalidDictionarySize (tested first) or EngineInvalidMode for a wrong value;
// the session then produces nothing, and Feed and End do nothing. The StreamHeader is written
// with the first output. write_callback must not be null; user_parameter is handed to it
// unchanged. Nothing is written yet.
EngineResult BeginCompressSession(CompressSession* session, WriteCallback write_callback, void* user_parameter,
                                  uint32_t mode, uint32_t dictionary_size);

// Adds size bytes of input (data may be null when size is 0). Compresses each block as it
// fills, so write calls of 2048 bytes may happen before this returns. data must not lie in the
// session's record; the write callback must not call Feed or End of the same session.
void FeedCompressSession(CompressSession* session, const void* data, size_t size);

// Ends the input: compresses the rest (which may make write calls of 2048 bytes), writes the
// EndMarker and makes the final write call (0 to 2048 bytes, made even when empty). Afterwards
// Feed and End do nothing until the record is begun again.
void EndCompressSession(CompressSession* session);

}  // namespace zel
