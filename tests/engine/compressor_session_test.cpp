// compressor_session_test.cpp: the push session gives CompressStream's bytes and write calls under any piece sizes.
#include "compress_session.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compressor.h"
#include "compressor_items.h"
#include "memory_callbacks.h"

namespace {

using namespace zel_test;

// Both the pull and the push side start from an area filled with this byte. Comparisons near the
// end of input can run on into area bytes past the data, so different fills could give different
// streams.
constexpr uint8_t AreaFill = 0x3C;

struct Output {
  Bytes stream;
  // Sizes of the write calls in order. The defaulted comparison covers them too, so equal bytes
  // split into different writes still count as a difference.
  std::vector<uint32_t> writes;
  bool operator==(const Output&) const = default;
};

Output Pull(const Bytes& input, uint32_t mode, uint32_t d) {
  TestEngineArea area(AreaFill);
  MemoryPipe pipe(input);
  EXPECT_EQ(zel::CompressStream(MemoryPipe::Read, MemoryPipe::Write, area.get(), &pipe, &mode, &d), zel::EngineOk);
  return {pipe.sink.data, pipe.log.Writes()};
}

// Piece sizes: a fixed size, or seeded random sizes from 0 (empty feeds) to 9000.
std::vector<size_t> Pieces(size_t total, int piece, uint32_t seed) {
  std::vector<size_t> out;
  std::mt19937 rng(seed);
  // A total of 0 gives no pieces at all, so the session is ended without a single feed.
  for (size_t done = 0; done < total;) {
    // The last piece is cut to what is left: 4097 bytes in pieces of 4096 give 4096 and 1. A
    // random 0 is kept as an empty feed and leaves `done` where it was.
    const size_t n = std::min<size_t>(total - done, piece > 0 ? piece : rng() % 9001);
    out.push_back(n);
    done += n;
  }
  return out;
}

// The session record lives inside `area`, so `area` must be declared before `session`, whose
// initializer calls it. The sink points at this object's own log and the session is given the
// sink's address, so a Session must stay where it was built.
struct Session {
  TestEngineArea area{AreaFill};
  MemorySink sink;
  CallLog log;
  zel::CompressSession* session = reinterpret_cast<zel::CompressSession*>(area.get());

  // The log is attached before the session begins, so no write can go unrecorded. A constructor
  // cannot use ASSERT_EQ, which returns from the function, hence EXPECT_EQ.
  Session(uint32_t mode, uint32_t d) {
    sink.log = &log;
    EXPECT_EQ(zel::BeginCompressSession(session, MemorySink::Write, &sink, mode, d), zel::EngineOk);
  }
  void Feed(const uint8_t* data, size_t n) { zel::FeedCompressSession(session, data, n); }
  // Returns copies, so a result stays fixed even if the session is called again afterwards.
  Output End() {
    zel::EndCompressSession(session);
    return {sink.data, log.Writes()};
  }
};

// `seed` affects only the random split, chosen by a `piece` of 0 or less.
Output Push(const Bytes& input, uint32_t mode, uint32_t d, int piece, uint32_t seed) {
  Session s(mode, d);
  size_t at = 0;
  for (size_t n : Pieces(input.size(), piece, seed)) {
    s.Feed(input.data() + at, n);
    at += n;
  }
  return s.End();
}

Bytes Input(int kind, size_t n, uint32_t seed) {
  switch (kind) {
    case 0: return TextLike(n, seed);
    case 1: return RandomBytes(n, seed);
    case 2: return RandomBytes(n, seed, 3);
    default: return Bytes(n, 'z');
  }
}

TEST(CompressSession, SameBytesAndWritesAsCompressStream) {
  const std::vector<size_t> sizes = {0, 1, 515, 4095, 4096, 4097, 8192, 12805, 70001};
  const int pieces[] = {1, 2, 7, 4096, 4097, -1};
  uint32_t seed = 1;
  for (int kind = 0; kind < 4; ++kind) {
    for (size_t size : sizes) {
      const Bytes input = Input(kind, size, seed++);
      for (uint32_t mode : {0u, 1u}) {
        for (uint32_t d : {1024u, 2048u, 4096u}) {
          const Output want = Pull(input, mode, d);
          for (int piece : pieces) {
            if (piece == 1 && size > 20000 && d != 4096) continue;  // one-byte feeds: one size suffices
            ASSERT_EQ(Push(input, mode, d, piece, seed), want)
                << "kind " << kind << " size " << size << " mode " << mode << " D " << d << " piece " << piece;
          }
        }
      }
    }
  }
}

TEST(CompressSession, WritesHappenWhileFeeding) {
  // Each full block is compressed inside the Feed that completes it, so the output keeps up
  // with the input: random bytes (all literals) give 2048-byte writes before the end.
  const Bytes input = RandomBytes(5 * 4096, 3);
  Session s(0, 4096);
  s.Feed(input.data(), 4095);
  EXPECT_TRUE(s.log.events.empty());
  s.Feed(input.data() + 4095, 1);
  // Of the first 4096 bytes, the last 516 are held back as lookahead. The literals of the other
  // 3580 fill one write but not a second.
  EXPECT_EQ(s.log.Writes(), std::vector<uint32_t>{2048});
  s.Feed(nullptr, 0);
  s.Feed(input.data() + 4096, input.size() - 4096);
  const size_t before_end = s.log.Writes().size();
  // Nine writes are 18432 bytes for 20480 fed, so the output cannot have been held back until the
  // end.
  EXPECT_GE(before_end, 9u);
  const Output out = s.End();
  EXPECT_EQ(out, Pull(input, 0, 4096));
  EXPECT_EQ(DecodeItems(out.stream).output, input);
}

TEST(CompressSession, InterleavedSessionsInSeparateRecords) {
  const Bytes a = TextLike(100000, 5), b = RandomBytes(60000, 6, 16);
  Session first(1, 2048), second(0, 4096);
  std::mt19937 rng(7);
  size_t at_a = 0, at_b = 0;
  // Once one input is used up, its session gets empty feeds until the other is done.
  while (at_a < a.size() || at_b < b.size()) {
    const size_t na = std::min<size_t>(a.size() - at_a, rng() % 5000);
    first.Feed(a.data() + at_a, na);
    at_a += na;
    const size_t nb = std::min<size_t>(b.size() - at_b, rng() % 3000);
    second.Feed(b.data() + at_b, nb);
    at_b += nb;
  }
  // The session begun last ends first, while the other is still open.
  EXPECT_EQ(second.End(), Pull(b, 0, 4096));
  EXPECT_EQ(first.End(), Pull(a, 1, 2048));
}

TEST(CompressSession, SessionBesidePullCallOnAnotherThread) {
  const Bytes a = TextLike(400000, 8), b = RandomBytes(300000, 9, 64);
  // The expected outputs are made before the thread starts, so they come from calls that ran
  // alone.
  const Output want_a = Pull(a, 0, 4096), want_b = Pull(b, 1, 1024);
  Output got_a, got_b;
  std::thread pull([&] { got_b = Pull(b, 1, 1024); });
  got_a = Push(a, 0, 4096, -1, 10);
  // The thread writes `got_b`, so it must be joined before the comparison reads it.
  pull.join();
  EXPECT_EQ(got_a, want_a);
  EXPECT_EQ(got_b, want_b);
}

TEST(CompressSession, WrongParametersAndCallsAfterTheEnd) {
  struct Case {
    uint32_t mode, d;
    zel::EngineResult result;
  };
  const Case cases[] = {{0, 3000, zel::EngineInvalidDictionarySize},
                        {2, 4096, zel::EngineInvalidMode},
                        {2, 0, zel::EngineInvalidDictionarySize}};
  for (const Case& c : cases) {
    TestEngineArea area;
    MemorySink sink;
    CallLog log;
    sink.log = &log;
    auto* session = reinterpret_cast<zel::CompressSession*>(area.get());
    // The area holds an open session first: the failed begin leaves it taking nothing all the same.
    MemorySink earlier;
    ASSERT_EQ(zel::BeginCompressSession(session, MemorySink::Write, &earlier, 0, 4096), zel::EngineOk);
    EXPECT_EQ(zel::BeginCompressSession(session, MemorySink::Write, &sink, c.mode, c.d), c.result);
    const Bytes input = TextLike(10000, 1);
    zel::FeedCompressSession(session, input.data(), input.size());
    zel::EndCompressSession(session);
    EXPECT_TRUE(log.events.empty());
    // `earlier` has no log, so its bytes are checked instead. Either sink receiving output would
    // show that a session was still open.
    EXPECT_TRUE(earlier.data.empty());
  }

  Session s(0, 4096);
  const Bytes input = BytesOf("abc");
  s.Feed(input.data(), input.size());
  const Output out = s.End();
  EXPECT_EQ(out, Pull(input, 0, 4096));
  s.Feed(input.data(), input.size());
  zel::EndCompressSession(s.session);
  EXPECT_EQ(s.log.Writes(), out.writes);  // nothing more after the end
}

}  // namespace
