// threads_test.cpp: many threads calling the native library at once, each in its own block.
#include <pthread.h>

#include <atomic>
#include <barrier>

#include <gtest/gtest.h>

#include "interface_test_support.h"

namespace zel_test {
namespace {

#ifdef ZEL_SANITIZED
constexpr int ThreadCount = 8;
#else
constexpr int ThreadCount = 32;
#endif

TEST(Threads, ManyThreadsCompressAndExtractAtOnceThroughFilesAndPipes) {
  std::barrier start(ThreadCount);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; ++t) {
    threads.emplace_back([&, t] {
      const Bytes plain = t % 2 ? TextLike(20000 + 997 * t, t) : RandomBytes(15000 + 1009 * t, t, 4 + t);
      start.arrive_and_wait();
      for (int round = 0; round < 3; ++round) {
        bool ok;
        if ((t + round) % 2 == 0) {
          const FileRun packed = RunFileExport(Compress, plain, 0xFFFFFFFF);
          const FileRun unpacked = RunFileExport(Extract, packed.output, 0xFFFFFFFF);
          ok = packed.status == ZelStatusOk && unpacked.status == ZelStatusOk && unpacked.output == plain;
        } else {
          const auto [packed_status, packed] = RunPipeExport(PipeCompress, plain, RandomPieces(t));
          const auto [status, unpacked] = RunPipeExport(PipeExtract, packed, RandomPieces(t + 100));
          ok = packed_status == ZelStatusOk && status == ZelStatusOk && unpacked == plain;
        }
        if (!ok) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(Threads, CompressOnOneThreadExtractOnAnother) {
  const Bytes plain = TextLike(50000, 31);
  const FileRun packed = OnNewThread([&] { return RunFileExport(Compress, plain, 0xFFFFFFFF); });
  ASSERT_EQ(packed.status, ZelStatusOk);
  const FileRun unpacked = OnNewThread([&] { return RunFileExport(Extract, packed.output, 0xFFFFFFFF); });
  EXPECT_EQ(unpacked.status, ZelStatusOk);
  EXPECT_EQ(unpacked.output, plain);
}

// Each thread's block is freed when the thread ends; under LeakSanitizer a block left behind
// by any of these threads is reported at exit.
TEST(Threads, ThreadsThatComeAndGoEachGetAFreshBlock) {
  const Bytes plain = InputThatShowsTheArea();
  const Bytes reference = ReferenceStream(plain);
  for (int wave = 0; wave < 10; ++wave) {
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        // A fresh, zero-filled block gives the engine's reference stream.
        if (RunPipeExport(PipeCompress, plain).second != reference) mismatches.fetch_add(1);
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
  }
}

// A library whose thread-end code (a key destructor, run after the library's own) calls in:
// the call must get a fresh block, not reuse the one the thread's end has just freed.
pthread_key_t late_caller_key;
std::atomic<bool> late_call_ok{false};

void CallAtThreadEnd(void*) {
  const Bytes plain = InputThatShowsTheArea();
  late_call_ok = RunPipeExport(PipeCompress, plain) == std::make_pair(ZelStatusOk, ReferenceStream(plain));
}

TEST(Threads, AKeyDestructorAfterTheLibrarysCallsInAFreshBlock) {
  ASSERT_EQ(pthread_key_create(&late_caller_key, CallAtThreadEnd), 0);
  std::thread([] {
    // The thread's block then holds another input's window.
    ASSERT_EQ(RunPipeExport(PipeCompress, TextLike(9000, 32)).first, ZelStatusOk);
    pthread_setspecific(late_caller_key, &late_caller_key);
  }).join();
  pthread_key_delete(late_caller_key);
  EXPECT_TRUE(late_call_ok);
}

}  // namespace
}  // namespace zel_test
