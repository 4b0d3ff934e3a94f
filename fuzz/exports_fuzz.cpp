// exports_fuzz.cpp: fuzz target: PipeCompress and PipeExtract on the calling thread's reused block.
//
// Input: a selector byte (bit 0: round trip or arbitrary stream), a piece plan for the reads
// (fuzz_input.h), then the payload.
// Round trip: PipeCompress of the payload, twice in a row, gives the same stream both times
// (however the reads are cut), and PipeExtract of it gives back the payload, all with ZelStatusOk.
// Arbitrary stream: PipeExtract of the payload gives the bytes, the write sizes and, mapped to a
// library status, the result of ExpandStream in an area of its own.
// Every call runs in the one thread's block, which keeps what earlier runs left in it.
#include "compressor_api.h"
#include "expander.h"
#include "fuzz_input.h"

namespace {

using zel_test::Bytes;
using zel_test::MemoryPipe;

uint32_t StatusOf(zel::EngineResult result) { return result == zel::EngineOk ? ZelStatusOk : ZelStatusEngineBase + result; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zel_test::TestEngineArea area;

  zel_fuzz::FuzzInput input(data, size);
  const uint8_t selector = input.Byte();
  const std::vector<uint32_t> plan = input.PiecePlan();
  const Bytes payload = input.Rest();

  if ((selector & 1) == 0) {
    MemoryPipe first(payload, zel_fuzz::Delivery(plan));
    ZEL_FUZZ_CHECK(PipeCompress(MemoryPipe::Read, MemoryPipe::Write, &first) == ZelStatusOk);
    MemoryPipe second(payload);
    ZEL_FUZZ_CHECK(PipeCompress(MemoryPipe::Read, MemoryPipe::Write, &second) == ZelStatusOk);
    ZEL_FUZZ_CHECK(second.sink.data == first.sink.data);
    MemoryPipe back(first.sink.data, zel_fuzz::Delivery(plan));
    ZEL_FUZZ_CHECK(PipeExtract(MemoryPipe::Read, MemoryPipe::Write, &back) == ZelStatusOk);
    ZEL_FUZZ_CHECK(back.sink.data == payload);
  } else {
    MemoryPipe exported(payload, zel_fuzz::Delivery(plan));
    const uint32_t status = PipeExtract(MemoryPipe::Read, MemoryPipe::Write, &exported);
    MemoryPipe engine(payload);
    const zel::EngineResult result = zel::ExpandStream(MemoryPipe::Read, MemoryPipe::Write, area.get(), &engine);
    ZEL_FUZZ_CHECK(status == StatusOf(result));
    ZEL_FUZZ_CHECK(exported.sink.data == engine.sink.data);
    ZEL_FUZZ_CHECK(exported.log.Writes() == engine.log.Writes());
  }
  return 0;
}
