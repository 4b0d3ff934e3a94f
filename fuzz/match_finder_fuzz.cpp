// match_finder_fuzz.cpp: fuzz target: FindLongestMatch gives the result of the plainly written match rule.
//
// Input: a byte with the dictionary size (bits 0-1: 1024, 2048, 4096, 4096) and the index layout
// (bits 2-3: PairHash, mixed pairs, triples, PairHash; the triple layout's range stops three bytes
// short of the list), the indexed range's first position and its length (16 bits each, folded
// into the window), a step plan, then a pattern that is repeated to fill the window (a short
// pattern gives periods and long matches, a long one random windows).
// Property: after BuildPairIndex over the range, searching positions in increasing order with the
// planned steps gives, at each, the length and distance of BruteForceMatch (in the triple layout
// as SendableMatch has it), and a search without a result leaves distance_minus_one alone. Where
// the parse would look one position ahead (a result of 2 to 7 bytes), FindLongerMatchBy at p + 1
// gives the rule's result there when it is longer than the one in hand, with its distance, and 0
// otherwise. The brute force is bounded per input by a budget of compared bytes; the search stops
// early once it is spent.
#include <algorithm>

#include "compressor.h"
#include "fuzz_input.h"
#include "match_finder.h"
#include "match_rule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zel_test::TestEngineArea area;
  auto& state = *static_cast<zel::CompressorState*>(area.get());

  zel_fuzz::FuzzInput input(data, size);
  const uint32_t options = input.Byte();
  const uint32_t d = zel_fuzz::DictionarySize(options);
  const uint32_t layout = (options >> 2) & 3;
  const bool triples = layout == 2, mixed_pairs = layout == 1;
  const uint32_t limit = triples ? zel::WindowSize - 3 : zel::WindowSize;
  const uint32_t first = input.Word16() % (limit - 1);
  const uint32_t end = first + 2 + input.Word16() % (limit - first - 1);
  const std::vector<uint32_t> steps = input.PiecePlan();
  const zel_test::Bytes pattern = input.Rest();
  if (pattern.empty()) return 0;

  state.dictionary_size = d;
  for (uint32_t i = 0; i < zel::WindowSize; ++i) state.window[i] = pattern[i % pattern.size()];
  if (triples) {
    zel::BuildPairIndexBy<zel::GroupByTripleHash>(state, first, end);
  } else if (mixed_pairs) {
    zel::BuildPairIndexBy<zel::GroupByMixedPair>(state, first, end);
  } else {
    zel::BuildPairIndex(state, first, end);
  }

  // Searched positions lie at or above D (the dictionary is below every block) and below
  // end - 1 (the compressor indexes its parse end but never searches it).
  constexpr uint64_t Budget = 1'000'000;
  // The parse takes a match of this many bytes or more without looking at the next position.
  constexpr uint32_t LazyLimit = 8;
  uint64_t compared = 0;
  size_t step_index = 0;
  for (uint32_t p = std::max(first, d); p + 1 < end && compared < Budget;) {
    zel_test::ExpectedMatch want = zel_test::BruteForceMatch(state, first, p, &compared);
    if (triples) want = zel_test::SendableMatch(want);
    state.distance_minus_one = 0xFFFFFFFF;
    const uint32_t got = triples       ? zel::FindLongestMatchBy<zel::GroupByTripleHash>(state, p)
                         : mixed_pairs ? zel::FindLongestMatchBy<zel::GroupByMixedPair>(state, p)
                                       : zel::FindLongestMatch(state, p);
    ZEL_FUZZ_CHECK(got == want.length);
    if (got == 0) {
      ZEL_FUZZ_CHECK(state.distance_minus_one == 0xFFFFFFFF);
    } else {
      ZEL_FUZZ_CHECK(state.distance_minus_one == want.distance_minus_one);
    }
    // The lazy look, as the parse makes it: between this search and the next, with the cursors
    // this one left, for a match shorter than the length the parse takes at once.
    if (got >= 2 && got < LazyLimit && p + 2 < end) {
      const zel_test::ExpectedMatch next = zel_test::BruteForceMatch(state, first, p + 1, &compared);
      const uint32_t longer = triples       ? zel::FindLongerMatchBy<zel::GroupByTripleHash>(state, p + 1, got)
                              : mixed_pairs ? zel::FindLongerMatchBy<zel::GroupByMixedPair>(state, p + 1, got)
                                            : zel::FindLongerMatchBy<zel::GroupByPairHash>(state, p + 1, got);
      ZEL_FUZZ_CHECK(longer == (next.length > got ? next.length : 0));
      if (longer != 0) ZEL_FUZZ_CHECK(state.distance_minus_one == next.distance_minus_one);
    }
    const uint32_t step = steps.empty() ? 1 : steps[step_index++ % steps.size()];
    p += std::max(step, 1u);
  }
  return 0;
}
