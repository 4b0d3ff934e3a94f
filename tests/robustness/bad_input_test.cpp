// bad_input_test.cpp: bad streams through PipeExtract and Extract: each gets its documented status, nothing more.
//
// Every case runs through both exports: PipeExtract over memory, in whole and in 1-byte reads,
// and Extract from a real file to a real file. The expected outcome comes from the case table or,
// for streams that decode into something (garbage with a valid header, damaged bytes), from the
// plain reference expander: the status it implies and the bytes it decodes, which the exports
// must hand over whatever happens after them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface_test_support.h"
#include "reference_expander.h"

namespace zel_test {
namespace {

struct Outcome {
  uint32_t status;
  Bytes output;
};

uint32_t StatusOf(zel::EngineResult result) { return result == zel::EngineOk ? ZelStatusOk : ZelStatusEngineBase + result; }

// The three routes; every one must give the same outcome.
std::vector<std::pair<std::string, Outcome>> ExtractAllWays(const Bytes& stream) {
  std::vector<std::pair<std::string, Outcome>> runs;
  const auto [whole_status, whole] = RunPipeExport(PipeExtract, stream);
  runs.push_back({"PipeExtract", {whole_status, whole}});
  const auto [bytes_status, bytes] = RunPipeExport(PipeExtract, stream, PiecesOf(1));
  runs.push_back({"PipeExtract in 1-byte reads", {bytes_status, bytes}});
  const FileRun file = RunFileExport(Extract, stream, 0xFFFFFFFF);
  runs.push_back({"Extract", {file.status, file.output}});
  return runs;
}

void ExpectOutcome(const std::string& name, const Bytes& stream, const Outcome& want) {
  for (const auto& [route, got] : ExtractAllWays(stream)) {
    EXPECT_EQ(got.status, want.status) << name << " via " << route << ": " << ZelStatusMessage(got.status);
    EXPECT_EQ(got.output, want.output) << name << " via " << route;
  }
}

Outcome ReferenceOutcome(const Bytes& stream) {
  const ReferenceExpansion x = ReferenceExpand(stream);
  return {StatusOf(x.result), x.output};
}

Bytes Compressed(const Bytes& plain) { return ReferenceStream(plain); }

TEST(BadInput, ShortInputsAndBadHeaders) {
  struct Case {
    std::string name;
    Bytes stream;
    uint32_t status;
  };
  // A header, then bytes that would be a literal and the EndMarker.
  auto with_header = [](int mode, int bits) { return BytesOf({mode, bits, 0x8C, 0x01, 0xFF, 0x00}); };
  const std::vector<Case> cases = {
      {"empty", {}, ZelStatusBadData},
      {"1 byte", BytesOf({0x00}), ZelStatusBadData},
      {"2 bytes", BytesOf({0x00, 0x06}), ZelStatusBadData},
      {"3 bytes", BytesOf({0x00, 0x06, 0x01}), ZelStatusBadData},
      {"4 bytes, not the empty stream", BytesOf({0x00, 0x06, 0x01, 0xFE}), ZelStatusBadData},
      {"4 bytes, bad header", BytesOf({0x07, 0x07, 0x01, 0xFF}), ZelStatusBadData},
      {"4 bytes, the empty stream", BytesOf({0x00, 0x06, 0x01, 0xFF}), ZelStatusOk},
      {"mode 2", with_header(2, 6), ZelStatusInvalidMode},
      {"mode 255", with_header(255, 4), ZelStatusInvalidMode},
      {"dictionary bits 3", with_header(0, 3), ZelStatusInvalidDictionarySize},
      {"dictionary bits 7", with_header(1, 7), ZelStatusInvalidDictionarySize},
      {"dictionary bits 0", with_header(0, 0), ZelStatusInvalidDictionarySize},
      {"mode 2 and dictionary bits 7: the dictionary is tested first", with_header(2, 7),
       ZelStatusInvalidDictionarySize},
      {"all bytes 0xFF", Bytes(300, 0xFF), ZelStatusInvalidDictionarySize},
  };
  for (const Case& c : cases) ExpectOutcome(c.name, c.stream, {c.status, {}});
}

// Cut at every byte: 4 bytes or fewer are too short, anything longer is truncated, and the bytes
// decoded before the cut are handed over: always a prefix of the input, never anything else.
TEST(BadInput, AStreamCutAtEveryByte) {
  for (const Bytes& plain : {TextLike(5000, 1), RandomBytes(700, 2)}) {
    const Bytes stream = Compressed(plain);
    for (size_t cut = 0; cut < stream.size(); ++cut) {
      const Bytes head(stream.begin(), stream.begin() + cut);
      const Outcome want = ReferenceOutcome(head);
      ASSERT_EQ(want.status, cut <= 4 ? ZelStatusBadData : ZelStatusTruncated) << cut;
      ASSERT_TRUE(std::equal(want.output.begin(), want.output.end(), plain.begin())) << cut;
      ExpectOutcome("cut at " + std::to_string(cut), head, want);
      if (HasFailure()) return;
    }
  }
}

TEST(BadInput, TrailingBytesAfterTheEndMarkerAreIgnored) {
  const Bytes plain = TextLike(9000, 3);
  for (const Bytes& trailer : {BytesOf({0x00}), BytesOf("trailing garbage"), RandomBytes(5000, 4)}) {
    Bytes stream = Compressed(plain);
    stream.insert(stream.end(), trailer.begin(), trailer.end());
    ExpectOutcome("trailer of " + std::to_string(trailer.size()), stream, {ZelStatusOk, plain});
  }
}

// Garbage: decoded items until an EndMarker appears or the input runs out; the exports must give
// exactly what the reference expander decodes, with its status.
TEST(BadInput, RandomGarbageAndDamagedStreamsDecodeAsTheReferenceSays) {
  std::vector<std::pair<std::string, Bytes>> inputs;
  for (uint32_t seed = 0; seed < 24; ++seed) {
    Bytes garbage = RandomBytes(10 + seed * 397, seed);
    inputs.push_back({"garbage " + std::to_string(seed), garbage});
    garbage[0] = static_cast<uint8_t>(seed % 2);
    garbage[1] = static_cast<uint8_t>(4 + seed % 3);
    inputs.push_back({"garbage with a valid header " + std::to_string(seed), garbage});
  }
  const Bytes plain = TextLike(12000, 5);
  const Bytes good = Compressed(plain);
  std::mt19937 rng(6);
  for (int n = 0; n < 24; ++n) {
    Bytes damaged = good;
    const size_t at = 2 + rng() % (good.size() - 2);
    const int kind = n % 3;
    if (kind == 0) damaged[at] ^= static_cast<uint8_t>(1 + rng() % 255);                    // one byte changed
    if (kind == 1) std::fill(damaged.begin() + at, damaged.begin() + std::min(at + 40, good.size()), 0);  // zeroed
    if (kind == 2) damaged.erase(damaged.begin() + at, damaged.begin() + std::min(at + 3, good.size()));  // bytes lost
    inputs.push_back({"damaged " + std::to_string(n), damaged});
  }
  size_t ok = 0, truncated = 0;
  for (const auto& [name, stream] : inputs) {
    const Outcome want = ReferenceOutcome(stream);
    ok += want.status == ZelStatusOk;
    truncated += want.status == ZelStatusTruncated;
    ExpectOutcome(name, stream, want);
  }
  // The table reaches both ends of a damaged stream: an early EndMarker and running out of input.
  EXPECT_GT(truncated, 0u);
  EXPECT_GT(ok + truncated, inputs.size() / 2);
}

}  // namespace
}  // namespace zel_test
