// expander_buffer_test.cpp: ExpandBuffer gives ExpandStream's output, result and length, and stays inside its output.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "compressor.h"
#include "expander.h"
#include "expander_corpus.h"
#include "memory_callbacks.h"
#include "reference_expander.h"

namespace {

using namespace zel;
using namespace zel_test;

constexpr uint8_t Guard = 0xC3;
constexpr size_t GuardBytes = 64;

struct BufferRun {
  BufferExpansion e;
  Bytes output;  // the first output_bytes
};

// Expands into exactly `capacity` bytes in the middle of a larger buffer, checking that nothing
// around them changed. The output starts out as junk, as a caller's would; the guard bytes before
// it are not 0, so a match that read them instead of the cleared history's zeros shows.
BufferRun RunExpandBuffer(const Bytes& stream, size_t capacity) {
  auto area = std::make_unique<TestEngineArea>(0x5A);
  Bytes buffer(GuardBytes + capacity + GuardBytes, Guard);
  uint8_t* const output = buffer.data() + GuardBytes;
  BufferRun run;
  run.e = ExpandBuffer(stream.data(), stream.size(), output, capacity, area->get());
  for (size_t i = 0; i < buffer.size(); ++i) {
    if ((i < GuardBytes || i >= GuardBytes + capacity) && buffer[i] != Guard) {
      ADD_FAILURE() << "byte " << static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(GuardBytes)
                    << " outside the output was written";
      break;
    }
  }
  EXPECT_LE(run.e.output_bytes, capacity);
  run.output.assign(output, output + run.e.output_bytes);
  return run;
}

// The corpus holds valid, cut, damaged and trailed streams of every mode and dictionary size.
// With room to spare, and with exactly the room the output needs, the result is ExpandStream's.
TEST(ExpandBuffer, SameAsExpandStream) {
  for (const NamedStream& c : ExpanderCorpus()) {
    SCOPED_TRACE(c.name);
    const PullRun pull = RunExpandStream(c.stream);
    for (size_t capacity : {pull.output.size(), pull.output.size() + 1000}) {
      const BufferRun run = RunExpandBuffer(c.stream, capacity);
      EXPECT_EQ(run.e.result, pull.result);
      EXPECT_FALSE(run.e.output_full);
      EXPECT_EQ(run.e.stream_bytes, pull.stream_bytes);
      EXPECT_EQ(run.output, pull.output);
    }
  }
}

// A damaged stream's distance may reach before the first output byte: zeros come from there, as
// ExpandStream's cleared history gives, in the fast loop as near the end, and up to the last
// output position where a distance can (4095, whose distance 4096 reaches one byte before).
TEST(ExpandBuffer, DistanceBeforeTheStartReadsZeros) {
  StreamBuilder early(ModeBinary, 6);
  early.Literal('a');
  early.Literal('b');
  early.Match(300, 4000);  // all before the start but the last bytes, which repeat them
  for (int i = 0; i < 400; ++i) early.Literal(static_cast<uint8_t>(i));
  early.Match(5, 3000);
  StreamBuilder last(ModeBinary, 6);
  for (int i = 0; i < 4095; ++i) last.Literal(static_cast<uint8_t>(1 + i % 255));
  last.Match(20, 4096);
  for (int i = 0; i < 1000; ++i) last.Literal(static_cast<uint8_t>(i));
  for (StreamBuilder* b : {&early, &last}) {
    b->EndMarker();
    const Bytes stream = b->Stream();
    const PullRun pull = RunExpandStream(stream);
    ASSERT_EQ(pull.result, EngineOk);
    ASSERT_EQ(pull.output, b->Output());
    for (size_t capacity : {pull.output.size(), size_t{1} << 16}) {
      const BufferRun run = RunExpandBuffer(stream, capacity);
      EXPECT_EQ(run.e.result, EngineOk);
      EXPECT_EQ(run.output, pull.output);
    }
  }
}

// Too small an output: every capacity short of the output's size, near the end (where the exact
// path works) and far from it (where the fast loop stops first), reports output_full with the
// items that fitted, a prefix of the output that ends at an item's end.
TEST(ExpandBuffer, OutputTooSmall) {
  Bytes input(60000);
  std::mt19937 rng(7);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i % 1000 < 600 ? "abcab"[rng() % 5] : rng());
  const Bytes stream = Compress(input, ModeBinary, 4096);
  const Bytes items = RandomItems(3, ModeText, 4, 9000).Stream();
  for (const Bytes* s : {&stream, &items}) {
    const PullRun pull = RunExpandStream(*s);
    ASSERT_EQ(pull.result, EngineOk);
    const ReferenceExpansion ref = ReferenceExpand(*s);
    const size_t n = pull.output.size();
    std::vector<size_t> capacities = {0, 1, n / 2, n - 600, n - 1};
    for (size_t k = 0; k < 40; ++k) capacities.push_back(n - 1 - rng() % 700);
    for (size_t capacity : capacities) {
      SCOPED_TRACE(capacity);
      const BufferRun run = RunExpandBuffer(*s, capacity);
      EXPECT_EQ(run.e.result, EngineAborted);
      EXPECT_TRUE(run.e.output_full);
      EXPECT_EQ(run.e.stream_bytes, 0u);
      // It stopped at the first item that did not fit: the output ends where the items before it end.
      size_t fitted = 0;
      for (const ReferenceItem& item : ref.items) {
        if (item.output_after > capacity) break;
        fitted = item.output_after;
      }
      EXPECT_EQ(run.e.output_bytes, fitted);
      EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), pull.output.begin()));
    }
  }
}

}  // namespace
