// synthetic_inputs.h: the generated inputs the engine's Google Benchmarks share.
//
// Each kind stresses one part of the engine: prose-like text the usual mix of literals and
// matches, random bytes all literals, runs and short periods the long-match search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench_inputs {

using Bytes = std::vector<uint8_t>;

inline Bytes Text(size_t n) {
  // Words of prose-like frequency: a vocabulary of a few hundred words drawn with a skew.
  std::mt19937 rng(1);
  std::vector<std::string> words;
  for (int i = 0; i < 400; ++i) {
    std::string w;
    const int len = 2 + static_cast<int>(rng() % 9);
    for (int j = 0; j < len; ++j) w += static_cast<char>('a' + (rng() % 26));
    words.push_back(w);
  }
  Bytes out;
  while (out.size() < n) {
    const uint32_t r = rng();
    const std::string& w = words[(r % 400) * (r % 400) / 400];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(rng() % 13 == 0 ? '\n' : ' ');
  }
  out.resize(n);
  return out;
}

inline Bytes Random(size_t n, uint32_t alphabet) {
  std::mt19937 rng(2 + alphabet);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng() % alphabet);
  return out;
}

inline Bytes Runs(size_t n) {
  std::mt19937 rng(3);
  Bytes out;
  while (out.size() < n) {
    // Drawn in two statements: a call's arguments are evaluated in an order the compiler picks,
    // and GCC and Clang drew these two in opposite orders (this is GCC's, so its bytes stay).
    const auto value = static_cast<uint8_t>(rng());
    const size_t length = 1 + rng() % 4000;
    out.insert(out.end(), length, value);
  }
  out.resize(n);
  return out;
}

inline Bytes Periods(size_t n) {
  // Random units of 1 to 16 bytes, each repeated for a few hundred bytes.
  std::mt19937 rng(4);
  Bytes out;
  while (out.size() < n) {
    Bytes unit(1 + rng() % 16);
    for (auto& b : unit) b = static_cast<uint8_t>(rng());
    const size_t count = 20 + rng() % 100;
    for (size_t i = 0; i < count; ++i) out.insert(out.end(), unit.begin(), unit.end());
  }
  out.resize(n);
  return out;
}

}  // namespace bench_inputs
