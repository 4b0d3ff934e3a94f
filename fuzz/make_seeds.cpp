// make_seeds.cpp: writes the fuzz targets' seed corpus, with streams made by the project's own compressor.
//
// Usage: zel_fuzz_seeds CORPUS_DIR  (writes CORPUS_DIR/<target>/<name> for every target; run
// through scripts/make_fuzz_seeds.sh). Each seed starts with the target's parameter bytes (see
// the target's header comment) so the fuzzer begins from inputs that reach deep into the code:
// real streams in both modes and all dictionary sizes, streams cut short, damaged or followed by
// other bytes, bad headers, and windows with runs, periods and text.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compressor.h"
#include "list_byte_tie.h"
#include "memory_callbacks.h"

namespace {

using zel_test::Bytes;
namespace fs = std::filesystem;

fs::path corpus;

void Write(const std::string& target, const std::string& name, const Bytes& prefix, const Bytes& payload) {
  fs::create_directories(corpus / target);
  std::ofstream out(corpus / target / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
  out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s/%s\n", target.c_str(), name.c_str());
    std::exit(1);
  }
}

Bytes Compress(const Bytes& data, uint32_t mode, uint32_t dictionary_size) {
  zel_test::TestEngineArea area;
  zel_test::MemoryPipe pipe(data);
  if (zel::CompressStream(zel_test::MemoryPipe::Read, zel_test::MemoryPipe::Write, area.get(), &pipe, &mode,
                          &dictionary_size) != zel::EngineOk) {
    std::fprintf(stderr, "compression failed\n");
    std::exit(1);
  }
  return pipe.sink.data;
}

Bytes Runs(size_t n) {
  Bytes out;
  for (size_t i = 0; out.size() < n; ++i) out.insert(out.end(), 1 + (i * 37) % 700, static_cast<uint8_t>("a\0b\xff"[i % 4]));
  out.resize(n);
  return out;
}

Bytes Period(size_t n, size_t period) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>('a' + (i % period));
  return out;
}

Bytes AllByteValues() {
  Bytes out;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) out.push_back(static_cast<uint8_t>(b));
  return out;
}

struct Plain {
  std::string name;
  Bytes data;
};

struct Stream {
  std::string name;
  Bytes bytes;
};

// Piece plans in the targets' encoding: count, then size bytes (224 and up: multiples of 256).
const Bytes WholePlan = {0};
const Bytes OneBytePlan = {1, 1};
const Bytes MixedPlan = {3, 5, 1, 239};  // 5, 1, 4096
const Bytes ZerosPlan = {2, 0, 7};       // 0-byte pieces for sessions

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  corpus = argv[1];

  const std::vector<Plain> plains = {
      {"empty", {}},
      {"one_byte", zel_test::BytesOf("a")},
      {"text_3000", zel_test::TextLike(3000, 1)},
      {"text_9000", zel_test::TextLike(9000, 2)},
      {"random_600", zel_test::RandomBytes(600, 3)},
      {"runs_6000", Runs(6000)},
      {"period7_5000", Period(5000, 7)},
      {"all_bytes", AllByteValues()},
  };

  // Streams in both modes and all three dictionary sizes, then broken ones.
  std::vector<Stream> streams;
  const uint32_t sizes[] = {1024, 2048, 4096};
  for (size_t i = 0; i < plains.size(); ++i) {
    const uint32_t mode = i % 2;
    const uint32_t dictionary_size = sizes[i % 3];
    streams.push_back({plains[i].name + "_m" + std::to_string(mode) + "_d" + std::to_string(dictionary_size),
                       Compress(plains[i].data, mode, dictionary_size)});
  }
  const Bytes text = Compress(zel_test::TextLike(5000, 4), 1, 4096);
  Bytes cut(text.begin(), text.end() - 3);
  Bytes trailing = text;
  trailing.insert(trailing.end(), {0x5A, 0x00, 0xFF, 0x13, 0x37});
  Bytes damaged = text;
  for (size_t i = 40; i < damaged.size(); i += damaged.size() / 5) damaged[i] ^= 0x24;
  streams.push_back({"cut", cut});
  streams.push_back({"trailing", trailing});
  streams.push_back({"damaged", damaged});
  streams.push_back({"short_first_bytes", zel_test::BytesOf({0x00, 0x06, 0x01, 0xFF, 0x00})});
  streams.push_back({"bad_dictionary", zel_test::BytesOf({0x02, 0x07, 0x00, 0x00, 0x00, 0x00})});
  streams.push_back({"bad_mode", zel_test::BytesOf({0x02, 0x06, 0x00, 0x00, 0x00, 0x00})});
  streams.push_back({"garbage", zel_test::RandomBytes(700, 5)});

  const Bytes plans[] = {WholePlan, OneBytePlan, MixedPlan};
  for (size_t i = 0; i < streams.size(); ++i) {
    const Bytes& plan = plans[i % 3];
    const uint8_t fill = static_cast<uint8_t>(i * 0x35);
    Bytes expand_prefix = plan;
    expand_prefix.push_back(fill);
    Write("expand", streams[i].name, expand_prefix, streams[i].bytes);

    Bytes session_prefix = {0, fill};
    session_prefix.insert(session_prefix.end(), (i % 2 ? ZerosPlan : plan).begin(), (i % 2 ? ZerosPlan : plan).end());
    Write("session", "expand_" + streams[i].name, session_prefix, streams[i].bytes);

    Bytes exports_prefix = {1};
    exports_prefix.insert(exports_prefix.end(), plan.begin(), plan.end());
    Write("exports", "extract_" + streams[i].name, exports_prefix, streams[i].bytes);
  }

  for (size_t i = 0; i < plains.size(); ++i) {
    const Bytes& plan = plans[i % 3];
    // roundtrip: bit 0 mode, bits 1-2 dictionary size.
    Bytes roundtrip_prefix = {static_cast<uint8_t>((i % 2) | (i % 3) << 1)};
    roundtrip_prefix.insert(roundtrip_prefix.end(), plan.begin(), plan.end());
    Write("roundtrip", plains[i].name, roundtrip_prefix, plains[i].data);

    // session: bit 0 compress, bits 1-2 mode, bits 3-4 dictionary size.
    Bytes session_prefix = {static_cast<uint8_t>(1 | (i % 2) << 1 | (i % 3) << 3), static_cast<uint8_t>(i * 0x51)};
    session_prefix.insert(session_prefix.end(), (i % 2 ? ZerosPlan : plan).begin(), (i % 2 ? ZerosPlan : plan).end());
    Write("session", "compress_" + plains[i].name, session_prefix, plains[i].data);

    Bytes exports_prefix = {0};
    exports_prefix.insert(exports_prefix.end(), plan.begin(), plan.end());
    Write("exports", "compress_" + plains[i].name, exports_prefix, plains[i].data);
  }
  Write("session", "compress_bad_mode", {1 | 2 << 1, 0, 0}, zel_test::TextLike(100, 6));
  Write("session", "compress_bad_dictionary", {1 | 3 << 3, 0, 0}, zel_test::TextLike(100, 7));

  // match_finder: options (dictionary selector, index layout), first (16 bits), range length (16
  // bits), step plan, pattern. The compressor indexes every block in one of the two fast layouts
  // but a last block whose comparisons can run past the window (one that ends beyond index 8192),
  // so each layout gets windows of its own, most of them with a block's range.
  enum Layout : uint8_t { PairHash = 0, MixedPairs = 1, Triples = 2 };
  struct Window {
    std::string name;
    uint8_t dictionary;
    Layout layout;
    uint32_t first;
    uint32_t length;
    Bytes steps;
    Bytes pattern;
  };
  const std::vector<Window> windows = {
      {"text_block", 2, PairHash, 4096 + 516, 4096, WholePlan, zel_test::TextLike(8708, 8)},
      {"zeros_whole_window", 0, PairHash, 0, 8706, WholePlan, {0}},
      {"period3", 1, PairHash, 2048 + 516, 4096, WholePlan, Period(3, 3)},
      {"period100_lazy_steps", 2, PairHash, 300, 8000, {3, 1, 1, 40}, zel_test::RandomBytes(100, 9, 6)},
      {"alphabet2", 0, PairHash, 1024 + 516, 700, WholePlan, zel_test::RandomBytes(8708, 10, 2)},
      {"runs", 2, PairHash, 0, 8706, {2, 1, 200}, Runs(8708)},
      {"triples_text_later_block", 2, Triples, 516, 7677, WholePlan, zel_test::TextLike(8708, 11)},
      {"triples_alphabet4_lazy_steps", 1, Triples, 0, 2048 + 4097, {3, 2, 1, 7}, zel_test::RandomBytes(8708, 12, 4)},
      {"triples_runs", 0, Triples, 1024 + 516, 4096, {2, 1, 200}, Runs(8708)},
      // Pairs repeat within 256 bytes but triples seldom: the length-2 search beside the groups.
      {"triples_alphabet16", 0, Triples, 0, 1024 + 4097, WholePlan, zel_test::RandomBytes(8708, 15, 16)},
      {"mixed_pairs_random", 0, MixedPairs, 0, 1024 + 4097, WholePlan, zel_test::RandomBytes(8708, 13)},
      {"mixed_pairs_text_later_block", 2, MixedPairs, 516, 7677, {2, 1, 3}, zel_test::TextLike(8708, 14)},
  };
  for (const Window& w : windows) {
    Bytes prefix = {static_cast<uint8_t>(w.dictionary | w.layout << 2), static_cast<uint8_t>(w.first),
                    static_cast<uint8_t>(w.first >> 8), static_cast<uint8_t>(w.length - 2),
                    static_cast<uint8_t>((w.length - 2) >> 8)};
    prefix.insert(prefix.end(), w.steps.begin(), w.steps.end());
    Write("match_finder", w.name, prefix, w.pattern);
  }
  // compress_reference: options (bits 0-1 the calls' modes, bits 2-3 dictionary selector, bit 4
  // a second call), fill, then per call a block count, a 16-bit offset, a 16-bit pattern length
  // and the pattern. Sizes of a block less one byte with D = 4096 end their last block one byte
  // before the window's end, where its index hashes the byte after it; the list byte ties are
  // inputs where that byte shows in the stream.
  struct Call {
    uint32_t blocks;
    int16_t offset;
    Bytes pattern;
  };
  struct Compare {
    std::string name;
    uint8_t options;
    uint8_t fill;
    std::vector<Call> calls;
  };
  std::vector<Compare> compares = {
      {"d4096_8191_text", 2 << 2, 0, {{2, -1, zel_test::TextLike(8191, 16)}}},
      {"d4096_12287_period7", 1 | 2 << 2, 0xA5, {{3, -1, Period(7, 7)}}},
      {"d4096_16383_alphabet3", 2 << 2, 0, {{4, -1, zel_test::RandomBytes(4000, 17, 3)}}},
      {"d4096_3000_then_4095", 1 | 2 << 2 | 1 << 4, 0, {{0, 3000, zel_test::TextLike(200, 18)}, {1, -1, Runs(4095)}}},
      {"d2048_8192_then_4097", 2 | 1 << 2 | 1 << 4, 0x5A, {{2, 0, Period(20, 20)}, {1, 1, zel_test::RandomBytes(300, 19, 4)}}},
      {"d1024_4096_random", 0, 0xFF, {{1, 0, zel_test::RandomBytes(4096, 20)}}},
      {"d1024_empty", 0, 0, {{0, 0, {}}}},
  };
  for (size_t i = 0; i < std::size(zel_test::ListByteCases); ++i) {
    const zel_test::ListByteCase& c = zel_test::ListByteCases[i];
    Bytes blocks = zel_test::BlockBeforeTheTie(c);
    const Bytes tie = zel_test::TieOnTheListsFirstByte();
    blocks.insert(blocks.end(), tie.begin(), tie.end());
    const std::string n = std::to_string(i + 1);
    compares.push_back({"d4096_8191_list_byte_tie" + n, 2 << 2, 0, {{2, -1, blocks}}});
    compares.push_back({"d4096_3000_then_4095_list_byte_tie" + n, 1 | 2 << 2 | 1 << 4, 0,
                        {{0, 3000, zel_test::CallBeforeTheTie(c)}, {1, -1, tie}}});
  }
  for (const Compare& c : compares) {
    Bytes input = {c.options, c.fill};
    for (const Call& call : c.calls) {
      const uint16_t offset = static_cast<uint16_t>(call.offset);
      const size_t length = call.pattern.size();
      input.insert(input.end(), {static_cast<uint8_t>(call.blocks), static_cast<uint8_t>(offset),
                                 static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(length),
                                 static_cast<uint8_t>(length >> 8)});
      input.insert(input.end(), call.pattern.begin(), call.pattern.end());
    }
    Write("compress_reference", c.name, {}, input);
  }
  std::printf("seeds written to %s\n", corpus.string().c_str());
  return 0;
}
