// stress_test.cpp: 64 threads compressing and extracting different data at once, through the exports and files.
//
// Each thread has its own data (text, random bytes, runs, short periods, mixes; from a few bytes
// to several blocks) and runs the routes in turn: Compress and Extract between real files,
// PipeCompress and PipeExtract over memory in random read pieces, and the two crossed (a stream
// written by one route read back by the other). Every output is checked byte for byte, and the
// first compression on each new thread must be the engine's stream from a fresh area: a thread
// never sees another thread's block. That first call compresses an input whose stream shows what
// the area held (reference_stream.h); the thread's own data would come out the same from any area.
#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "interface_test_support.h"

namespace zel_test {
namespace {

constexpr int ThreadCount = 64;
#ifdef ZEL_SANITIZED
constexpr size_t SizeScale = 1;
constexpr int Rounds = 2;
#else
constexpr size_t SizeScale = 4;
constexpr int Rounds = 4;
#endif

Bytes DataFor(int t) {
  const size_t size = (t % 8 == 0) ? static_cast<size_t>(t % 5) : SizeScale * (3000 + 4111 * static_cast<size_t>(t % 13));
  switch (t % 5) {
    case 0: return TextLike(size, t);
    case 1: return RandomBytes(size, t);
    case 2: return RandomBytes(size, t, 2 + t % 3);  // short alphabets: long matches and runs
    case 3: {
      Bytes period = RandomBytes(1 + t % 17, t);
      Bytes out(size);
      for (size_t i = 0; i < size; ++i) out[i] = period[i % period.size()];
      return out;
    }
    default: {
      Bytes out = TextLike(size, t);
      for (size_t i = size / 3; i < size / 2; ++i) out[i] = 0;
      return out;
    }
  }
}

TEST(Stress, SixtyFourThreadsCompressAndExtractAtOnce) {
  const Bytes tie = InputThatShowsTheArea();
  const Bytes tie_stream = ReferenceStream(tie);
  std::barrier start(ThreadCount);
  std::atomic<int> failures{0};
  std::vector<std::string> reports(ThreadCount);
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; ++t) {
    threads.emplace_back([&, t] {
      const Bytes plain = DataFor(t);
      const Bytes fresh_stream = ReferenceStream(plain);
      auto fail = [&](const std::string& what, uint32_t status) {
        failures.fetch_add(1);
        if (reports[t].empty()) reports[t] = "thread " + std::to_string(t) + ": " + what + " " + ZelStatusMessage(status);
      };
      start.arrive_and_wait();
      if (t % 2 == 0) {
        const FileRun first = RunFileExport(Compress, tie, 0xFFFFFFFF);
        if (first.status != ZelStatusOk || first.output != tie_stream) fail("first stream differs from a fresh area's", first.status);
      } else {
        const auto [status, first] = RunPipeExport(PipeCompress, tie, RandomPieces(t));
        if (status != ZelStatusOk || first != tie_stream) fail("first stream differs from a fresh area's", status);
      }
      for (int round = 0; round < Rounds; ++round) {
        const int route = (t + round) % 3;
        if (route == 0) {
          const FileRun packed = RunFileExport(Compress, plain, 0xFFFFFFFF);
          if (packed.status != ZelStatusOk) fail("Compress", packed.status);
          if (round == 0 && packed.output != fresh_stream) fail("stream differs from the engine's", 0);
          const FileRun unpacked = RunFileExport(Extract, packed.output, 0xFFFFFFFF);
          if (unpacked.status != ZelStatusOk || unpacked.output != plain) fail("Extract", unpacked.status);
        } else if (route == 1) {
          const auto [status, packed] = RunPipeExport(PipeCompress, plain, RandomPieces(t * 7 + round));
          if (status != ZelStatusOk) fail("PipeCompress", status);
          if (round == 0 && packed != fresh_stream) fail("stream differs from the engine's", 0);
          const auto [back_status, back] = RunPipeExport(PipeExtract, packed, RandomPieces(t * 11 + round, 700));
          if (back_status != ZelStatusOk || back != plain) fail("PipeExtract", back_status);
        } else {
          const auto [status, packed] = RunPipeExport(PipeCompress, plain);
          const FileRun unpacked = RunFileExport(Extract, packed, 0xFFFFFFFF);
          if (status != ZelStatusOk || unpacked.status != ZelStatusOk || unpacked.output != plain)
            fail("PipeCompress then Extract", unpacked.status);
          const FileRun packed_file = RunFileExport(Compress, plain, 0xFFFFFFFF);
          const auto [back_status, back] = RunPipeExport(PipeExtract, packed_file.output);
          if (packed_file.status != ZelStatusOk || back_status != ZelStatusOk || back != plain)
            fail("Compress then PipeExtract", back_status);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (const std::string& report : reports)
    if (!report.empty()) ADD_FAILURE() << report;
}

}  // namespace
}  // namespace zel_test
