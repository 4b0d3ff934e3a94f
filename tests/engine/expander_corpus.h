// expander_corpus.h: streams for the expander tests (valid, cut, damaged, with trailing data) and a pull runner.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compressor.h"
#include "expander.h"
#include "memory_callbacks.h"
#include "reference_expander.h"
#include "test_bit_writer.h"

namespace zel_test {

struct NamedStream {
  std::string name;
  Bytes stream;
};

// Random items in the proportions real data has: mostly literals and short matches, now and then
// a long one, distances anywhere in reach. Literals come from a small alphabet in text mode.
inline StreamBuilder RandomItems(uint32_t seed, uint32_t mode, uint32_t dictionary_bits, size_t output_bytes) {
  std::mt19937 rng(seed);
  StreamBuilder b(mode, dictionary_bits);
  const uint32_t reach = zel::DictionarySizeOf(dictionary_bits);
  while (b.Output().size() < output_bytes) {
    const size_t produced = b.Output().size();
    const uint32_t kind = rng() % 16;
    if (produced == 0 || kind < 7) {
      b.Literal(static_cast<uint8_t>(mode == zel::ModeText && kind < 5 ? 'a' + rng() % 26 : rng() % 256));
      continue;
    }
    uint32_t length;
    if (kind < 12) length = 2 + rng() % 8;
    else if (kind < 15) length = 2 + rng() % 64;
    else length = 2 + rng() % 517;
    const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(produced, length == 2 ? 256 : reach));
    const uint32_t distance = rng() % 4 == 0 ? 1 + rng() % std::min<uint32_t>(limit, 8) : 1 + rng() % limit;
    b.Match(length, distance);
  }
  b.EndMarker();
  return b;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A stream with random damage: flipped bits, overwritten bytes, a cut, or a shifted tail.
inline Bytes Damage(Bytes s, std::mt19937& rng) {
  switch (rng() % 4) {
    case 0:
      for (uint32_t k = 1 + rng() % 3; k-- > 0;) s[2 + rng() % (s.size() - 2)] ^= static_cast<uint8_t>(1u << (rng() % 8));
      break;
    case 1:
      for (uint32_t k = 1 + rng() % 4; k-- > 0;) s[2 + rng() % (s.size() - 2)] = static_cast<uint8_t>(rng());
      break;
    case 2:
      s.resize(rng() % s.size());
      break;
    default:
      s.erase(s.begin() + 2 + rng() % (s.size() - 2));
      break;
  }
  return s;
}

// Valid streams of every mode and dictionary size (small to several windows), the same cut,
// damaged and followed by other bytes, and the format's short examples.
inline std::vector<NamedStream> ExpanderCorpus() {
  std::vector<NamedStream> corpus = {
      {"empty input", BytesOf({0x00, 0x06, 0x01, 0xFF})},
      {"empty input + 1 byte", BytesOf({0x00, 0x06, 0x01, 0xFF, 0x00})},
      {"one literal", BytesOf({0x00, 0x06, 0xC2, 0x02, 0xFE, 0x01})},
      {"one literal cut", BytesOf({0x00, 0x06, 0xC2, 0x02, 0xFE})},
      {"0x41 x4", BytesOf({0x00, 0x06, 0x82, 0x3E, 0x10, 0xF0, 0x0F})},
      {"text abab", BytesOf({0x01, 0x04, 0x0E, 0x73, 0x2F, 0xE0, 0x1F})},
      {"bad mode", BytesOf({0x02, 0x06, 0x01, 0xFF, 0x00, 0x00})},
      {"two bytes", BytesOf({0x00, 0x06})},
  };
  std::mt19937 rng(20261222);
  uint32_t seed = 1;
  for (uint32_t mode : {zel::ModeBinary, zel::ModeText})
    for (uint32_t bits = zel::MinDictionaryBits; bits <= zel::MaxDictionaryBits; ++bits)
      for (size_t size : {size_t{1}, size_t{700}, size_t{4096}, size_t{20000}}) {
        char tag_text[40];
        std::snprintf(tag_text, sizeof(tag_text), "m%u d%u %zu", mode, bits, size);
        const std::string tag = tag_text;
        const Bytes s = RandomItems(seed++, mode, bits, size).Stream();
        corpus.push_back({tag, s});
        corpus.push_back({tag + " cut", Bytes(s.begin(), s.end() - 1 - rng() % std::min<size_t>(s.size() - 2, 40))});
        corpus.push_back({tag + " damaged", Damage(s, rng)});
        corpus.push_back({tag + " + garbage", Concat(s, RandomBytes(1 + rng() % 3000, seed))});
      }
  return corpus;
}

// The engine's stream of input, with the mode and dictionary size given.
inline Bytes Compress(const Bytes& input, uint32_t mode, uint32_t dictionary_size) {
  auto area = std::make_unique<TestEngineArea>();
  MemoryPipe pipe(input);
  EXPECT_EQ(zel::CompressStream(&MemoryPipe::Read, &MemoryPipe::Write, area->get(), &pipe, &mode, &dictionary_size),
            zel::EngineOk);
  return pipe.sink.data;
}

struct PullRun {
  Bytes output;
  zel::EngineResult result;
  uint64_t stream_bytes = 0;
  CallLog log;
};

inline PullRun RunExpandStream(const Bytes& stream, DeliveryPlan plan = WholeRequests(), uint32_t overclaim = 0,
                               TestEngineArea* area = nullptr) {
  auto own_area = std::make_unique<TestEngineArea>(0xA5);
  if (!area) area = own_area.get();
  MemoryPipe pipe(stream, std::move(plan));
  pipe.source.overclaim = overclaim;
  PullRun run;
  run.result = zel::ExpandStream(&MemoryPipe::Read, &MemoryPipe::Write, area->get(), &pipe, &run.stream_bytes);
  run.output = pipe.sink.data;
  run.log = pipe.log;
  return run;
}

}  // namespace zel_test
