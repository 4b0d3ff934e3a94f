// expander_session_test.cpp: the push session gives ExpandStream's output, result and length, however the input is cut.
#include "expand_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "compressor.h"
#include "expander.h"
#include "expander_corpus.h"
#include "memory_callbacks.h"
#include "reference_expander.h"
#include "test_bit_writer.h"

namespace {

using namespace zel;
using namespace zel_test;

// Piece sizes for feeding: a fixed size, seeded random sizes when fixed is 0, or a cycle of sizes.
struct Pieces {
  const char* name;
  size_t fixed;
  uint32_t seed;
  std::vector<size_t> cycle = {};
};
const Pieces PieceSizes[] = {
    {"1", 1, 0}, {"2", 2, 0}, {"7", 7, 0}, {"4096", 4096, 0}, {"4097", 4097, 0}, {"random", 0, 11},
    {"random small", 0, 12},
    // The session's own borders: empty pieces, a header split over pieces before a piece longer
    // than the input buffer, and pieces around the input buffer's size and the shortest piece
    // decoded in place, alone and behind the few bytes of an unfinished item.
    {"0, 1", 0, 0, {0, 1}}, {"3, 4096", 0, 0, {3, 4096}}, {"1, 0, 3, 2045", 0, 0, {1, 0, 3, 2045}},
    {"2047", 2047, 0}, {"2048", 2048, 0}, {"2049", 2049, 0}, {"255", 255, 0}, {"256", 256, 0},
    {"257", 257, 0}, {"1, 256", 0, 0, {1, 256}}, {"3, 255, 0, 300", 0, 0, {3, 255, 0, 300}}};

struct PushRun {
  Bytes output;
  EngineResult result;
  uint64_t stream_bytes = 0;
  bool ended = false;        // a feed returned ExpandStreamEnded
  uint64_t end_offset = 0;   // input offset of the first byte after the stream, from used_bytes
  std::vector<uint32_t> writes;
};

struct SessionSink {
  Bytes data;
  std::vector<uint32_t> writes;
  static void ZEL_CDECL Write(void* buffer, uint32_t* count, void* user) {
    auto* self = static_cast<SessionSink*>(user);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    self->data.insert(self->data.end(), bytes, bytes + *count);
    self->writes.push_back(*count);
    *count = 0xDEADBEEF;
  }
};

// Feeds the whole input (also after the stream has ended, which must take nothing), then
// finishes. The session lives in an engine area filled with junk, as a caller's would.
PushRun RunSession(const Bytes& input, const Pieces& pieces) {
  auto area = std::make_unique<TestEngineArea>(0x5A);
  auto* session = ::new (area->get()) ExpandSession;
  SessionSink sink;
  BeginExpandSession(session, &SessionSink::Write, &sink);
  std::mt19937 rng(pieces.seed);
  PushRun run;
  ExpandSessionStatus last = ExpandNeedsInput;
  size_t index = 0;
  for (size_t offset = 0; offset < input.size(); ++index) {
    const size_t wanted = !pieces.cycle.empty() ? pieces.cycle[index % pieces.cycle.size()]
                          : pieces.fixed        ? pieces.fixed
                                                : 1 + rng() % (pieces.seed % 2 ? 5000 : 9);
    const size_t piece = std::min(input.size() - offset, wanted);
    // Each piece in a heap block of its own size, so that a read past it is caught under ASan.
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[piece]);
    std::memcpy(copy.get(), input.data() + offset, piece);
    size_t used = 12345;
    const ExpandSessionStatus status = FeedExpandSession(session, copy.get(), piece, &used);
    EXPECT_LE(used, piece);
    if (status == ExpandNeedsInput) {
      EXPECT_EQ(last, ExpandNeedsInput);
      EXPECT_EQ(used, piece);
    } else if (last == ExpandNeedsInput) {
      if (status == ExpandStreamEnded) {
        run.ended = true;
        run.end_offset = offset + used;
        EXPECT_GE(used, 1u);
      }
    } else {
      EXPECT_EQ(status, last);  // once decided, a session takes nothing more
      EXPECT_EQ(used, 0u);
    }
    last = status;
    offset += piece;
  }
  run.result = FinishExpandSession(session, &run.stream_bytes);
  uint64_t again = 0;
  EXPECT_EQ(FinishExpandSession(session, &again), run.result);
  EXPECT_EQ(again, run.stream_bytes);
  // A finished session takes and writes nothing more.
  const size_t writes_before = sink.writes.size();
  size_t used = 1;
  const uint8_t extra = 0x01;
  EXPECT_EQ(FeedExpandSession(session, &extra, 1, &used), run.result == EngineOk ? ExpandStreamEnded : ExpandFailed);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(sink.writes.size(), writes_before);
  run.output = sink.data;
  run.writes = sink.writes;
  return run;
}

void ExpectSameAsExpandStream(const Bytes& input, const Pieces& pieces) {
  SCOPED_TRACE(pieces.name);
  const PullRun pull = RunExpandStream(input);
  const PushRun push = RunSession(input, pieces);
  EXPECT_EQ(push.result, pull.result);
  ASSERT_EQ(push.output, pull.output);
  EXPECT_EQ(push.stream_bytes, pull.stream_bytes);
  EXPECT_EQ(push.ended, pull.result == EngineOk);
  if (push.ended) {
    EXPECT_EQ(push.end_offset, pull.stream_bytes);
  }
  for (uint32_t w : push.writes) {
    EXPECT_GT(w, 0u);
  }
}

TEST(ExpandSession, SameAsExpandStreamWhateverThePieces) {
  std::vector<NamedStream> corpus = ExpanderCorpus();
  for (uint32_t mode : {ModeBinary, ModeText})
    for (uint32_t size : {1024u, 4096u}) {
      const Bytes text = TextLike(30000, mode + size);
      const Bytes s = Compress(text, mode, size);
      ASSERT_EQ(RunExpandStream(s).output, text);
      corpus.push_back({"compressed text", s});
      corpus.push_back({"compressed text + garbage", Concat(s, RandomBytes(100, size))});
      corpus.push_back({"compressed text cut", Bytes(s.begin(), s.begin() + s.size() / 2)});
    }
  corpus.push_back({"compressed empty", Compress({}, ModeBinary, 4096)});
  corpus.push_back({"compressed empty + 1", Concat(Compress({}, ModeText, 2048), Bytes{0x12})});
  for (const NamedStream& ns : corpus) {
    SCOPED_TRACE(ns.name);
    for (const Pieces& pieces : PieceSizes) ExpectSameAsExpandStream(ns.stream, pieces);
  }
}

TEST(ExpandSession, RandomAndDamagedInputSameAsExpandStream) {
  std::mt19937 rng(5);
  for (uint32_t round = 0; round < 200; ++round) {
    const Bytes input = round % 4 == 0 ? RandomBytes(rng() % 2000, round)
                                       : Damage(RandomItems(round, rng() % 2, 4 + rng() % 3, rng() % 6000).Stream(), rng);
    SCOPED_TRACE(round);
    ExpectSameAsExpandStream(input, PieceSizes[round % std::size(PieceSizes)]);
  }
}

// Output leaves as soon as it is decoded: after each byte fed, everything the reading rule lets
// the decoder finish has been written (an item needs its bits and 8 more; the EndMarker only its own).
TEST(ExpandSession, WritesEachItemAsSoonAsItsBitsArrive) {
  for (uint32_t mode : {ModeBinary, ModeText}) {
    const Bytes stream = RandomItems(77 + mode, mode, 5, 9000).Stream();
    const ReferenceExpansion ref = ReferenceExpand(stream);
    auto session = std::make_unique<ExpandSession>();
    SessionSink sink;
    BeginExpandSession(session.get(), &SessionSink::Write, &sink);
    size_t item = 0;
    uint64_t decodable = 0;
    for (size_t fed = 1; fed <= stream.size(); ++fed) {
      size_t used;
      const ExpandSessionStatus status = FeedExpandSession(session.get(), &stream[fed - 1], 1, &used);
      for (; item < ref.items.size(); ++item) {
        const ReferenceItem& it = ref.items[item];
        const uint64_t needed = 2 + (it.end_bit + (it.end_marker ? 0 : 8) + 7) / 8;
        if (fed < std::max<uint64_t>(needed, 5)) break;
        decodable = it.output_after;
      }
      ASSERT_EQ(sink.data.size(), decodable) << "after " << fed << " bytes";
      ASSERT_EQ(status, fed == stream.size() ? ExpandStreamEnded : ExpandNeedsInput);
    }
    EXPECT_EQ(FinishExpandSession(session.get(), nullptr), EngineOk);
    EXPECT_EQ(sink.data, ref.output);
  }
}

// The short streams' answers arrive as soon as they are certain.
TEST(ExpandSession, ShortStreams) {
  struct Case {
    Bytes input;
    ExpandSessionStatus status_after_feed;
    EngineResult result;
    uint64_t stream_bytes;
  };
  const Case cases[] = {
      {{}, ExpandNeedsInput, EngineBadData, 0},
      {BytesOf({0x00, 0x06, 0x01}), ExpandNeedsInput, EngineBadData, 3},
      {BytesOf({0x00, 0x06, 0x01, 0xFF}), ExpandStreamEnded, EngineOk, 4},
      {BytesOf({0x00, 0x06, 0x01, 0xFF, 0x33, 0x44}), ExpandStreamEnded, EngineOk, 4},
      {BytesOf({0x02, 0x06, 0x01, 0xFF}), ExpandNeedsInput, EngineBadData, 4},
      {BytesOf({0x02, 0x06, 0x01, 0xFF, 0x00}), ExpandFailed, EngineInvalidMode, 0},
      {BytesOf({0x00, 0x07, 0x01, 0xFF, 0x00}), ExpandFailed, EngineInvalidDictionarySize, 0},
      {BytesOf({0x00, 0x06, 0xC2, 0x02, 0xFE}), ExpandNeedsInput, EngineAborted, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    auto session = std::make_unique<ExpandSession>();
    SessionSink sink;
    BeginExpandSession(session.get(), &SessionSink::Write, &sink);
    size_t used;
    EXPECT_EQ(FeedExpandSession(session.get(), c.input.data(), c.input.size(), &used), c.status_after_feed);
    uint64_t stream_bytes = 99;
    EXPECT_EQ(FinishExpandSession(session.get(), &stream_bytes), c.result);
    EXPECT_EQ(stream_bytes, c.stream_bytes);
    EXPECT_EQ(RunExpandStream(c.input).result, c.result);
  }
}

// Two sessions fed in turns on one thread, each in its own record, keep apart.
TEST(ExpandSession, InterleavedSessions) {
  const StreamBuilder a = RandomItems(1, ModeBinary, 6, 30000);
  const StreamBuilder b = RandomItems(2, ModeText, 4, 20000);
  auto first = std::make_unique<TestEngineArea>(), second = std::make_unique<TestEngineArea>();
  auto* sa = ::new (first->get()) ExpandSession;
  auto* sb = ::new (second->get()) ExpandSession;
  SessionSink out_a, out_b;
  BeginExpandSession(sa, &SessionSink::Write, &out_a);
  BeginExpandSession(sb, &SessionSink::Write, &out_b);
  const Bytes& in_a = a.Stream();
  const Bytes in_b = b.Stream();
  std::mt19937 rng(3);
  size_t pa = 0, pb = 0;
  while (pa < in_a.size() || pb < in_b.size()) {
    size_t used;
    const size_t na = std::min<size_t>(in_a.size() - pa, rng() % 300);
    FeedExpandSession(sa, in_a.data() + pa, na, &used);
    pa += na;
    const size_t nb = std::min<size_t>(in_b.size() - pb, rng() % 300);
    FeedExpandSession(sb, in_b.data() + pb, nb, &used);
    pb += nb;
  }
  EXPECT_EQ(FinishExpandSession(sa, nullptr), EngineOk);
  EXPECT_EQ(FinishExpandSession(sb, nullptr), EngineOk);
  EXPECT_EQ(out_a.data, a.Output());
  EXPECT_EQ(out_b.data, b.Output());
}

}  // namespace
