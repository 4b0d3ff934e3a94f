// expander_format_test.cpp: hand-made streams of every kind the format allows, and broken ones, through the three drivers.
//
// What an input must expand to is worked out from where the test bit writer put each item, not
// by another decoder: an item counts once 8 more stream bits stand behind its last bit (the
// look-ahead the expander keeps), the EndMarker once its own last bit is there; up to 4 bytes are
// a stream only when they are a valid header and the EndMarker. Each input goes through
// ExpandStream, ExpandBuffer and the push session; short ones with every way of cutting their
// bytes into pieces, longer ones with a few.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "expand_session.h"
#include "expander.h"
#include "expander_corpus.h"
#include "memory_callbacks.h"
#include "test_bit_writer.h"

namespace {

using namespace zel;
using namespace zel_test;

struct Outcome {
  EngineResult result;
  Bytes output;
  uint64_t stream_bytes;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "{result " << o.result << ", " << o.output.size() << " bytes out, stream_bytes " << o.stream_bytes << "}";
}

bool ValidHeader(const Bytes& input) {
  return input[0] <= ModeText && input[1] >= MinDictionaryBits && input[1] <= MaxDictionaryBits;
}

// What input expands to: a prefix of b's stream, or, when it has an EndMarker, the whole stream
// followed by other bytes (bits b wrote with Bits() before an EndMarker would be unknown items).
Outcome Expected(const StreamBuilder& b, const Bytes& input) {
  const size_t n = input.size();
  if (n < 5) {
    const bool empty_stream = n == 4 && ValidHeader(input) && input[2] == 0x01 && input[3] == 0xFF;
    return {empty_stream ? EngineOk : EngineBadData, {}, n};
  }
  if (input[1] < MinDictionaryBits || input[1] > MaxDictionaryBits) return {EngineInvalidDictionarySize, {}, 0};
  if (input[0] > ModeText) return {EngineInvalidMode, {}, 0};
  const uint64_t available_bits = (n - 2) * 8;
  size_t output_bytes = 0;
  for (const ItemEnd& item : b.ItemEnds()) {
    if (item.end_marker) {
      if (item.end_bit > available_bits) break;
      return {EngineOk, Bytes(b.Output().begin(), b.Output().begin() + item.output_bytes), 2 + (item.end_bit + 7) / 8};
    }
    if (item.end_bit + 8 > available_bits) break;
    output_bytes = item.output_bytes;
  }
  return {EngineAborted, Bytes(b.Output().begin(), b.Output().begin() + output_bytes), n};
}

// Piece sizes that add up to the input's length; empty means whole requests.
using Split = std::vector<uint32_t>;

// Every way of cutting n bytes into pieces: one per set of cut points.
std::vector<Split> EverySplit(size_t n) {
  std::vector<Split> splits;
  if (n == 0) return {Split{}};
  for (uint32_t cuts = 0; cuts < (1u << (n - 1)); ++cuts) {
    Split split;
    uint32_t piece = 1;
    for (size_t i = 0; i + 1 < n; ++i) {
      if ((cuts >> i) & 1) {
        split.push_back(piece);
        piece = 0;
      }
      ++piece;
    }
    split.push_back(piece);
    splits.push_back(split);
  }
  return splits;
}

// For longer inputs: whole, one byte at a time, every cut into two, and a few random ones.
std::vector<Split> SomeSplits(size_t n, uint32_t seed, size_t two_piece_step = 1) {
  std::vector<Split> splits = {Split{}, Split(n, 1)};
  for (size_t at = 1; at < n; at += two_piece_step) splits.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(n - at)});
  std::mt19937 rng(seed);
  for (uint32_t round = 0; round < 6; ++round) {
    Split split;
    for (size_t left = n; left != 0;) {
      const auto piece = static_cast<uint32_t>(std::min<size_t>(left, 1 + rng() % (round % 2 ? 9 : 700)));
      split.push_back(piece);
      left -= piece;
    }
    splits.push_back(split);
  }
  return splits;
}

// ExpandStream, with the reads delivering the split's pieces. Also checks the writes: pieces of
// 4096 and a final one (for a result that writes at all), and that no read follows one of 0.
Outcome RunPull(const Bytes& input, const Split& split, TestEngineArea& area) {
  MemoryPipe pipe(input, split.empty() ? WholeRequests() : SizesThen(split, InputBlockSize));
  Outcome o;
  o.result = ExpandStream(&MemoryPipe::Read, &MemoryPipe::Write, area.get(), &pipe, &o.stream_bytes);
  o.output = pipe.sink.data;
  const std::vector<uint32_t> deliveries = pipe.log.Deliveries();
  for (size_t i = 0; i + 1 < deliveries.size(); ++i) EXPECT_NE(deliveries[i], 0u) << "a read after the input ended";
  std::vector<uint32_t> writes;
  if (o.result == EngineOk || o.result == EngineAborted) {
    writes.assign(o.output.size() / HistorySize, HistorySize);
    writes.push_back(static_cast<uint32_t>(o.output.size() % HistorySize));
  }
  EXPECT_EQ(pipe.log.Writes(), writes);
  return o;
}

// ExpandBuffer from a heap block of exactly the input's size (a read past it is caught under
// ASan) into one of exactly `capacity` bytes.
Outcome RunBuffer(const Bytes& input, size_t capacity, TestEngineArea& area) {
  const std::unique_ptr<uint8_t[]> in(new uint8_t[input.size()]);
  if (!input.empty()) std::memcpy(in.get(), input.data(), input.size());
  const std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
  const BufferExpansion e = ExpandBuffer(in.get(), input.size(), out.get(), capacity, area.get());
  EXPECT_FALSE(e.output_full);
  EXPECT_LE(e.output_bytes, capacity);
  return {e.result, Bytes(out.get(), out.get() + std::min(e.output_bytes, capacity)), e.stream_bytes};
}

struct SessionSink {
  Bytes data;
  static void ZEL_CDECL Write(void* buffer, uint32_t* count, void* user) {
    EXPECT_GT(*count, 0u);
    auto* self = static_cast<SessionSink*>(user);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    self->data.insert(self->data.end(), bytes, bytes + *count);
  }
};

// The push session fed the split's pieces, each from a heap block of its own size. Checks that
// the feed that sees the EndMarker says where the stream ended.
Outcome RunSession(const Bytes& input, const Split& split, TestEngineArea& area) {
  auto* session = ::new (area.get()) ExpandSession;
  SessionSink sink;
  BeginExpandSession(session, &SessionSink::Write, &sink);
  const Split pieces = split.empty() ? Split{static_cast<uint32_t>(input.size())} : split;
  size_t offset = 0;
  bool ended = false;
  uint64_t end_offset = 0;
  for (uint32_t piece : pieces) {
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[piece]);
    if (piece != 0) std::memcpy(copy.get(), input.data() + offset, piece);
    size_t used = 0;
    const ExpandSessionStatus status = FeedExpandSession(session, copy.get(), piece, &used);
    if (status == ExpandStreamEnded && !ended) {
      ended = true;
      end_offset = offset + used;
    }
    offset += piece;
  }
  Outcome o;
  o.result = FinishExpandSession(session, &o.stream_bytes);
  o.output = sink.data;
  EXPECT_EQ(ended, o.result == EngineOk);
  if (ended) {
    EXPECT_EQ(end_offset, o.stream_bytes);
  }
  return o;
}

// Runs input through all three drivers with each split and compares with the expected outcome.
void ExpectEveryDriverGives(const Outcome& expected, const Bytes& input, const std::vector<Split>& splits,
                            TestEngineArea& area) {
  ASSERT_EQ(RunBuffer(input, expected.output.size(), area), expected) << "ExpandBuffer, exact room";
  ASSERT_EQ(RunBuffer(input, expected.output.size() + 1000, area), expected) << "ExpandBuffer, room to spare";
  for (const Split& split : splits) {
    SCOPED_TRACE(::testing::PrintToString(split));
    ASSERT_EQ(RunPull(input, split, area), expected) << "ExpandStream";
    ASSERT_EQ(RunSession(input, split, area), expected) << "push session";
  }
}

// Every prefix of the stream, and, when it has an EndMarker, the whole stream followed by each
// trailer, in every split (short inputs) or some.
void ExpectEveryCutOf(const StreamBuilder& b, const std::vector<Bytes>& trailers, size_t every_split_up_to,
                      TestEngineArea& area) {
  const Bytes stream = b.Stream();
  std::vector<Bytes> inputs;
  for (size_t n = 0; n <= stream.size(); ++n) inputs.emplace_back(stream.begin(), stream.begin() + n);
  const bool ended = std::any_of(b.ItemEnds().begin(), b.ItemEnds().end(), [](const ItemEnd& e) { return e.end_marker; });
  if (ended)
    for (const Bytes& t : trailers) inputs.push_back(Concat(stream, t));
  for (const Bytes& input : inputs) {
    SCOPED_TRACE(::testing::PrintToString(input));
    const auto splits = input.size() <= every_split_up_to ? EverySplit(input.size()) : SomeSplits(input.size(), 1);
    ExpectEveryDriverGives(Expected(b, input), input, splits, area);
  }
}

struct ShortCase {
  std::string name;
  std::function<void(StreamBuilder&)> items;
  uint32_t mode;
  uint32_t dictionary_bits;
};

// Short streams: the EndMarker at every bit position of a byte, in both modes and every window;
// every length slot's shortest and longest length; distances at the edges of the prefixes and
// of the reach; matches that reach back before the first byte (zeros) or repeat themselves;
// text codes of every path; padding bits that are not 0; long runs of zero or one bits.
std::vector<ShortCase> ShortCases() {
  std::vector<ShortCase> cases;
  for (uint32_t mode : {ModeBinary, ModeText})
    for (uint32_t bits = MinDictionaryBits; bits <= MaxDictionaryBits; ++bits)
      cases.push_back({"EndMarker alone", [](StreamBuilder& b) { b.EndMarker(); }, mode, bits});
  // Binary literals are 9 bits: after k of them the EndMarker starts at bit k % 8 of a byte.
  for (uint32_t k = 1; k <= 8; ++k)
    cases.push_back({"binary literals then EndMarker: " + std::to_string(k),
                     [k](StreamBuilder& b) {
                       for (uint32_t i = 0; i < k; ++i) b.Literal(static_cast<uint8_t>(0x5A + 0x31 * i));
                       b.EndMarker();
                     },
                     ModeBinary, 4 + k % 3});
  // Text codes of 4, 5, 7, 8, 11, 12 and 13 bits, through every lookup path.
  for (uint8_t byte : {0x20, 0x65, 0x0A, 0x09, 0x00, 0x7F, 0x80, 0xA9, 0xFE, 0xFF})
    cases.push_back({"text literal " + std::to_string(byte) + " twice",
                     [byte](StreamBuilder& b) { b.Literal(byte).Literal(byte).EndMarker(); }, ModeText, 5});
  // The shortest and the longest length of every slot, overlapping its own bytes.
  for (uint32_t slot = 0; slot < LengthSlotCount; ++slot) {
    const LengthCode& c = LengthCodeTable[slot];
    const uint32_t shortest = MinMatchLength + c.base;
    const uint32_t longest = std::min(MaxMatchLength, shortest + (1u << c.extra_bits) - 1);
    for (uint32_t length : {shortest, longest})
      for (uint32_t mode : {ModeBinary, ModeText})
        cases.push_back({"slot " + std::to_string(slot) + " length " + std::to_string(length),
                         [length](StreamBuilder& b) { b.Literal('a').Literal('b').Match(length, 2).EndMarker(); }, mode,
                         4 + (slot + mode) % 3});
  }
  // Distances at both ends of prefixes 0, 1, 2, 31, 62 and 63, for length 2 (2 low bits) and
  // longer lengths (the dictionary's), all reaching back before the first byte.
  for (uint32_t bits = MinDictionaryBits; bits <= MaxDictionaryBits; ++bits)
    for (uint32_t length : {2u, 3u, 300u})
      for (uint32_t prefix : {0u, 1u, 2u, 31u, 62u, 63u})
        for (uint32_t low : {0u, 1u}) {
          const uint32_t low_bits = length == 2 ? ShortMatchLowBits : bits;
          const uint32_t distance = (prefix << low_bits) + (low ? (1u << low_bits) - 1 : 0) + 1;
          cases.push_back({"length " + std::to_string(length) + " distance " + std::to_string(distance),
                           [length, distance](StreamBuilder& b) { b.Literal('q').Match(length, distance).EndMarker(); },
                           (prefix + low) % 2, bits});
        }
  cases.push_back({"longest match at distance 1 first",
                   [](StreamBuilder& b) { b.Match(MaxMatchLength, 1).Match(MaxMatchLength, 1).Literal(7).EndMarker(); },
                   ModeBinary, 6});
  cases.push_back({"matches only, from the start",
                   [](StreamBuilder& b) { b.Match(2, 1).Match(3, 4096).Match(2, 256).Literal(1).Match(9, 1).EndMarker(); },
                   ModeText, 6});
  // After the EndMarker the rest of its byte is padding; ones there change nothing.
  for (uint32_t k : {1u, 3u, 6u})
    cases.push_back({"padding of ones after " + std::to_string(k) + " literals",
                     [k](StreamBuilder& b) {
                       for (uint32_t i = 0; i < k; ++i) b.Literal(0xC3);
                       b.EndMarker().Bits(0xFF, 8 - k % 8);
                     },
                     ModeBinary, 6});
  // All zero bits: text 0xFF literals (14 bits each), binary 0x00 literals.
  cases.push_back({"text zero bits", [](StreamBuilder& b) { for (int i = 0; i < 5; ++i) b.Literal(0xFF); }, ModeText, 4});
  cases.push_back({"binary zero bits", [](StreamBuilder& b) { for (int i = 0; i < 8; ++i) b.Literal(0x00); }, ModeBinary, 4});
  // All one bits in binary mode: matches of 3 at distance 2^bits, from before the start.
  for (uint32_t bits = MinDictionaryBits; bits <= MaxDictionaryBits; ++bits)
    cases.push_back({"binary one bits",
                     [bits](StreamBuilder& b) { for (int i = 0; i < 6; ++i) b.Match(3, 1u << bits); }, ModeBinary, bits});
  cases.push_back({"second EndMarker after the first",
                   [](StreamBuilder& b) { b.Literal(0x10).EndMarker().EndMarker(); }, ModeText, 4});
  return cases;
}

TEST(ExpandFormat, ShortStreamsEveryCutEverySplit) {
  auto area = std::make_unique<TestEngineArea>(0x6B);
  for (const ShortCase& c : ShortCases()) {
    SCOPED_TRACE(c.name + " mode " + std::to_string(c.mode) + " bits " + std::to_string(c.dictionary_bits));
    StreamBuilder b(c.mode, c.dictionary_bits);
    c.items(b);
    ExpectEveryCutOf(b, {Bytes{0x00}, Bytes{0xFF}, BytesOf({0x01, 0xFF, 0x80})}, 11, *area);
  }
}

// Header bytes: the dictionary is tested before the mode, and only 0/1 with 4..6 pass; at 4 bytes
// only a valid header with the EndMarker is a stream.
TEST(ExpandFormat, EveryHeader) {
  auto area = std::make_unique<TestEngineArea>(0x6B);
  StreamBuilder end_only(ModeBinary, 6);
  end_only.EndMarker();
  for (uint32_t mode = 0; mode < 256; ++mode)
    for (uint32_t bits = 0; bits < 256; ++bits) {
      Bytes input = Concat(BytesOf({static_cast<int>(mode), static_cast<int>(bits)}), BytesOf({0x01, 0xFF, 0x00}));
      SCOPED_TRACE(::testing::PrintToString(input));
      const Outcome expected = Expected(end_only, input);
      ASSERT_EQ(RunPull(input, {}, *area), expected);
      ASSERT_EQ(RunBuffer(input, 0, *area), expected);
      ASSERT_EQ(RunSession(input, {}, *area), expected);
      input.pop_back();
      const Outcome four = Expected(end_only, input);
      ASSERT_EQ(RunPull(input, {}, *area), four);
      ASSERT_EQ(RunBuffer(input, 0, *area), four);
      ASSERT_EQ(RunSession(input, {}, *area), four);
    }
}

// Before the long items: history of random bytes, so that every distance copies something else.
StreamBuilder WithHistory(uint32_t mode, uint32_t bits, uint32_t seed) {
  StreamBuilder b(mode, bits);
  b.Literals(mode == ModeText ? TextLike(HistorySize, seed) : RandomBytes(HistorySize, seed));
  return b;
}

void ExpectLongStream(const StreamBuilder& b, TestEngineArea& area, uint32_t seed) {
  const Bytes stream = b.Stream();
  ASSERT_EQ(Expected(b, stream).result, EngineOk);
  ExpectEveryDriverGives(Expected(b, stream), stream, SomeSplits(stream.size(), seed, 4999), area);
}

// Every length 2..518 at the shortest distances, the copy's word sizes and the dictionary's reach.
TEST(ExpandFormat, EveryLengthAtEdgeDistances) {
  auto area = std::make_unique<TestEngineArea>(0x6B);
  for (uint32_t mode : {ModeBinary, ModeText})
    for (uint32_t bits = MinDictionaryBits; bits <= MaxDictionaryBits; ++bits) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " bits " + std::to_string(bits));
      StreamBuilder b = WithHistory(mode, bits, 10 * mode + bits);
      for (uint32_t length = MinMatchLength; length <= MaxMatchLength; ++length)
        for (uint32_t distance : {1u, 2u, 3u, 7u, 8u, 15u, 16u, 17u, 33u, 255u, 256u, DictionarySizeOf(bits)}) {
          b.Match(length, length == 2 ? std::min(distance, MaxShortMatchDistance) : distance);
          if (length % 7 == 0) b.Literal(static_cast<uint8_t>(length));
        }
      b.EndMarker();
      ExpectLongStream(b, *area, bits);
    }
}

// Every distance each length's low bits can send, for length 2 and for longer ones.
TEST(ExpandFormat, EveryDistance) {
  auto area = std::make_unique<TestEngineArea>(0x6B);
  for (uint32_t mode : {ModeBinary, ModeText})
    for (uint32_t bits = MinDictionaryBits; bits <= MaxDictionaryBits; ++bits) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " bits " + std::to_string(bits));
      StreamBuilder b = WithHistory(mode, bits, 20 + 10 * mode + bits);
      for (uint32_t distance = 1; distance <= MaxShortMatchDistance; ++distance) b.Match(2, distance);
      for (uint32_t distance = 1; distance <= DictionarySizeOf(bits); ++distance) {
        b.Match(3 + distance % 29, distance);
        if (distance % 5 == 0) b.Literal(static_cast<uint8_t>(distance));
      }
      b.EndMarker();
      ExpectLongStream(b, *area, bits);
    }
}

// Output ending at, and matches crossing, the ends of the 4096-byte writes and the window's moves,
// copying from just before each.
TEST(ExpandFormat, MatchesAcrossWritesAndWindowMoves) {
  auto area = std::make_unique<TestEngineArea>(0x6B);
  for (uint32_t end_offset : {0u, 1u, 517u}) {
    for (uint32_t mode : {ModeBinary, ModeText}) {
      StreamBuilder b(mode, 6);
      b.Literals(RandomBytes(7, mode));
      for (uint32_t k = 1; k <= 5; ++k) {
        while (b.Output().size() + 1 < k * HistorySize) {
          const size_t room = k * HistorySize - 1 - b.Output().size();
          if (room >= MaxMatchLength) b.Match(MaxMatchLength, 4096 - k);
          else if (room >= MinMatchLength) b.Match(static_cast<uint32_t>(room), 3 + k);
          else b.Literal(static_cast<uint8_t>(k));
        }
        b.Match(MaxMatchLength, k % 2 ? 4096 : 1);
      }
      while (b.Output().size() % HistorySize != end_offset) b.Literal(0x33);
      b.EndMarker();
      SCOPED_TRACE(b.Output().size());
      ExpectLongStream(b, *area, end_offset + mode);
    }
  }
}

// Literal runs far longer than a write or the window, as incompressible data gives: a push
// session handed the stream in one piece decodes it in place, with no block end to stop a run.
TEST(ExpandFormat, LiteralRunsLongerThanTheWindow) {
  auto area = std::make_unique<TestEngineArea>(0x6B);
  for (uint32_t mode : {ModeBinary, ModeText}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    StreamBuilder b(mode, 6);
    b.Literals(RandomBytes(3 * MoveThreshold, 50 + mode)).Match(MaxMatchLength, 4096).Literal(0x5C).EndMarker();
    ExpectLongStream(b, *area, 60 + mode);
  }
}

// A medium stream of random items, cut at every byte, with trailing bytes after its end.
TEST(ExpandFormat, MediumStreamsEveryCut) {
  auto area = std::make_unique<TestEngineArea>(0x6B);
  for (uint32_t mode : {ModeBinary, ModeText}) {
    const StreamBuilder b = RandomItems(40 + mode, mode, 4 + mode, 700);
    const Bytes stream = b.Stream();
    for (size_t n = 0; n <= stream.size(); ++n) {
      const Bytes input(stream.begin(), stream.begin() + n);
      SCOPED_TRACE(n);
      std::vector<Split> splits = {Split{}, Split(n, 1)};
      if (n >= 2) splits.push_back({static_cast<uint32_t>(n / 2), static_cast<uint32_t>(n - n / 2)});
      ExpectEveryDriverGives(Expected(b, input), input, n == stream.size() ? SomeSplits(n, 3) : splits, *area);
    }
    const Bytes trailed = Concat(stream, RandomBytes(300, mode));
    ExpectEveryDriverGives(Expected(b, trailed), trailed, SomeSplits(trailed.size(), 4), *area);
  }
}

}  // namespace
