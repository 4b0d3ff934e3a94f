// session_fuzz.cpp: fuzz target: the push sessions give what the pull calls give, however the input is cut.
//
// Input: a selector byte (bit 0: expand or compress; for compress, bits 1-2 the mode (0, 1, or
// a wrong 2 or 255) and bits 3-4 the dictionary size (1024, 2048, 4096, or a wrong 4097)), a fill
// byte for the work areas, a piece plan (fuzz_input.h; pieces of 0 bytes included), the payload.
// Expand property: feeding the payload to an ExpandSession piece by piece gives ExpandStream's
// output, result and stream length; the bytes the session takes add up to the stream length
// once it has ended (to the whole payload while it needs input), and nothing is taken after the end
// or after a header error.
// Compress property: a CompressSession fed the payload in pieces, in a record with the same prior
// contents, gives CompressStream's result, bytes and sequence of write sizes.
#include <cstring>

#include "compress_session.h"
#include "compressor.h"
#include "expand_session.h"
#include "expander.h"
#include "fuzz_input.h"

namespace {

using zel_test::Bytes;
using zel_test::MemoryPipe;
using zel_test::MemorySink;
using zel_test::TestEngineArea;

TestEngineArea pull_area;
TestEngineArea push_area;

void CheckExpandSession(const Bytes& stream, const std::vector<Bytes>& pieces) {
  MemoryPipe pull(stream);
  uint64_t pull_stream_bytes = 0;
  const zel::EngineResult pull_result =
      zel::ExpandStream(MemoryPipe::Read, MemoryPipe::Write, pull_area.get(), &pull, &pull_stream_bytes);

  auto* session = reinterpret_cast<zel::ExpandSession*>(push_area.get());
  MemorySink sink;
  zel_test::CallLog log;
  sink.log = &log;
  zel::BeginExpandSession(session, MemorySink::Write, &sink);
  zel::ExpandSessionStatus status = zel::ExpandNeedsInput;
  uint64_t taken = 0;
  for (const Bytes& piece : pieces) {
    size_t used = 0xDEAD;
    const zel::ExpandSessionStatus before = status;
    status = zel::FeedExpandSession(session, piece.data(), piece.size(), &used);
    if (before != zel::ExpandNeedsInput) {
      ZEL_FUZZ_CHECK(status == before && used == 0);
    } else if (status != zel::ExpandStreamEnded) {
      ZEL_FUZZ_CHECK(used == piece.size());
    } else {
      ZEL_FUZZ_CHECK(used <= piece.size());
    }
    taken += used;
  }
  uint64_t push_stream_bytes = 0xDEAD;
  const zel::EngineResult push_result = zel::FinishExpandSession(session, &push_stream_bytes);

  ZEL_FUZZ_CHECK(push_result == pull_result);
  ZEL_FUZZ_CHECK(sink.data == pull.sink.data);
  ZEL_FUZZ_CHECK(push_stream_bytes == pull_stream_bytes);
  for (uint32_t count : log.Writes()) ZEL_FUZZ_CHECK(count >= 1);
  if (status == zel::ExpandStreamEnded) {
    ZEL_FUZZ_CHECK(pull_result == zel::EngineOk && taken == pull_stream_bytes);
  } else if (status == zel::ExpandFailed) {
    ZEL_FUZZ_CHECK(pull_result == zel::EngineInvalidDictionarySize || pull_result == zel::EngineInvalidMode);
    ZEL_FUZZ_CHECK(pull_stream_bytes == 0);
  } else {
    ZEL_FUZZ_CHECK(taken == stream.size());
  }
  // Finishing again changes nothing.
  uint64_t again_bytes = 0;
  ZEL_FUZZ_CHECK(zel::FinishExpandSession(session, &again_bytes) == push_result && again_bytes == push_stream_bytes);
}

void CheckCompressSession(const Bytes& plain, const std::vector<Bytes>& pieces, uint32_t mode,
                          uint32_t dictionary_size, uint8_t fill) {
  std::memset(pull_area.bytes, fill, sizeof(pull_area.bytes));
  std::memset(push_area.bytes, fill, sizeof(push_area.bytes));

  MemoryPipe pull(plain);
  const zel::EngineResult pull_result =
      zel::CompressStream(MemoryPipe::Read, MemoryPipe::Write, pull_area.get(), &pull, &mode, &dictionary_size);

  auto* session = reinterpret_cast<zel::CompressSession*>(push_area.get());
  MemorySink sink;
  zel_test::CallLog log;
  sink.log = &log;
  const zel::EngineResult push_result = zel::BeginCompressSession(session, MemorySink::Write, &sink, mode, dictionary_size);
  for (const Bytes& piece : pieces) zel::FeedCompressSession(session, piece.data(), piece.size());
  zel::EndCompressSession(session);

  ZEL_FUZZ_CHECK(push_result == pull_result);
  ZEL_FUZZ_CHECK(sink.data == pull.sink.data);
  ZEL_FUZZ_CHECK(log.Writes() == pull.log.Writes());
  if (pull_result != zel::EngineOk) ZEL_FUZZ_CHECK(pull.log.events.empty() && log.events.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel_fuzz::FuzzInput input(data, size);
  const uint8_t selector = input.Byte();
  const uint8_t fill = input.Byte();
  const std::vector<uint32_t> plan = input.PiecePlan();
  const Bytes payload = input.Rest();
  const std::vector<Bytes> pieces = zel_fuzz::Pieces(payload, plan);

  if ((selector & 1) == 0) {
    std::memset(push_area.bytes, fill, sizeof(push_area.bytes));
    CheckExpandSession(payload, pieces);
  } else {
    static const uint32_t modes[] = {0, 1, 2, 255};
    static const uint32_t dictionary_sizes[] = {1024, 2048, 4096, 4097};
    CheckCompressSession(payload, pieces, modes[(selector >> 1) & 3], dictionary_sizes[(selector >> 3) & 3], fill);
  }
  return 0;
}
