// roundtrip_fuzz.cpp: fuzz target: CompressStream then ExpandStream gives back exactly the input.
//
// Input: a parameter byte (bit 0 the mode, bits 1-2 the dictionary size: 1024, 2048, 4096, 4096),
// a piece plan for the compressor's reads (fuzz_input.h), then the data.
// Property: compressed in an EngineArea reused from every earlier run (last used by an expand)
// with the planned read pieces, the stream expands to the data in that same area; compressing
// again there with whole requests gives the same bytes (the stream depends neither on how the
// input was cut nor on an earlier compress of the same input); a zero-filled area gives a stream
// that expands to the data too. Writes are 2048 bytes each but the last, reads ask for at most a
// block and none follows the end.
#include <cstring>

#include "compressor.h"
#include "expander.h"
#include "fuzz_input.h"

namespace {

using zel_fuzz::CheckedSource;
using zel_test::Bytes;
using zel_test::MemorySink;
using zel_test::TestEngineArea;

using Pipe = zel_fuzz::CheckedPipe;

Bytes Compress(const Bytes& data, zel_test::DeliveryPlan plan, void* area, uint32_t mode, uint32_t dictionary_size) {
  Pipe pipe;
  pipe.source.source.data = data;
  pipe.source.source.plan = std::move(plan);
  pipe.source.max_request = zel::BlockSize;
  pipe.sink.log = &pipe.log;
  const zel::EngineResult result = zel::CompressStream(Pipe::Read, Pipe::Write, area, &pipe, &mode, &dictionary_size);
  ZEL_FUZZ_CHECK(result == zel::EngineOk);
  ZEL_FUZZ_CHECK(pipe.source.ended);
  ZEL_FUZZ_CHECK(pipe.source.source.position == data.size());
  const std::vector<uint32_t> writes = pipe.log.Writes();
  ZEL_FUZZ_CHECK(!writes.empty());
  for (size_t i = 0; i + 1 < writes.size(); ++i) ZEL_FUZZ_CHECK(writes[i] == zel::OutputFlushSize);
  ZEL_FUZZ_CHECK(writes.back() <= zel::OutputFlushSize);
  return std::move(pipe.sink.data);
}

void ExpectExpandsTo(const Bytes& stream, const Bytes& data, void* area) {
  zel_test::MemoryPipe pipe(stream);
  uint64_t stream_bytes = 0;
  ZEL_FUZZ_CHECK(zel::ExpandStream(zel_test::MemoryPipe::Read, zel_test::MemoryPipe::Write, area, &pipe,
                                   &stream_bytes) == zel::EngineOk);
  ZEL_FUZZ_CHECK(stream_bytes == stream.size());
  ZEL_FUZZ_CHECK(pipe.sink.data == data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TestEngineArea reused;
  static TestEngineArea fresh;

  zel_fuzz::FuzzInput input(data, size);
  const uint8_t parameters = input.Byte();
  const uint32_t mode = parameters & 1;
  const uint32_t dictionary_size = zel_fuzz::DictionarySize(parameters >> 1);
  const std::vector<uint32_t> plan = input.PiecePlan();
  const Bytes plain = input.Rest();

  const Bytes stream = Compress(plain, zel_fuzz::Delivery(plan), reused.get(), mode, dictionary_size);
  ZEL_FUZZ_CHECK(stream.size() >= 4 && stream[0] == mode && stream[1] == zel::DictionaryBitsForSize(dictionary_size));
  const Bytes again = Compress(plain, zel_test::WholeRequests(), reused.get(), mode, dictionary_size);
  ZEL_FUZZ_CHECK(again == stream);
  ExpectExpandsTo(stream, plain, reused.get());

  std::memset(fresh.bytes, 0, sizeof(fresh.bytes));
  ExpectExpandsTo(Compress(plain, zel_fuzz::Delivery(plan), fresh.get(), mode, dictionary_size), plain, fresh.get());
  return 0;
}
