// expand_fuzz.cpp: fuzz target: ExpandStream on any bytes, in any read pieces, agrees with the plain reference expander.
//
// Input: a piece plan (fuzz_input.h), a fill byte, then the bytes offered as a stream.
// Property: in an EngineArea reused from every earlier run and in one freshly filled with the
// fill byte, with the planned read pieces and with whole requests, ExpandStream gives the output,
// result and stream length of ReferenceExpand, writes 4096-byte pieces and one final piece (none
// on a header or length error), never asks for more than a block and never reads after the end.
// A result above the request, taken as the request, may decode garbage but must stay in bounds.
// ExpandBuffer, from an input and into an output of exactly the sizes needed (so that a sanitizer
// sees any access past them), gives the same, as it does into a longer output; into a shorter
// output it stops with a prefix.
#include <algorithm>
#include <cstring>

#include "expander.h"
#include "fuzz_input.h"
#include "reference_expander.h"

namespace {

using zel_fuzz::CheckedSource;
using zel_test::Bytes;
using zel_test::MemorySink;
using zel_test::TestEngineArea;

struct Run {
  Bytes output;
  std::vector<uint32_t> writes;
  zel::EngineResult result;
  uint64_t stream_bytes;
};

using Pipe = zel_fuzz::CheckedPipe;

Run Expand(const Bytes& stream, zel_test::DeliveryPlan plan, void* area, uint32_t overclaim = 0) {
  Pipe pipe;
  pipe.source.source.data = stream;
  pipe.source.source.plan = std::move(plan);
  pipe.source.source.overclaim = overclaim;
  pipe.source.max_request = zel::InputBlockSize;
  pipe.sink.log = &pipe.log;
  Run run;
  run.result = zel::ExpandStream(Pipe::Read, Pipe::Write, area, &pipe, &run.stream_bytes);
  run.output = std::move(pipe.sink.data);
  run.writes = pipe.log.Writes();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TestEngineArea reused;
  static TestEngineArea fresh;

  zel_fuzz::FuzzInput input(data, size);
  const std::vector<uint32_t> plan = input.PiecePlan();
  const uint8_t fill = input.Byte();
  const Bytes stream = input.Rest();

  const zel_test::ReferenceExpansion want = zel_test::ReferenceExpand(stream);

  const Run pieces = Expand(stream, zel_fuzz::Delivery(plan), reused.get());
  ZEL_FUZZ_CHECK(pieces.result == want.result);
  ZEL_FUZZ_CHECK(pieces.output == want.output);
  ZEL_FUZZ_CHECK(pieces.stream_bytes == want.stream_bytes);

  // Write sizes follow from the output alone: full windows, then the final piece.
  if (want.result == zel::EngineOk || want.result == zel::EngineAborted) {
    ZEL_FUZZ_CHECK(!pieces.writes.empty());
    for (size_t i = 0; i + 1 < pieces.writes.size(); ++i) ZEL_FUZZ_CHECK(pieces.writes[i] == zel::HistorySize);
    ZEL_FUZZ_CHECK(pieces.writes.back() < zel::HistorySize);
  } else {
    ZEL_FUZZ_CHECK(pieces.writes.empty());
  }

  std::memset(fresh.bytes, fill, sizeof(fresh.bytes));
  const Run whole = Expand(stream, zel_test::WholeRequests(), fresh.get());
  ZEL_FUZZ_CHECK(whole.result == pieces.result);
  ZEL_FUZZ_CHECK(whole.output == pieces.output);
  ZEL_FUZZ_CHECK(whole.writes == pieces.writes);
  ZEL_FUZZ_CHECK(whole.stream_bytes == pieces.stream_bytes);

  {
    const std::vector<uint8_t> in(stream.begin(), stream.end());
    std::vector<uint8_t> out(want.output.size());
    const zel::BufferExpansion e = zel::ExpandBuffer(in.data(), in.size(), out.data(), out.size(), fresh.get());
    ZEL_FUZZ_CHECK(e.result == want.result && !e.output_full);
    ZEL_FUZZ_CHECK(e.output_bytes == want.output.size() && out == want.output);
    ZEL_FUZZ_CHECK(e.stream_bytes == want.stream_bytes);
    if (!out.empty()) {
      std::vector<uint8_t> shorter(out.size() - 1 - fill % out.size());
      const zel::BufferExpansion cut = zel::ExpandBuffer(in.data(), in.size(), shorter.data(), shorter.size(), reused.get());
      ZEL_FUZZ_CHECK(cut.output_full && cut.result == zel::EngineAborted && cut.output_bytes <= shorter.size());
      ZEL_FUZZ_CHECK(std::equal(shorter.begin(), shorter.begin() + static_cast<ptrdiff_t>(cut.output_bytes), out.begin()));
    }
    // With room to spare the fast loop runs on to the input's last bytes (with an exact output
    // it stops a long step short of the end, far from them), so a read past the input shows too.
    std::vector<uint8_t> roomy(out.size() + 1024);
    const zel::BufferExpansion wide = zel::ExpandBuffer(in.data(), in.size(), roomy.data(), roomy.size(), reused.get());
    ZEL_FUZZ_CHECK(wide.result == want.result && !wide.output_full && wide.stream_bytes == want.stream_bytes);
    ZEL_FUZZ_CHECK(wide.output_bytes == out.size() && std::equal(out.begin(), out.end(), roomy.begin()));
  }

  // A callback that claims more than it was asked for: only bounds matter here.
  if (fill & 1) Expand(stream, zel_fuzz::Delivery(plan), reused.get(), 1 + fill % 5000);
  return 0;
}
