// match_finder_test.cpp: FindLongestMatch against a brute-force form of its result rule, at every position.
#include "match_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "match_rule.h"
#include "memory_callbacks.h"

namespace {

using namespace zel_test;
using zel::CompressorState;
using zel::WindowSize;

Bytes Fibonacci(size_t n, uint8_t a, uint8_t b) {
  Bytes s1 = {a}, s2 = {a, b};
  while (s2.size() < n) {
    Bytes next = s2;
    next.insert(next.end(), s1.begin(), s1.end());
    s1 = std::move(s2);
    s2 = std::move(next);
  }
  s2.resize(n);
  return s2;
}

// Runs of random length (1 to max_run) of bytes from a small set.
Bytes Runs(size_t n, uint32_t seed, uint32_t max_run) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) out.insert(out.end(), 1 + rng() % max_run, static_cast<uint8_t>("\0aab\xff"[rng() % 5]));
  out.resize(n);
  return out;
}

// A short random period repeated, with a rare changed byte so the periods break now and then.
Bytes Periods(size_t n, uint32_t seed, uint32_t period, uint32_t mutation_rate) {
  std::mt19937 rng(seed);
  Bytes unit = RandomBytes(period, seed + 1, 6);
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = unit[i % period];
  if (mutation_rate != 0) {
    for (size_t i = 0; i < n; ++i)
      if (rng() % mutation_rate == 0) out[i] = static_cast<uint8_t>(rng());
  }
  return out;
}

// Bytes whose pairs often share a PairHash with a different pair: (a, b) and (a + 5, b - 4).
Bytes Collisions(size_t n, uint32_t seed) {
  static const uint8_t alphabet[] = {0, 4, 5, 8, 9, 10, 13};
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = alphabet[rng() % sizeof(alphabet)];
  return out;
}

// Like a binary file: random bytes with frequent short runs of 00 and FF (padding, small numbers).
Bytes BinaryLike(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    if (rng() % 3 == 0) {
      out.insert(out.end(), 1 + rng() % 24, rng() % 4 == 0 ? 0xFF : 0x00);
    } else {
      out.push_back(static_cast<uint8_t>(rng()));
    }
  }
  out.resize(n);
  return out;
}

struct Pattern {
  std::string name;
  Bytes bytes;  // WindowSize bytes
};

std::vector<Pattern> Patterns() {
  const size_t n = WindowSize;
  std::vector<Pattern> patterns = {
      {"random", RandomBytes(n, 1)},
      {"alphabet8", RandomBytes(n, 2, 8)},
      {"alphabet2", RandomBytes(n, 3, 2)},
      {"text", TextLike(n, 4)},
      {"zeros", Bytes(n, 0)},
      {"runs", Runs(n, 5, 600)},
      {"short_runs", Runs(n, 6, 12)},
      {"fibonacci", Fibonacci(n, 'a', 'b')},
      {"collisions", Collisions(n, 7)},
      {"binary", BinaryLike(n, 8)},
      {"binary_runs", Runs(n, 9, 40)},
  };
  for (uint32_t period : {2u, 3u, 5u, 7u, 12u, 16u, 100u})
    patterns.push_back({"period" + std::to_string(period), Periods(n, period, period, 0)});
  patterns.push_back({"period7_mutated", Periods(n, 8, 7, 300)});
  patterns.push_back({"period3_mutated", Periods(n, 9, 3, 40)});
  // Text that turns into a run and back: long matches next to short ones.
  Bytes mixed = TextLike(n, 10);
  std::fill(mixed.begin() + 3000, mixed.begin() + 3700, 'e');
  std::copy(mixed.begin() + 100, mixed.begin() + 1100, mixed.begin() + 6000);
  patterns.push_back({"mixed", mixed});
  return patterns;
}

struct Range {
  uint32_t first;
  uint32_t end;
};

// Index ranges like the blocks': the whole window (what a later block indexes, here up to the
// last position, whose comparisons run into the position list), a first block, and a later
// block's range starting a little after 0.
std::vector<Range> RangesFor(uint32_t d) {
  return {
      {0, WindowSize},
      {d + 516, d + 516 + 4096},
      {300, d + 4097},
      {d + 516, d + 516 + 700},
  };
}

// p in increasing order: every position, or with gaps as a parse leaves them (a lazy look
// searches p and p + 1, a match jumps ahead).
// Searched positions are at least D, as in every block (the dictionary lies below them), and
// below end - 1: the compressor indexes parse_end itself but searches only below it. (The pair
// of the last indexed position may include the first byte of the position list, which the index
// build itself rewrites.)
std::vector<uint32_t> Positions(const Range& r, uint32_t d, bool every, uint32_t seed) {
  std::vector<uint32_t> out;
  std::mt19937 rng(seed);
  for (uint32_t p = std::max(r.first, d); p + 1 < r.end; p += every ? 1 : 1 + rng() % 24) out.push_back(p);
  return out;
}

// The search in either layout of the index, checked against the rule the same way. The fast
// layout hashes three bytes at each indexed position, so its range stops short of the list.
struct Search {
  const char* name;
  void (*build)(CompressorState&, uint32_t, uint32_t);
  uint32_t (*find)(CompressorState&, uint32_t);
  ExpectedMatch (*expect)(ExpectedMatch);
  uint32_t end_limit;
  bool keeps_distance_without_result;
};
ExpectedMatch AsRuled(ExpectedMatch rule) { return rule; }
const Search PairHashSearch = {"PairHash", zel::BuildPairIndexBy<zel::GroupByPairHash>, zel::FindLongestMatchBy<zel::GroupByPairHash>,
                               AsRuled, WindowSize, true};
const Search MixedPairSearch = {"MixedPair", zel::BuildPairIndexBy<zel::GroupByMixedPair>,
                                zel::FindLongestMatchBy<zel::GroupByMixedPair>, AsRuled, WindowSize, true};
const Search TripleHashSearch = {"TripleHash", zel::BuildPairIndexBy<zel::GroupByTripleHash>,
                                 zel::FindLongestMatchBy<zel::GroupByTripleHash>, SendableMatch, WindowSize - 3, true};
// The lazy look's search with a match of `than` bytes in hand: only a longer result counts.
template <zel::PairGrouping grouping, uint32_t than>
uint32_t LookAhead(CompressorState& s, uint32_t p) {
  return zel::FindLongerMatchBy<grouping>(s, p, than);
}
template <uint32_t than>
ExpectedMatch LongerThan(ExpectedMatch rule) {
  return rule.length > than ? rule : ExpectedMatch{0, 0};
}
const Search TripleLookAhead2 = {"TripleLookAhead2", zel::BuildPairIndexBy<zel::GroupByTripleHash>,
                                 LookAhead<zel::GroupByTripleHash, 2>, LongerThan<2>, WindowSize - 3, false};
const Search TripleLookAhead5 = {"TripleLookAhead5", zel::BuildPairIndexBy<zel::GroupByTripleHash>,
                                 LookAhead<zel::GroupByTripleHash, 5>, LongerThan<5>, WindowSize - 3, false};
const Search MixedPairLookAhead3 = {"MixedPairLookAhead3", zel::BuildPairIndexBy<zel::GroupByMixedPair>,
                                    LookAhead<zel::GroupByMixedPair, 3>, LongerThan<3>, WindowSize, false};
const Search PairHashLookAhead7 = {"PairHashLookAhead7", zel::BuildPairIndexBy<zel::GroupByPairHash>,
                                   LookAhead<zel::GroupByPairHash, 7>, LongerThan<7>, WindowSize, false};
const Search* const Searches[] = {&PairHashSearch,   &MixedPairSearch,     &TripleHashSearch,  &TripleLookAhead2,
                                  &TripleLookAhead5, &MixedPairLookAhead3, &PairHashLookAhead7};

class MatchFinderRule : public ::testing::TestWithParam<std::tuple<uint32_t, int>> {};

TEST_P(MatchFinderRule, EqualsTheBruteForceRuleAtEveryPosition) {
  const uint32_t d = std::get<0>(GetParam());
  const Search& search = *Searches[std::get<1>(GetParam())];
  TestEngineArea area(0xA5);
  auto& s = *static_cast<CompressorState*>(area.get());
  s.dictionary_size = d;
  for (const Pattern& pattern : Patterns()) {
    for (Range range : RangesFor(d)) {
      range.end = std::min(range.end, search.end_limit);
      for (bool every : {true, false}) {
#ifdef ZEL_SANITIZED
        if (!every && pattern.name != "fibonacci") continue;
#endif
        std::copy(pattern.bytes.begin(), pattern.bytes.end(), s.window);
        search.build(s, range.first, range.end);
        size_t mismatches = 0;
        for (uint32_t p : Positions(range, d, every, d)) {
          const ExpectedMatch want = search.expect(BruteForceMatch(s, range.first, p));
          s.distance_minus_one = 0xFFFFFFFF;
          const uint32_t got = search.find(s, p);
          const uint32_t got_distance = got == 0 ? 0 : s.distance_minus_one;
          if (got != want.length || (got != 0 && got_distance != want.distance_minus_one)) {
            if (++mismatches <= 5) {
              ADD_FAILURE() << pattern.name << " D=" << d << " range " << range.first << ".." << range.end
                            << " p=" << p << ": got " << got << "@" << got_distance + 1 << ", want "
                            << want.length << "@" << want.distance_minus_one + 1;
            }
          }
          // A search with no result leaves distance_minus_one alone.
          if (got == 0 && search.keeps_distance_without_result) {
            EXPECT_EQ(s.distance_minus_one, 0xFFFFFFFF);
          }
        }
        EXPECT_EQ(mismatches, 0u) << pattern.name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MatchFinder, MatchFinderRule,
                         ::testing::Combine(::testing::Values(1024u, 2048u, 4096u),
                                            ::testing::Range(0, static_cast<int>(std::size(Searches)))),
                         [](const auto& info) {
                           return std::string(Searches[std::get<1>(info.param)]->name) +
                                  std::to_string(std::get<0>(info.param));
                         });

TEST(MatchFinder, IndexGroupsPositionsByPairInOrder) {
  TestEngineArea area;
  auto& s = *static_cast<CompressorState*>(area.get());
  const Bytes bytes = Collisions(WindowSize, 11);
  std::copy(bytes.begin(), bytes.end(), s.window);
  const uint32_t first = 123, end = 7000;
  zel::BuildPairIndex(s, first, end);
  // Walk the list: groups in increasing hash, positions increasing inside a group, every
  // position once, and each head at its group's first entry.
  uint32_t previous_hash = 0, previous_position = 0;
  std::vector<bool> seen(WindowSize, false);
  for (uint32_t i = 0; i < end - first; ++i) {
    const uint32_t q = zel::PairPosition(s, i);
    ASSERT_TRUE(q >= first && q < end && !seen[q]) << i;
    seen[q] = true;
    const uint32_t h = zel::PairHash(s.window, q);
    ASSERT_GE(h, previous_hash);
    if (h != previous_hash || i == 0) {
      EXPECT_EQ(s.pair_heads[h], i);
    } else {
      EXPECT_GT(q, previous_position);
    }
    previous_hash = h;
    previous_position = q;
  }
}

TEST(MatchFinder, SharedHashDifferentPairsNeverMatch) {
  // 05 00 and 00 04 both hash to 20.
  TestEngineArea area(0x77);
  auto& s = *static_cast<CompressorState*>(area.get());
  s.dictionary_size = 1024;
  const Bytes bytes = BytesOf({0x05, 0x00, 0x33, 0x00, 0x04, 0x44});
  std::copy(bytes.begin(), bytes.end(), s.window + 2000);
  zel::BuildPairIndex(s, 2000, 2005);
  EXPECT_EQ(zel::PairHash(s.window, 2000), zel::PairHash(s.window, 2003));
  EXPECT_EQ(zel::FindLongestMatch(s, 2003), 0u);
}

TEST(MatchFinder, WindowBoundAndEqualCandidates) {
  TestEngineArea area(0);
  auto& s = *static_cast<CompressorState*>(area.get());
  s.dictionary_size = 1024;
  // A 12-byte string at p and once more 1023 or 1024 back: only 1023 is in reach.
  const Bytes needle = BytesOf("needle-12345");
  const uint32_t p = 2500;
  Bytes bytes;
  for (uint32_t distance : {1023u, 1024u}) {
    bytes = RandomBytes(3000, 12);
    std::copy(needle.begin(), needle.end(), bytes.begin() + p);
    std::copy(needle.begin(), needle.end(), bytes.begin() + (p - distance));
    std::copy(bytes.begin(), bytes.end(), s.window);
    zel::BuildPairIndex(s, 0, 2800);
    const uint32_t length = zel::FindLongestMatch(s, p);
    if (distance == 1023) {
      EXPECT_EQ(length, 12u);
      EXPECT_EQ(s.distance_minus_one, 1022u);
    } else {
      EXPECT_LT(length, 12u);
    }
  }

  // Two candidates of 40 bytes at distances 300 and 100: the nearer wins.
  bytes = RandomBytes(3000, 13);
  const Bytes forty = RandomBytes(40, 14);
  for (uint32_t at : {p - 300, p - 100, p}) std::copy(forty.begin(), forty.end(), bytes.begin() + at);
  std::copy(bytes.begin(), bytes.end(), s.window);
  zel::BuildPairIndex(s, 0, 2800);
  EXPECT_EQ(zel::FindLongestMatch(s, p), 40u);
  EXPECT_EQ(s.distance_minus_one, 99u);
}

}  // namespace
