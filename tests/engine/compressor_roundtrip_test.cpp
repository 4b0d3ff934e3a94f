// compressor_roundtrip_test.cpp: compressed streams decode to their input, at block edges and over many blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compressor.h"
#include "compressor_items.h"
#include "expander.h"
#include "memory_callbacks.h"

namespace {

using namespace zel_test;

Bytes CompressIn(void* area, const Bytes& input, uint32_t mode, uint32_t dictionary_size,
                 DeliveryPlan plan = WholeRequests()) {
  MemoryPipe pipe(input, std::move(plan));
  EXPECT_EQ(zel::CompressStream(MemoryPipe::Read, MemoryPipe::Write, area, &pipe, &mode, &dictionary_size),
            zel::EngineOk);
  return pipe.sink.data;
}

struct Expanded {
  zel::EngineResult result;
  Bytes output;
};
Expanded ExpandIn(void* area, const Bytes& stream, DeliveryPlan plan = WholeRequests()) {
  MemoryPipe pipe(stream, std::move(plan));
  const zel::EngineResult result = zel::ExpandStream(MemoryPipe::Read, MemoryPipe::Write, area, &pipe);
  return {result, pipe.sink.data};
}

// Inputs of every kind the match finder treats differently.
Bytes Input(const std::string& kind, size_t n, uint32_t seed) {
  if (kind == "text") return TextLike(n, seed);
  if (kind == "random") return RandomBytes(n, seed);
  if (kind == "alphabet4") return RandomBytes(n, seed, 4);
  if (kind == "zeros") return Bytes(n, 0);
  Bytes out(n);  // "period": a 7-byte period with a rare change
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>("zelcomp"[i % 7] + (i % 1009 == 0));
  return out;
}

const std::vector<size_t> EdgeSizes = {0,    1,    2,    3,    515,  516,  517,  4095, 4096,
                                       4097, 4611, 4612, 4613, 8191, 8192, 8193, 12288, 12805};

TEST(CompressorRoundTrip, BlockEdgeSizesAllModesAndDictionaries) {
  for (const char* kind : {"text", "random", "alphabet4", "zeros", "period"}) {
    for (size_t size : EdgeSizes) {
      const Bytes input = Input(kind, size, static_cast<uint32_t>(size));
      for (uint32_t mode : {0u, 1u}) {
        for (uint32_t d : {1024u, 2048u, 4096u}) {
          TestEngineArea area(0xC3);
          const Bytes stream = CompressIn(area.get(), input, mode, d);
          const DecodedStream decoded = DecodeItems(stream);
          ASSERT_TRUE(decoded.complete && decoded.padding_zero) << kind << " " << size << " " << mode << " " << d;
          ASSERT_EQ(decoded.mode, mode);
          ASSERT_EQ(decoded.dictionary_bits, zel::DictionaryBitsForSize(d));
          ASSERT_EQ(decoded.output, input) << kind << " " << size << " " << mode << " " << d;
          const Expanded expanded = ExpandIn(area.get(), stream);
          ASSERT_EQ(expanded.result, zel::EngineOk);
          ASSERT_EQ(expanded.output, input) << kind << " " << size << " " << mode << " " << d;
          // The compressor's own limits: lengths 2..516, distances 2..D-1, length 2 within 256.
          for (const Item& item : decoded.items) {
            if (item.length == 0) continue;
            ASSERT_TRUE(item.length >= 2 && item.length <= 516);
            ASSERT_TRUE(item.value >= 2 && item.value < d);
            ASSERT_TRUE(item.length != 2 || item.value <= 256u);
          }
        }
      }
    }
  }
}

TEST(CompressorRoundTrip, ReusedAreasAndManyBlocks) {
  // One area through a sequence of calls with different data, modes and sizes: whatever an
  // earlier call left in the window, each stream decodes to its own input.
  TestEngineArea area(0);
  uint32_t seed = 100;
  for (const char* kind : {"text", "random", "period", "zeros", "alphabet4", "text"}) {
    for (uint32_t d : {4096u, 1024u, 2048u}) {
      const size_t size = 1 + (seed * 7919) % 300000;
      const Bytes input = Input(kind, size, seed++);
      const uint32_t mode = seed % 2;
      const Bytes stream = CompressIn(area.get(), input, mode, d, RandomPieces(seed));
      const DecodedStream decoded = DecodeItems(stream);
      ASSERT_TRUE(decoded.complete) << kind << " " << size;
      ASSERT_EQ(decoded.output, input) << kind << " " << size << " " << d;
      // Expanding in the same area leaves the expander's bytes where the next compress's window lies.
      const Expanded expanded = ExpandIn(area.get(), stream, RandomPieces(seed + 1, 5000));
      ASSERT_EQ(expanded.result, zel::EngineOk);
      ASSERT_EQ(expanded.output, input) << kind << " " << size << " " << d;
    }
  }
}

TEST(CompressorRoundTrip, MegabytesInFreshAndReusedAreas) {
#ifdef ZEL_SANITIZED
  const size_t size = 1 << 20;
#else
  const size_t size = 6 << 20;
#endif
  for (const char* kind : {"text", "random", "alphabet4", "period"}) {
    const Bytes input = Input(kind, size, 42);
    TestEngineArea fresh, reused(0xFF);
    // reused: first a compress of other data, then an expand, then this input twice.
    const Bytes other = CompressIn(reused.get(), Input("text", 100000, 1), 1, 1024);
    const Bytes first = CompressIn(fresh.get(), input, 0, 4096, RandomPieces(3, 4096));
    ASSERT_EQ(ExpandIn(reused.get(), other).output, Input("text", 100000, 1));
    const Bytes after_expand = CompressIn(reused.get(), input, 0, 4096);
    const Bytes after_compress = CompressIn(reused.get(), input, 0, 4096);
    for (const Bytes* stream : {&first, &after_expand, &after_compress}) {
      TestEngineArea area(0x11);
      const Expanded expanded = ExpandIn(area.get(), *stream);
      ASSERT_EQ(expanded.result, zel::EngineOk) << kind;
      ASSERT_TRUE(expanded.output == input) << kind;
    }
    // The same input back to back on one area: the same bytes.
    EXPECT_TRUE(after_expand == after_compress) << kind;
  }
}

}  // namespace
