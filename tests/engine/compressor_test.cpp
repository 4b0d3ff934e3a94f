// compressor_test.cpp: CompressStream's streams and callback calls, pinned case by case.
#include "compressor.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "compressor_items.h"
#include "memory_callbacks.h"

namespace {

using namespace zel_test;
using zel::EngineResult;

struct CompressRun {
  EngineResult result;
  Bytes stream;
  CallLog log;
};

CompressRun Compress(const Bytes& input, uint32_t mode = zel::ModeBinary, uint32_t dictionary_size = 4096,
             DeliveryPlan plan = WholeRequests(), void* area = nullptr, uint32_t overclaim = 0) {
  TestEngineArea fresh;
  MemoryPipe pipe(input, std::move(plan));
  pipe.source.overclaim = overclaim;
  const EngineResult result = zel::CompressStream(MemoryPipe::Read, MemoryPipe::Write, area ? area : fresh.get(),
                                                  &pipe, &mode, &dictionary_size);
  return {result, pipe.sink.data, pipe.log};
}

Bytes Repeat(uint8_t byte, size_t n) { return Bytes(n, byte); }

// Bytes in which no pair of neighbours occurs twice and none of `excluded` occurs: appended to
// `bytes`, whose own pairs count as taken.
void AppendUniquePairs(Bytes& bytes, size_t n, const std::vector<uint8_t>& excluded) {
  std::vector<bool> taken(65536, false);
  for (size_t i = 1; i < bytes.size(); ++i) taken[bytes[i - 1] * 256 + bytes[i]] = true;
  std::vector<bool> banned(256, false);
  for (uint8_t b : excluded) banned[b] = true;
  uint32_t previous = bytes.empty() ? 0 : bytes.back();
  for (size_t i = 0; i < n; ++i) {
    const size_t before = bytes.size();
    for (uint32_t step = 0; step < 256; ++step) {
      const uint32_t c = (previous * 97 + 31 + step) % 256;
      if (banned[c] || (!bytes.empty() && taken[previous * 256 + c])) continue;
      if (!bytes.empty()) taken[previous * 256 + c] = true;
      bytes.push_back(static_cast<uint8_t>(c));
      previous = c;
      break;
    }
    ASSERT_EQ(bytes.size(), before + 1) << "no unused pair left";
  }
}

// The item that produces output byte `offset`, and the offset at which it starts.
std::pair<Item, size_t> ItemAt(const DecodedStream& d, size_t offset) {
  size_t at = 0;
  for (const Item& item : d.items) {
    const size_t size = item.length == 0 ? 1 : item.length;
    if (offset < at + size) return {item, at};
    at += size;
  }
  return {Item{9999, 9999}, at};
}

// The read requests a source answering one byte per call causes: per block 4096, 4095, ... for
// each byte, and a last request answered with 0 after the final block's bytes.
std::vector<uint32_t> OneByteRequests(size_t input_size) {
  std::vector<uint32_t> requests;
  size_t left = input_size;
  for (;;) {
    const uint32_t block = static_cast<uint32_t>(std::min<size_t>(left, 4096));
    for (uint32_t j = 0; j < block; ++j) requests.push_back(4096 - j);
    left -= block;
    if (block < 4096) {
      requests.push_back(4096 - block);
      return requests;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Streams whose every byte is known.

struct GoldenCase {
  const char* name;
  Bytes input;
  uint32_t mode;
  uint32_t dictionary_size;
  Bytes stream;
  std::vector<uint32_t> requests;  // empty: not checked here
  std::vector<uint32_t> writes;    // empty: not checked here
  friend void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<Item> ZeroRunItems(size_t n) {
  // Two literals, then matches of 516 at distances 2, 518, ... 3098 in the first block, 3580 at
  // the start of the second block (its index begins 3580 before the parse position), then the
  // farthest the window allows, the last cut at the end of input.
  std::vector<Item> items = {Lit(0), Lit(0)};
  size_t done = 2;
  const uint32_t distances[] = {2, 518, 1034, 1550, 2066, 2582, 3098, 3580};
  for (uint32_t d : distances) {
    items.push_back(Match(516, d));
    done += 516;
  }
  while (n - done > 516) {
    items.push_back(Match(516, 4095));
    done += 516;
  }
  items.push_back(Match(static_cast<uint32_t>(n - done), 4095));
  return items;
}

std::vector<GoldenCase> GoldenCases() {
  return {
      {"Empty", {}, 0, 4096, BytesOf({0x00, 0x06, 0x01, 0xFF}), {4096}, {4}},
      {"OneLiteral", BytesOf("a"), 0, 4096, BytesOf({0x00, 0x06, 0xC2, 0x02, 0xFE, 0x01}), {4096, 4095}, {6}},
      {"ThreeLiterals", BytesOf("abc"), 0, 4096, BytesOf({0x00, 0x06, 0xC2, 0x88, 0x19, 0x0B, 0xF8, 0x07}),
       {4096, 4093}, {8}},
      {"ThreeLiteralsText1024", BytesOf("abc"), 1, 1024, BytesOf({0x01, 0x04, 0x0E, 0x93, 0x11, 0xF0, 0x0F}),
       {4096, 4093}, {7}},
      {"Run520", Repeat('a', 520), 0, 4096,
       EncodeItems(0, 6, {Lit('a'), Lit('a'), Match(516, 2), Match(2, 2)}), {4096, 3576}, {}},
      {"Run600", Repeat('a', 600), 0, 4096,
       BytesOf({0x00, 0x06, 0xC2, 0x84, 0x05, 0xF0, 0x1F, 0x04, 0x95, 0x83, 0x80, 0x7F}), {4096, 3496}, {12}},
      {"Zeros10000", Repeat(0, 10000), 0, 4096, EncodeItems(0, 6, ZeroRunItems(10000)), {4096, 4096, 4096, 2288},
       {}},
  };
}

class GoldenStreams : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenStreams, BytesAndCallsAreExact) {
  const GoldenCase& c = GetParam();
  const CompressRun run = Compress(c.input, c.mode, c.dictionary_size);
  ASSERT_EQ(run.result, zel::EngineOk);
  EXPECT_EQ(run.stream, c.stream);
  if (!c.requests.empty()) {
    EXPECT_EQ(run.log.Requests(), c.requests);
  }
  if (!c.writes.empty()) {
    EXPECT_EQ(run.log.Writes(), c.writes);
  }
  // Reads all come before the one final write in streams this short.
  std::string kinds;
  for (const CallEvent& e : run.log.events) kinds += e.kind;
  EXPECT_EQ(kinds, std::string(kinds.size() - 1, 'R') + "W");
  const DecodedStream decoded = DecodeItems(run.stream);
  EXPECT_TRUE(decoded.complete && decoded.padding_zero);
  EXPECT_EQ(decoded.output, c.input);
}

INSTANTIATE_TEST_SUITE_P(Compressor, GoldenStreams, ::testing::ValuesIn(GoldenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Compressor, ZeroRunDecodesToTheExpectedDistances) {
  // The same vector as a readable item list, so a failure shows which choice went wrong.
  const CompressRun run = Compress(Repeat(0, 10000));
  EXPECT_EQ(DecodeItems(run.stream).items, ZeroRunItems(10000));
}

// ---------------------------------------------------------------------------------------------
// Read requests and write sizes at the block and buffer edges.

TEST(Compressor, ReadRequestsAtBlockEdges) {
  struct Case {
    size_t size;
    std::vector<uint32_t> requests;
    std::vector<uint32_t> deliveries;
  };
  const Case cases[] = {
      {4095, {4096, 1}, {4095, 0}},
      {4096, {4096, 4096}, {4096, 0}},
      {4097, {4096, 4096, 4095}, {4096, 1, 0}},
      {8192, {4096, 4096, 4096}, {4096, 4096, 0}},
  };
  for (const Case& c : cases) {
    const Bytes input = TextLike(c.size, 7);
    const CompressRun run = Compress(input);
    EXPECT_EQ(run.log.Requests(), c.requests) << c.size;
    EXPECT_EQ(run.log.Deliveries(), c.deliveries) << c.size;
    // Exactly 4096: the final block has no new bytes and parses the first block's last 516.
    EXPECT_EQ(DecodeItems(run.stream).output, input) << c.size;
  }
}

TEST(Compressor, OneByteReadsGiveTheSameStream) {
  for (size_t size : {size_t{1}, size_t{4096}, size_t{10000}}) {
    const Bytes input = TextLike(size, 3);
    const CompressRun whole = Compress(input);
    const CompressRun bytewise = Compress(input, 0, 4096, PiecesOf(1));
    EXPECT_EQ(bytewise.stream, whole.stream) << size;
    EXPECT_EQ(bytewise.log.Writes(), whole.log.Writes()) << size;
    EXPECT_EQ(bytewise.log.Requests(), OneByteRequests(size)) << size;
  }
}

TEST(Compressor, WritesAre2048BytesAndOneFinalWrite) {
  // Search random inputs for streams of exactly 2048 bytes: ending on a byte boundary (the
  // EndMarker's last 8 bits are ones, so the last byte is FF) the buffer flushes full on the
  // EndMarker and the final write is empty; ending inside a byte, the final write takes 2048.
  bool seen_boundary = false, seen_partial = false;
  for (uint32_t seed = 1; seed < 400 && !(seen_boundary && seen_partial); ++seed) {
    const Bytes input = RandomBytes(1800 + seed % 40, seed, 64 + seed % 128);
    const CompressRun run = Compress(input);
    if (run.stream.size() != 2048) continue;
    if (run.stream.back() == 0xFF) {
      seen_boundary = true;
      EXPECT_EQ(run.log.Writes(), (std::vector<uint32_t>{2048, 0}));
    } else {
      seen_partial = true;
      EXPECT_EQ(run.log.Writes(), (std::vector<uint32_t>{2048}));
    }
  }
  EXPECT_TRUE(seen_boundary);
  EXPECT_TRUE(seen_partial);

  // Longer streams: every write but the last is 2048, and writes happen while blocks are parsed,
  // after the block's reads and before the next block's.
  const Bytes input = RandomBytes(30000, 11);
  const CompressRun run = Compress(input);
  const std::vector<uint32_t> writes = run.log.Writes();
  ASSERT_GE(writes.size(), 2u);
  size_t total = 0;
  for (size_t i = 0; i + 1 < writes.size(); ++i) {
    EXPECT_EQ(writes[i], 2048u);
    total += writes[i];
  }
  EXPECT_EQ(total + writes.back(), run.stream.size());
  EXPECT_LT(writes.back(), 2048u + (run.stream.size() % 2048 == 0 ? 1 : 0));
  EXPECT_EQ(run.log.events.back().kind, 'W');
  EXPECT_EQ(run.log.events.front().kind, 'R');
}

TEST(Compressor, WritesInterleaveWithReadsBlockByBlock) {
  // Random bytes compress to more than they are, so each block's 2048-byte writes come out
  // before the next block is read: R W W R ...
  const CompressRun run = Compress(RandomBytes(3 * 4096, 5));
  std::string kinds;
  for (const CallEvent& e : run.log.events) kinds += e.kind;
  EXPECT_EQ(kinds.substr(0, 5), "RWRWW") << kinds;
  EXPECT_EQ(kinds.back(), 'W');
}

// ---------------------------------------------------------------------------------------------
// The parse rules.

TEST(Compressor, LazyRuleAtDistances129And130) {
  for (uint32_t distance : {129u, 130u}) {
    // B C D E F y | filler | A B C D z | filler | A B C D E F G H | tail
    // At the last A: 4 bytes match at `distance`; one later, BCDEF matches 5 at the start.
    Bytes input = BytesOf("BCDEFy");
    Bytes filler;
    for (int v = 0x80; v < 0x100; ++v) filler.push_back(static_cast<uint8_t>(v));
    for (int v = 0x00; v < 0x40; ++v) filler.push_back(static_cast<uint8_t>(v));
    size_t next_filler = 0;
    auto fill = [&](size_t n) {
      for (size_t i = 0; i < n; ++i) input.push_back(filler.at(next_filler++));
    };
    fill(10);
    Bytes abcdz = BytesOf("ABCDz");
    input.insert(input.end(), abcdz.begin(), abcdz.end());
    fill(distance - 5);
    const size_t p = input.size();
    Bytes abcdefgh = BytesOf("ABCDEFGH");
    input.insert(input.end(), abcdefgh.begin(), abcdefgh.end());
    fill(10);

    const DecodedStream d = DecodeItems(Compress(input).stream);
    ASSERT_EQ(d.output, input);
    if (distance == 129) {
      EXPECT_EQ(ItemAt(d, p), std::make_pair(Match(4, 129), p));
    } else {
      EXPECT_EQ(ItemAt(d, p), std::make_pair(Lit('A'), p));
      EXPECT_EQ(ItemAt(d, p + 1), std::make_pair(Match(5, static_cast<uint32_t>(p + 1)), p + 1));
    }
  }
}

// A pair that occurs twice, `distance` apart, after `lead_in` and before `tail` bytes in which no
// pair repeats: a match of 2 at the second occurrence when the distance is at most 256, else two
// literals.
void ExpectPairMatchOnlyWithin256(size_t lead_in, uint32_t distance, size_t tail) {
  Bytes input;
  AppendUniquePairs(input, lead_in, {'X', 'Y'});
  input.push_back('X');
  input.push_back('Y');
  // With no tail the pair ends the input, and its earlier copy is followed by 0, the byte a fresh
  // area holds past the end: the search finds 3 bytes, and the parse's cut back to 2 must apply
  // the limit itself.
  if (tail == 0) input.push_back(0);
  AppendUniquePairs(input, distance - 2 - (tail == 0 ? 1 : 0), {'X', 'Y'});
  const size_t p = input.size();
  input.push_back('X');
  input.push_back('Y');
  AppendUniquePairs(input, tail, {'X', 'Y'});
  if (tail != 0) {
    ASSERT_NE(input[p - distance + 2], input[p + 2]);
  }

  const DecodedStream d = DecodeItems(Compress(input).stream);
  ASSERT_EQ(d.output, input);
  if (distance <= 256) {
    EXPECT_EQ(ItemAt(d, p), std::make_pair(Match(2, distance), p));
  } else {
    EXPECT_EQ(ItemAt(d, p), std::make_pair(Lit('X'), p));
    EXPECT_EQ(ItemAt(d, p + 1), std::make_pair(Lit('Y'), p + 1));
  }
  // Nothing else in such input repeats.
  EXPECT_EQ(d.items.size(), input.size() - (distance <= 256 ? 1 : 0));
}

TEST(Compressor, PairMatchReachesDistance256Only) {
  // The block that holds the pair decides how it is searched: a short input's only block, a
  // block after one where no search found anything (random-like data), and a last block that
  // reaches past window index 8192. Where the search itself looks for pairs only 256 back, the
  // parse's own limit never shows; in the other two it must apply it.
  struct Placement {
    const char* name;
    size_t lead_in;
    size_t tail;
  };
  const Placement placements[] = {{"one block", 0, 8}, {"after a block of no matches", 4096, 8},
                                  {"in a last block past 8192", 4096, 3600}, {"at the end of input", 0, 0}};
  for (const Placement& at : placements) {
    for (uint32_t distance : {256u, 257u}) {
      SCOPED_TRACE(std::string(at.name) + ", distance " + std::to_string(distance));
      ExpectPairMatchOnlyWithin256(at.lead_in, distance, at.tail);
    }
  }
}

TEST(Compressor, BytesPastTheEndOfInputDecideBetweenEqualMatches) {
  // S followed by c1 far back, S followed by c2 nearer, and S at the end of input. Both earlier
  // places match all of S; past the end of input the window holds what the area held, which
  // continues one of them further. That one wins, even the farther; the length is cut to |S|.
  const Bytes s = BytesOf("KLMNOPQRSTUVWXYZ0123");
  const uint8_t c1 = 0xC1, c2 = 0xC2;
  Bytes input = s;
  input.insert(input.end(), 8, c1);
  for (int v = 0x80; v < 0x90; ++v) input.push_back(static_cast<uint8_t>(v));
  const uint32_t far_start = 0;
  const uint32_t near_start = static_cast<uint32_t>(input.size());
  input.insert(input.end(), s.begin(), s.end());
  input.insert(input.end(), 8, c2);
  for (int v = 0x90; v < 0xA0; ++v) input.push_back(static_cast<uint8_t>(v));
  const uint32_t p = static_cast<uint32_t>(input.size());
  input.insert(input.end(), s.begin(), s.end());

  struct Case {
    uint8_t fill;
    uint32_t distance;
  };
  const Case cases[] = {{c1, p - far_start}, {c2, p - near_start}, {0xEE, p - near_start}};
  for (const Case& c : cases) {
    TestEngineArea area(c.fill);
    const DecodedStream d = DecodeItems(Compress(input, 0, 4096, WholeRequests(), area.get()).stream);
    EXPECT_EQ(d.output, input);
    EXPECT_EQ(d.items.back(), Match(static_cast<uint32_t>(s.size()), c.distance)) << int{c.fill};
  }
}

// ---------------------------------------------------------------------------------------------
// Parameters and misbehaving callbacks.

TEST(Compressor, WrongParametersAreRefusedBeforeAnyCallback) {
  struct Case {
    uint32_t mode;
    uint32_t dictionary_size;
    EngineResult result;
  };
  const Case cases[] = {
      {0, 3000, zel::EngineInvalidDictionarySize}, {0, 0, zel::EngineInvalidDictionarySize},
      {1, 4097, zel::EngineInvalidDictionarySize}, {2, 4096, zel::EngineInvalidMode},
      {0xFFFFFFFF, 1024, zel::EngineInvalidMode},  {2, 3000, zel::EngineInvalidDictionarySize},
  };
  for (const Case& c : cases) {
    const CompressRun run = Compress(BytesOf("abc"), c.mode, c.dictionary_size);
    EXPECT_EQ(run.result, c.result) << c.mode << " " << c.dictionary_size;
    EXPECT_TRUE(run.log.events.empty());
  }
}

TEST(Compressor, OversizedReadResultIsTakenAsTheRequest) {
  // A source that places what was asked but claims far more: the same stream and requests as
  // an honest one.
  const Bytes input = TextLike(3 * 4096, 9);
  const CompressRun honest = Compress(input);
  const CompressRun lying = Compress(input, 0, 4096, WholeRequests(), nullptr, 0x7FFFFFFF);
  EXPECT_EQ(lying.stream, honest.stream);
  EXPECT_EQ(lying.log.Requests(), honest.log.Requests());

  // One that places 1000 bytes and claims more: each block counts exactly its 4096 bytes and
  // no request ever reaches past the block.
  const CompressRun short_lying = Compress(input, 0, 4096, PiecesOf(1000), nullptr, 5000);
  for (uint32_t r : short_lying.log.Requests()) EXPECT_TRUE(r >= 1 && r <= 4096) << r;
  size_t deliveries = 0;
  for (uint32_t r : short_lying.log.Deliveries()) deliveries += r != 0;
  const DecodedStream d = DecodeItems(short_lying.stream);
  EXPECT_TRUE(d.complete);
  EXPECT_EQ(d.output.size(), deliveries * 4096);  // every delivery fills its block
}

// ---------------------------------------------------------------------------------------------
// Determinism and reuse of the work area.

TEST(Compressor, SameInputSameBytes) {
  const Bytes input = TextLike(50000, 21);
  for (uint32_t mode : {0u, 1u}) {
    for (uint32_t d : {1024u, 2048u, 4096u}) {
      const CompressRun a = Compress(input, mode, d);
      const CompressRun b = Compress(input, mode, d);
      EXPECT_EQ(a.stream, b.stream);
      // Back to back on one area: the second call reads no byte the first wrote unread.
      TestEngineArea area(0x5A);
      const CompressRun c = Compress(input, mode, d, WholeRequests(), area.get());
      const CompressRun e = Compress(input, mode, d, WholeRequests(), area.get());
      EXPECT_EQ(c.stream, e.stream);
    }
  }
}

}  // namespace
