// expander_test.cpp: ExpandStream's results, output and exact callback calls, against vectors and a reference.
#include "expander.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "expander_corpus.h"
#include "memory_callbacks.h"
#include "reference_expander.h"
#include "test_bit_writer.h"

namespace {

using namespace zel;
using namespace zel_test;

#ifdef ZEL_SANITIZED_BUILD
constexpr uint32_t RandomRounds = 1000;
#else
constexpr uint32_t RandomRounds = 3000;
#endif

// The calls ExpandStream must make for a stream, given what each read delivered: the first
// reads gather at least 5 bytes, asking for the rest of the block; after that a read of a whole
// block happens exactly when an item (with its 8 look-ahead bits) reaches past the bytes
// delivered, none after a read of 0; a write of 4096 follows each item that fills the window,
// and a final write takes the rest.
std::vector<CallEvent> ExpectedCalls(const Bytes& stream, const std::vector<uint32_t>& deliveries) {
  const ReferenceExpansion ref = ReferenceExpand(stream);
  constexpr uint32_t missing = std::numeric_limits<uint32_t>::max();  // a read the run did not make
  std::vector<CallEvent> calls;
  size_t next = 0;
  auto read = [&](uint32_t requested) {
    const uint32_t delivered = next < deliveries.size() ? deliveries[next] : missing;
    ++next;
    calls.push_back({'R', requested, delivered});
    return delivered == missing ? 0 : delivered;
  };
  uint64_t delivered = 0;
  bool ended = false;
  do {
    const uint32_t d = read(static_cast<uint32_t>(2048 - delivered));
    if (d == 0) ended = true;
    delivered += d;
  } while (!ended && delivered < 5);
  if (delivered < 5) {
    if (ref.result == EngineOk) calls.push_back({'W', 0, 0});
    return calls;
  }
  if (ref.result == EngineInvalidDictionarySize || ref.result == EngineInvalidMode) return calls;
  uint64_t written = 0;
  for (const ReferenceItem& item : ref.items) {
    const uint64_t needed = item.failed ? std::numeric_limits<uint64_t>::max() : 2 + (item.end_bit + 8 + 7) / 8;
    while (!ended && needed > delivered) {
      const uint32_t d = read(2048);
      if (d == 0) ended = true;
      delivered += d;
    }
    if (item.failed || item.end_marker) break;
    if (item.output_after - written >= 4096) {
      calls.push_back({'W', 4096, 0});
      written += 4096;
    }
  }
  calls.push_back({'W', static_cast<uint32_t>(ref.output.size() - written), 0});
  return calls;
}

std::vector<uint32_t> ExpectedWrites(size_t output_bytes) {
  std::vector<uint32_t> writes(output_bytes / 4096, 4096);
  writes.push_back(static_cast<uint32_t>(output_bytes % 4096));
  return writes;
}

struct Vector {
  std::string name;
  Bytes stream;
  EngineResult result;
  Bytes output;
  std::vector<uint32_t> writes;
  std::vector<CallEvent> calls;  // with whole deliveries; when empty, the calls the reading rule implies
};

Vector Built(const char* name, const StreamBuilder& b, std::vector<uint32_t> writes) {
  return {name, b.Stream(), EngineOk, b.Output(), std::move(writes), {}};
}

// A stream cut by its last byte, which holds only EndMarker bits (the EndMarker is 16 bits long,
// so that is always so): every data byte comes out, yet the stream is incomplete.
Vector CutInsideTheEndMarker(const char* text) {
  StreamBuilder b(ModeBinary, 6);
  b.Literals(BytesOf(text)).EndMarker();
  Bytes s = b.Stream();
  s.pop_back();
  const auto n = static_cast<uint32_t>(strlen(text));
  return {std::string("cut inside the EndMarker: ") + text, s, EngineAborted, BytesOf(text), {n}, {}};
}

std::vector<Vector> AllVectors() {
  const Bytes literal_61 = BytesOf({0x00, 0x06, 0xC2, 0x02, 0xFE, 0x01});
  std::vector<Vector> vectors = {
      // The empty input's stream: header + EndMarker, nothing more to read.
      {"00 06 01 FF", BytesOf({0x00, 0x06, 0x01, 0xFF}), EngineOk, {}, {0}, {{'R', 2048, 4}, {'R', 2044, 0}, {'W', 0, 0}}},
      {"01 04 01 FF", BytesOf({0x01, 0x04, 0x01, 0xFF}), EngineOk, {}, {0}, {{'R', 2048, 4}, {'R', 2044, 0}, {'W', 0, 0}}},
      {"00 06 01 FE", BytesOf({0x00, 0x06, 0x01, 0xFE}), EngineBadData, {}, {}, {{'R', 2048, 4}, {'R', 2044, 0}}},
      {"02 06 01 FF", BytesOf({0x02, 0x06, 0x01, 0xFF}), EngineBadData, {}, {}, {{'R', 2048, 4}, {'R', 2044, 0}}},
      {"00 07 01 FF", BytesOf({0x00, 0x07, 0x01, 0xFF}), EngineBadData, {}, {}, {{'R', 2048, 4}, {'R', 2044, 0}}},
      {"3 bytes", BytesOf({0x00, 0x06, 0x01}), EngineBadData, {}, {}, {{'R', 2048, 3}, {'R', 2045, 0}}},
      {"nothing", {}, EngineBadData, {}, {}, {{'R', 2048, 0}}},
      // The EndMarker's look-ahead is the fifth byte: no further read.
      {"00 06 01 FF 00", BytesOf({0x00, 0x06, 0x01, 0xFF, 0x00}), EngineOk, {}, {0}, {{'R', 2048, 5}, {'W', 0, 0}}},
      // The last drop finds no input; the EndMarker is accepted all the same.
      {"literal 0x61", literal_61, EngineOk, {0x61}, {1}, {{'R', 2048, 6}, {'R', 2048, 0}, {'W', 1, 0}}},
      {"literal 0x61 cut", Bytes(literal_61.begin(), literal_61.end() - 1), EngineAborted, {0x61}, {1},
       {{'R', 2048, 5}, {'R', 2048, 0}, {'W', 1, 0}}},
      {"0x41, match 3 at 1", BytesOf({0x00, 0x06, 0x82, 0x3E, 0x10, 0xF0, 0x0F}), EngineOk, {0x41, 0x41, 0x41, 0x41},
       {4}, {{'R', 2048, 7}, {'R', 2048, 0}, {'W', 4, 0}}},
      {"text, match 2 at 2", BytesOf({0x01, 0x04, 0x0E, 0x73, 0x2F, 0xE0, 0x1F}), EngineOk, {0x61, 0x62, 0x61, 0x62},
       {4}, {{'R', 2048, 7}, {'R', 2048, 0}, {'W', 4, 0}}},
      {"header 02 07", BytesOf({0x02, 0x07, 0x01, 0xFF, 0x00}), EngineInvalidDictionarySize, {}, {}, {{'R', 2048, 5}}},
      {"header 01 03", BytesOf({0x01, 0x03, 0x01, 0xFF, 0x00}), EngineInvalidDictionarySize, {}, {}, {{'R', 2048, 5}}},
      {"header 02 06", BytesOf({0x02, 0x06, 0x01, 0xFF, 0x00}), EngineInvalidMode, {}, {}, {{'R', 2048, 5}}},
      CutInsideTheEndMarker("x"),
      CutInsideTheEndMarker("abcdefg"),
      CutInsideTheEndMarker("abcdefgh"),
  };
  {
    StreamBuilder b(ModeBinary, 6);
    b.Literals(RandomBytes(100, 1)).Match(518, 77);
    while (b.Output().size() < 4096 - 9) b.Match(9, 100);
    b.Literals(RandomBytes(4096 - b.Output().size(), 2)).EndMarker();
    vectors.push_back(Built("output of 4096", b, {4096, 0}));
  }
  {
    StreamBuilder b(ModeText, 5);
    b.Literals(TextLike(3000, 3));
    while (b.Output().size() < 10000 - 300) b.Match(300, 2000);
    b.Literals(TextLike(10000 - b.Output().size(), 4)).EndMarker();
    vectors.push_back(Built("output of 10000", b, {4096, 4096, 1808}));
  }
  {
    // A 518-byte match that starts at window position 8191 writes up to its last byte, 8708.
    StreamBuilder b(ModeBinary, 4);
    b.Literals(RandomBytes(4095, 5)).Match(518, 1024).EndMarker();
    vectors.push_back(Built("518 at 8191", b, {4096, 517}));
    StreamBuilder c(ModeBinary, 6);
    c.Literals(RandomBytes(4095, 6)).Match(518, 1).EndMarker();
    vectors.push_back(Built("518 at 8191, distance 1", c, {4096, 517}));
  }
  {
    // Every text byte value through its lookups, each after every 7th byte value.
    StreamBuilder b(ModeText, 4);
    for (uint32_t x = 0; x < 256; ++x)
      for (uint32_t y = 0; y < 256; y += 7) b.Literal(static_cast<uint8_t>(x)).Literal(static_cast<uint8_t>(y));
    b.EndMarker();
    vectors.push_back(Built("every text byte", b, ExpectedWrites(b.Output().size())));
  }
  return vectors;
}

TEST(ExpandStream, Vectors) {
  for (const Vector& v : AllVectors()) {
    SCOPED_TRACE(v.name);
    const PullRun run = RunExpandStream(v.stream);
    EXPECT_EQ(run.result, v.result);
    EXPECT_EQ(run.output, v.output);
    EXPECT_EQ(run.log.Writes(), v.writes);
    EXPECT_EQ(run.log.events, v.calls.empty() ? ExpectedCalls(v.stream, run.log.Deliveries()) : v.calls);
  }
}

std::vector<std::pair<const char*, DeliveryPlan>> Deliveries(uint32_t seed) {
  return {{"2048", WholeRequests()},
          {"5 then 1", SizesThen({5}, 1)},
          {"1", PiecesOf(1)},
          {"1, 2, 3, then 1000", SizesThen({1, 2, 3}, 1000)},
          {"random", RandomPieces(seed)},
          {"random small", RandomPieces(seed + 1, 9)}};
}

// Output, write sizes, result and stream length do not depend on how the input is delivered;
// every run makes exactly the calls the reading rule implies; all agree with the reference.
TEST(ExpandStream, SameResultWhateverTheDeliveryAndExactCalls) {
  uint32_t seed = 7;
  std::vector<NamedStream> streams = ExpanderCorpus();
  for (const Vector& v : AllVectors()) streams.push_back({v.name, v.stream});
  for (const NamedStream& ns : streams) {
    SCOPED_TRACE(ns.name);
    const ReferenceExpansion ref = ReferenceExpand(ns.stream);
    for (auto& [plan_name, plan] : Deliveries(seed++)) {
      SCOPED_TRACE(plan_name);
      const PullRun run = RunExpandStream(ns.stream, plan);
      EXPECT_EQ(run.result, ref.result);
      ASSERT_EQ(run.output, ref.output);
      EXPECT_EQ(run.stream_bytes, ref.stream_bytes);
      const bool writes = ref.result == EngineOk || ref.result == EngineAborted;
      EXPECT_EQ(run.log.Writes(), writes ? ExpectedWrites(ref.output.size()) : std::vector<uint32_t>{});
      EXPECT_EQ(run.log.events, ExpectedCalls(ns.stream, run.log.Deliveries()));
    }
  }
}

// Every text byte, followed by every 8-bit pattern (which covers every look-ahead its lookups
// can see), decodes to itself: through text_lookup alone, or after dropping 4, 6 or 8 bits.
TEST(ExpandStream, EveryTextByteThroughItsLookups) {
  auto area = std::make_unique<TestEngineArea>();
  for (uint32_t byte = 0; byte < 256; ++byte)
    for (uint32_t after = 0; after < 256; ++after) {
      StreamBuilder b(ModeText, 6);
      b.Literal(static_cast<uint8_t>(byte)).Bits(after, 8).Bits(0xFFFF, 16);
      const PullRun run = RunExpandStream(b.Stream(), WholeRequests(), 0, area.get());
      ASSERT_FALSE(run.output.empty()) << byte << " " << after;
      ASSERT_EQ(run.output[0], byte) << "followed by " << after;
      const ReferenceExpansion ref = ReferenceExpand(b.Stream());
      ASSERT_EQ(run.output, ref.output) << byte << " " << after;
      ASSERT_EQ(run.result, ref.result);
    }
}

TEST(ExpandStream, RandomValidStreamsExpandToTheirItems) {
  auto area = std::make_unique<TestEngineArea>();
  for (uint32_t round = 0; round < RandomRounds / 10; ++round) {
    const uint32_t mode = round % 2, bits = 4 + round % 3;
    const StreamBuilder b = RandomItems(1000 + round, mode, bits, 1 + (round * 7919) % 30000);
    const PullRun run = RunExpandStream(b.Stream(), round % 3 ? WholeRequests() : RandomPieces(round), 0, area.get());
    ASSERT_EQ(run.result, EngineOk) << round;
    ASSERT_EQ(run.output, b.Output()) << round;
    ASSERT_EQ(run.stream_bytes, b.Stream().size()) << round;
  }
}

// Bounded runs over random byte strings and randomly damaged valid streams: every input ends
// in the reference's result, output and length (and, under the asan preset, without a report).
TEST(ExpandStream, RandomAndDamagedInputMatchTheReference) {
  auto area = std::make_unique<TestEngineArea>();
  std::mt19937 rng(99);
  for (uint32_t round = 0; round < RandomRounds; ++round) {
    Bytes input;
    if (round % 3 == 0) {
      input = RandomBytes(rng() % 3000, round);
      if (input.size() >= 2 && round % 2 == 0) {  // mostly a valid header, else the header tests end it
        input[0] = static_cast<uint8_t>(rng() % 2);
        input[1] = static_cast<uint8_t>(4 + rng() % 3);
      }
    } else {
      input = Damage(RandomItems(round, rng() % 2, 4 + rng() % 3, rng() % 9000).Stream(), rng);
    }
    const ReferenceExpansion ref = ReferenceExpand(input);
    const PullRun run = RunExpandStream(input, round % 4 ? WholeRequests() : RandomPieces(round, 64), 0, area.get());
    ASSERT_EQ(run.result, ref.result) << round;
    ASSERT_EQ(run.output, ref.output) << round;
    ASSERT_EQ(run.stream_bytes, ref.stream_bytes) << round;
  }
}

// A ReadCallback claiming more than it was asked for is taken at the request: the expander
// never reads past its input block, and a callback that did fill the request gives the right bytes.
TEST(ExpandStream, OverlongReadResultIsTakenAsTheRequest) {
  StreamBuilder b(ModeBinary, 6);
  b.Literals(RandomBytes(9000, 5)).Match(100, 4000).EndMarker();  // several blocks of input
  const Bytes stream = Concat(b.Stream(), Bytes(3000, 0x55));   // so the last real read is whole
  const PullRun run = RunExpandStream(stream, WholeRequests(), 0x80000000u);
  EXPECT_EQ(run.result, EngineOk);
  EXPECT_EQ(run.output, b.Output());
  for (const CallEvent& e : run.log.events)
    if (e.kind == 'R') {
      EXPECT_EQ(e.bytes, 2048u);
    }
  // While the first bytes gather: a read that delivers 3 bytes, then one that fills the rest of
  // the block it was asked for and claims more, which must not count past the block.
  MemoryPipe pipe(stream, SizesThen({3}, InputBlockSize));
  pipe.source.overclaim = 0x80000000u;
  pipe.source.overclaim_from = 1;
  auto area = std::make_unique<TestEngineArea>(0xA5);
  EXPECT_EQ(ExpandStream(&MemoryPipe::Read, &MemoryPipe::Write, area->get(), &pipe), EngineOk);
  EXPECT_EQ(pipe.sink.data, b.Output());
  EXPECT_EQ(pipe.log.Requests()[1], InputBlockSize - 3);
}

// A distance reaching before the first byte copies zeros, whatever an earlier call on the same
// engine area left in the window.
TEST(ExpandStream, EarlierCallsNeverShowThrough) {
  auto area = std::make_unique<TestEngineArea>(0xEE);
  const StreamBuilder first = RandomItems(8, ModeBinary, 6, 9000);
  ASSERT_EQ(RunExpandStream(first.Stream(), WholeRequests(), 0, area.get()).output, first.Output());
  StreamBuilder reach_back(ModeBinary, 6);
  reach_back.Literal('x').Match(300, 4096).Match(2, 256).EndMarker();
  const PullRun run = RunExpandStream(reach_back.Stream(), WholeRequests(), 0, area.get());
  EXPECT_EQ(run.result, EngineOk);
  EXPECT_EQ(run.output, reach_back.Output());
  EXPECT_EQ(std::count(run.output.begin() + 1, run.output.end(), 0), 302);
}

// A stream followed by other data: the output is the stream's alone, and stream_bytes says where
// it ended, whatever the trailing bytes and however they arrive.
TEST(ExpandStream, StreamBytesOfAnEmbeddedStream) {
  std::mt19937 rng(12);
  for (uint32_t round = 0; round < 60; ++round) {
    const StreamBuilder b = RandomItems(300 + round, round % 2, 4 + round % 3, rng() % 5000);
    const Bytes stream = b.Stream();
    for (const Bytes& trailing : {Bytes{}, Bytes{0x00}, Bytes{0xFF}, RandomBytes(1 + rng() % 5000, round)}) {
      const PullRun run = RunExpandStream(Concat(stream, trailing), round % 2 ? WholeRequests() : RandomPieces(round));
      ASSERT_EQ(run.result, EngineOk);
      ASSERT_EQ(run.output, b.Output());
      ASSERT_EQ(run.stream_bytes, stream.size());
    }
  }
  // The two-argument-shorter overload behaves the same and reports nothing.
  MemoryPipe pipe(Concat(BytesOf({0x00, 0x06, 0xC2, 0x02, 0xFE, 0x01}), Bytes(10, 0xAB)));
  auto area = std::make_unique<TestEngineArea>();
  EXPECT_EQ(ExpandStream(&MemoryPipe::Read, &MemoryPipe::Write, area->get(), &pipe), EngineOk);
  EXPECT_EQ(pipe.sink.data, BytesOf({0x61}));
}

}  // namespace
