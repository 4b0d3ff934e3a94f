// compress_reference_fuzz.cpp: fuzz target: CompressStream gives the plain reference compressor's stream.
//
// Input: a parameter byte (bit 0 the first call's mode, bit 1 the second's, bits 2-3 the
// dictionary size: 1024, 2048, 4096, 4096, bit 4 a second call), the byte both areas are filled
// with, then per call: a block count (0 to 4, modulo 5), a signed 16-bit offset added to it
// (sizes below 0 read as 0), a 16-bit pattern length (0: the rest of the input) and the pattern,
// which repeats to the size (an empty one gives zeros). So a size next to a block boundary,
// where the last block's comparisons reach into what the block or call before left behind the
// window, is two bytes away from any input.
// Property: the calls run one after the other, the engine's on one area and the reference's on
// another, and each gives the same stream on both.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "compressor.h"
#include "compressor_items.h"
#include "fuzz_input.h"
#include "reference_compressor.h"

namespace {

using zel_test::Bytes;
using zel_test::TestEngineArea;

constexpr int64_t MaxSize = 5 * int64_t{zel::BlockSize};

Bytes Data(zel_fuzz::FuzzInput& input) {
  const int64_t blocks = input.Byte() % 5;
  const int64_t offset = static_cast<int16_t>(input.Word16());
  const size_t size = static_cast<size_t>(std::clamp<int64_t>(blocks * zel::BlockSize + offset, 0, MaxSize));
  const uint32_t pattern_length = input.Word16();
  Bytes pattern;
  if (pattern_length == 0) {
    pattern = input.Rest();
  } else {
    for (uint32_t i = 0; i < pattern_length; ++i) pattern.push_back(input.Byte());
  }
  if (pattern.empty()) return Bytes(size, 0);
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = pattern[i % pattern.size()];
  return data;
}

Bytes EngineCompress(TestEngineArea& area, const Bytes& data, uint32_t mode, uint32_t dictionary_size) {
  zel_test::MemoryPipe pipe(data);
  ZEL_FUZZ_CHECK(zel::CompressStream(zel_test::MemoryPipe::Read, zel_test::MemoryPipe::Write, area.get(), &pipe,
                                     &mode, &dictionary_size) == zel::EngineOk);
  return std::move(pipe.sink.data);
}

// Names the first item where the streams part, which says more than a byte offset.
[[noreturn]] void ReportDifference(int call, size_t size, uint32_t mode, uint32_t dictionary_size,
                                   const Bytes& engine, const Bytes& reference) {
  const std::vector<zel_test::Item> got = zel_test::DecodeItems(engine).items;
  const std::vector<zel_test::Item> want = zel_test::DecodeItems(reference).items;
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  auto show = [](const std::vector<zel_test::Item>& items, size_t at, char* text, size_t capacity) {
    if (at >= items.size()) {
      std::snprintf(text, capacity, "end");
    } else if (items[at].length == 0) {
      std::snprintf(text, capacity, "lit(%" PRIu32 ")", items[at].value);
    } else {
      std::snprintf(text, capacity, "match(%" PRIu32 "@%" PRIu32 ")", items[at].length, items[at].value);
    }
  };
  char engine_item[48], reference_item[48];
  show(got, i, engine_item, sizeof(engine_item));
  show(want, i, reference_item, sizeof(reference_item));
  std::fprintf(stderr, "call %d (%zu bytes, mode %" PRIu32 ", D %" PRIu32 "): item %zu is %s, the reference's %s\n",
               call, size, mode, dictionary_size, i, engine_item, reference_item);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TestEngineArea engine_area;
  static TestEngineArea reference_area;

  zel_fuzz::FuzzInput input(data, size);
  const uint8_t parameters = input.Byte();
  const uint32_t dictionary_size = zel_fuzz::DictionarySize(parameters >> 2);
  const int calls = parameters & 0x10 ? 2 : 1;
  const uint8_t fill = input.Byte();
  std::memset(engine_area.bytes, fill, sizeof(engine_area.bytes));
  std::memset(reference_area.bytes, fill, sizeof(reference_area.bytes));

  for (int call = 0; call < calls; ++call) {
    const uint32_t mode = (parameters >> call) & 1;
    const Bytes plain = Data(input);
    const Bytes engine = EngineCompress(engine_area, plain, mode, dictionary_size);
    const Bytes reference = zel_test::ReferenceCompress(reference_area, plain, mode, dictionary_size);
    if (engine != reference) ReportDifference(call + 1, plain.size(), mode, dictionary_size, engine, reference);
  }
  return 0;
}
