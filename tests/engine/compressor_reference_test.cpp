// compressor_reference_test.cpp: CompressStream against the plain reference compressor
// (reference_compressor.h), stream for stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compressor.h"
#include "compressor_items.h"
#include "list_byte_tie.h"
#include "memory_callbacks.h"
#include "reference_compressor.h"

namespace {

using namespace zel_test;
using zel_test::ReferenceCompress;  // beside the overload below, which would hide it

Bytes ReferenceCompress(const Bytes& input, uint32_t mode, uint32_t d, uint8_t fill) {
  TestEngineArea area(fill);
  return ReferenceCompress(area, input, mode, d);
}

Bytes EngineCompress(TestEngineArea& area, const Bytes& input, uint32_t mode, uint32_t d) {
  MemoryPipe pipe(input);
  EXPECT_EQ(zel::CompressStream(MemoryPipe::Read, MemoryPipe::Write, area.get(), &pipe, &mode, &d), zel::EngineOk);
  return pipe.sink.data;
}

Bytes EngineCompress(const Bytes& input, uint32_t mode, uint32_t d, uint8_t fill) {
  TestEngineArea area(fill);
  return EngineCompress(area, input, mode, d);
}

// Data whose end of input leaves many candidates tied: a short period throughout, so that in a
// long last block the comparisons at the end run on through the previous block's bytes and
// into the position list behind the window.
Bytes Periodic(size_t n, uint32_t period, uint32_t seed) {
  const Bytes unit = RandomBytes(period, seed, 4);
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = unit[i % period];
  return out;
}

TEST(CompressorReference, SameStreamAsThePlainReading) {
  struct Input {
    std::string name;
    Bytes bytes;
  };
  std::vector<Input> inputs;
  for (size_t size : {size_t{1}, size_t{700}, size_t{3700}, size_t{4096}, size_t{4096 + 4000}, size_t{8192 + 3650},
                      size_t{12288 + 4095}})
    for (uint32_t period : {1u, 3u, 7u, 20u})
      inputs.push_back({"period" + std::to_string(period) + "_" + std::to_string(size), Periodic(size, period, period)});
  for (size_t size : {size_t{5000}, size_t{4096 + 3900}, size_t{20000}}) {
    inputs.push_back({"text_" + std::to_string(size), TextLike(size, 3)});
    inputs.push_back({"alphabet3_" + std::to_string(size), RandomBytes(size, 4, 3)});
    inputs.push_back({"random_" + std::to_string(size), RandomBytes(size, 5)});
  }
  {
    // At the first block's last position (input offset 4096 - 516 - 1) a 3-byte match, and a
    // 9-byte one at the next position, the next block's first: the match is taken without the
    // lazy look, which the block end leaves out.
    Bytes bytes = RandomBytes(6000, 11);
    const size_t last = zel::BlockSize - zel::LookaheadSize - 1;
    const std::string s = "ABCDEFGHIJ";
    std::copy(s.begin(), s.begin() + 3, bytes.begin() + (last - 300));
    bytes[last - 297] = 'z';
    std::copy(s.begin() + 1, s.end(), bytes.begin() + (last - 200));
    std::copy(s.begin(), s.end(), bytes.begin() + last);
    inputs.push_back({"longer_match_after_a_block_end", bytes});
  }
  {
    // The input ends in a 3-byte match that reaches its last byte. At the next position the
    // comparison runs on into the area's bytes past the end (0 or 0xA5 here), where a pair
    // followed by six of them makes a longer match: the lazy look still applies, so a literal
    // and a cut 2-byte match come out, not the 3-byte match.
    const std::string s = "KLMx" "LM" + std::string(6, '\0') + "y" "LM" + std::string(6, '\xA5') + "z" "KLM";
    inputs.push_back({"match_to_the_end_of_input_and_a_longer_one_past_it", Bytes(s.begin(), s.end())});
  }
  for (const Input& input : inputs) {
    for (uint32_t d : {1024u, 2048u, 4096u}) {
      for (uint8_t fill : {uint8_t{0}, uint8_t{0xA5}}) {
        const uint32_t mode = (d + fill) % 2;
        ASSERT_EQ(EngineCompress(input.bytes, mode, d, fill), ReferenceCompress(input.bytes, mode, d, fill))
            << input.name << " D=" << d << " fill " << int{fill};
      }
    }
  }
}

TEST(CompressorReference, LastBlockTieDecidedByThePositionList) {
  // Window indices of the last block (the second, D = 4096, 4080 new bytes at 4612 to 8691).
  // The input ends inside a run of 'a' that the previous block's bytes continue up to index
  // 8707; past it lies the position list, whose first entry is the position 5000 of the only
  // pair 01 00 (PairHash 4, the lowest present): bytes 88 13. Two earlier runs of 40 'a' tie
  // up to there; the farther is followed by 88 and so matches one byte further.
  const uint32_t block_start = 4612, x = 5000, far = 6000, near = 7000, p = 8668, end = 8692;
  Bytes window(8708);
  std::mt19937 rng(17);
  for (auto& b : window) b = static_cast<uint8_t>('c' + rng() % 24);
  window[x] = 0x01, window[x + 1] = 0x00, window[x + 2] = 0x07;
  std::fill(window.begin() + far, window.begin() + far + 40, 'a');
  window[far + 40] = static_cast<uint8_t>(x & 0xFF);
  std::fill(window.begin() + near, window.begin() + near + 40, 'a');
  window[near + 40] = 'b';
  window[p - 1] = 'X';
  std::fill(window.begin() + p, window.begin() + end, 'a');
  // The first block: filler, ending in the 16 'a' that stay at indices 8692 to 8707.
  Bytes input(4096);
  for (auto& b : input) b = static_cast<uint8_t>('c' + rng() % 24);
  std::fill(input.begin() + 4080, input.end(), 'a');
  input.insert(input.end(), window.begin() + block_start, window.begin() + end);

  const Bytes reference = ReferenceCompress(input, 0, 4096, 0);
  const DecodedStream decoded = DecodeItems(reference);
  ASSERT_EQ(decoded.output, input);
  EXPECT_EQ(decoded.items.back(), Match(end - p, p - far));  // cut at the end of input
  EXPECT_EQ(EngineCompress(input, 0, 4096, 0), reference);
}

void ExpectTieWonBy(const Bytes& reference, const Bytes& input, uint32_t winner, const char* name) {
  const DecodedStream decoded = DecodeItems(reference);
  ASSERT_EQ(decoded.output, input) << name;
  EXPECT_EQ(decoded.items.back(), Match(20, TieP - winner)) << name;
}

// Ends `input` with the tie and checks, in one call with D = 4096, that `winner` wins it in the
// reference's stream and that the engine writes that stream too.
void ExpectTieAfter(Bytes input, uint32_t winner, const char* name) {
  const Bytes last = TieOnTheListsFirstByte();
  input.insert(input.end(), last.begin(), last.end());
  const Bytes reference = ReferenceCompress(input, 0, 4096, 0);
  ExpectTieWonBy(reference, input, winner, name);
  EXPECT_EQ(EngineCompress(input, 0, 4096, 0), reference) << name;
}

TEST(CompressorReference, LastBlockOf4095BytesHashesTheListsFirstByte) {
  std::vector<ListByteCase> cases(std::begin(ListByteCases), std::end(ListByteCases));
  // 0x1300 lies 252 past the scan's start, in the lanes its vector steps take last; in a call the
  // fill's 00 00 would come first (the call test's own row).
  cases.push_back({"least pair 01 00 at 0x1300", 0x1300, {0x01, 0x00}, TieFar});
  for (const ListByteCase& c : cases) {
    Bytes input = BlockBeforeTheTie(c);
    ExpectTieAfter(input, c.winner, c.name);
  }
}

TEST(CompressorReference, LeastPairAtTheFirstPositionAfterTheVectorSteps) {
  // The kept positions 516 to 4096 are scanned 16 at a time up to 4083 and one by one from 4084
  // (0x1FF4 before the window move), where 01 00 is the least pair. The next, 02 00 at 0x1300,
  // has the low byte 00 that would sort the 00 at 8707 first and let the far string win.
  const ListByteCase c = {"least pair 01 00 at 0x1FF4", 0x1FF4, {0x01, 0x00}, TieNear};
  Bytes input = BlockBeforeTheTie(c);
  input[0x1300 - 4612] = 0x02;
  input[0x1301 - 4612] = 0x00;
  ExpectTieAfter(input, c.winner, c.name);
}

TEST(CompressorReference, ACallLeavesTheListsFirstByteForTheNext) {
  // The area's fill 00 stays at 8707.
  std::vector<ListByteCase> cases(std::begin(ListByteCases), std::end(ListByteCases));
  // With no 00 00 among the call's bytes its least pair is the fill's 00 00 at the last position
  // it indexed, 7612, past its bytes: the list byte BC, not the 00 of 01 00 at 0x1300.
  cases.push_back({"least pair 01 00 at 0x1300, 00 00 after the call's bytes", 0x1300, {0x01, 0x00}, TieNear});
  for (const ListByteCase& c : cases) {
    if (!FitsTheCallBefore(c)) continue;
    const Bytes before = CallBeforeTheTie(c);
    const Bytes input = TieOnTheListsFirstByte();

    TestEngineArea reference_area(0), engine_area(0);
    const Bytes reference_before = ReferenceCompress(reference_area, before, 1, 4096);
    ASSERT_EQ(EngineCompress(engine_area, before, 1, 4096), reference_before) << c.name;
    const Bytes reference = ReferenceCompress(reference_area, input, 0, 4096);
    ExpectTieWonBy(reference, input, c.winner, c.name);
    EXPECT_EQ(EngineCompress(engine_area, input, 0, 4096), reference) << c.name;
  }
}

TEST(CompressorReference, LeastPairTiedAcrossTheWindowMoveKeepsTheFirst) {
  // Three blocks, D = 4096, the last of 4095 bytes: the second's index starts in the first's
  // bytes, so its least pair 00 00 can lie below 4096, where the window move drops it, and above,
  // where it stays (here below the last block's index). The list's first byte is the low byte of
  // the first of them: 00 sorts the 00 at 8707 first and the far string wins.
  struct Case {
    const char* name;
    uint32_t pair_at, again_at;  // where the second block holds 00 00 (its window indices)
    uint32_t winner;
  };
  const Case cases[] = {
      {"dropped 0x0A00, kept 0x1037", 0x0A00, 0x1037, TieFar},
      {"dropped 0x0FFF, kept 0x1100", 0x0FFF, 0x1100, TieNear},
      // 00 00 00: 0x0A00 and 0x0A01 tie, 2042 and 2043 past the scan's start at 518.
      {"dropped 0x0A00 and 0x0A01", 0x0A00, 0x0A01, TieFar},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(37);
    Bytes input(2 * zel::BlockSize);
    for (auto& b : input) b = static_cast<uint8_t>('c' + rng() % 24);
    // The second block's window indices 516 to 4611 hold the first block's last 4096 bytes.
    // The first block's last search, at 8190, finds WXYZ (its first at 6000), so its last match
    // overshoots by 2 and the second block's index starts at 518.
    for (const uint32_t at : {6000u, 8190u}) std::copy_n("WXYZ", 4, input.begin() + (at - 4612));
    for (const uint32_t at : {c.pair_at, c.again_at}) input[at - 516] = input[at - 515] = 0;
    std::fill(input.begin() + zel::BlockSize + 2988, input.begin() + zel::BlockSize + 4095, 'a');
    input[zel::BlockSize + 4095] = 0;
    ExpectTieAfter(input, c.winner, c.name);
  }
}

TEST(CompressorReference, ACallWithALargerDictionaryAfterASmallerOne) {
  // A call with D = 1024 whose last search is at 2563 (1024 bytes from 1540, the last a
  // literal), then one with D = 2048, whose first search is at 2564 = 2048 + 516: nothing of the
  // first call's search state may carry over into the second's.
  const Bytes first = RandomBytes(1024, 41);
  // The first call's read-ahead was of its fill A5 A5 A5 past its bytes, a triple the second's
  // bytes repeat often.
  Bytes second = RandomBytes(6000, 42, 2);
  for (auto& b : second) b = b != 0 ? 0xA5 : 0x5A;
  TestEngineArea reference_area(0xA5), engine_area(0xA5);
  const Bytes reference_first = ReferenceCompress(reference_area, first, 0, 1024);
  ASSERT_EQ(DecodeItems(reference_first).items.back(), Lit(first.back()));
  ASSERT_EQ(EngineCompress(engine_area, first, 0, 1024), reference_first);
  EXPECT_EQ(EngineCompress(engine_area, second, 0, 2048), ReferenceCompress(reference_area, second, 0, 2048));
}

}  // namespace
