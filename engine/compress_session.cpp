// compress_session.cpp: the push session over the compressor's block processing.
#include "compress_session.h"

#include <cstring>

namespace zel {
namespace {

enum SessionPhase : uint32_t {
  SessionIdle = 0,          // not begun, failed to begin, or ended
  SessionOpen = 0x5E551011  // begun and taking input
};

}  // namespace

EngineResult BeginCompressSession(CompressSession* session, WriteCallback write_callback, void* user_parameter,
                                  uint32_t mode, uint32_t dictionary_size) {
  session->phase = SessionIdle;
  const EngineResult result = BeginCompression(session->state, nullptr, write_callback, user_parameter, mode,
                                               dictionary_size, session->cursor);
  if (result != EngineOk) return result;
  session->block_bytes = 0;
  session->phase = SessionOpen;
  return EngineOk;
}

void FeedCompressSession(CompressSession* session, const void* data, size_t size) {
  if (session->phase != SessionOpen) return;
  const auto* in_next = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const uint32_t room = BlockSize - session->block_bytes;
    const uint32_t take = size < room ? static_cast<uint32_t>(size) : room;
    std::memcpy(BlockInput(session->state, session->block_bytes), in_next, take);
    in_next += take;
    size -= take;
    session->block_bytes += take;
    // A full block is never the last one (the pull path reads on after it), so it can be
    // compressed now; the end of input, even right after, comes as an empty final block.
    if (session->block_bytes == BlockSize) {
      CompressBlock(session->state, session->cursor, BlockSize, false);
      session->block_bytes = 0;
    }
  }
}

void EndCompressSession(CompressSession* session) {
  if (session->phase != SessionOpen) return;
  session->phase = SessionIdle;
  CompressBlock(session->state, session->cursor, session->block_bytes, true);
  FinishCompression(session->state);
}

}  // namespace zel
