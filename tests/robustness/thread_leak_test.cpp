// thread_leak_test.cpp: threads that start, call the library and end, wave after wave, leave no block behind.
//
// Each thread gets its 37 KB block at its first call and must lose it when it ends. After 240
// such threads the heap in use has not grown by even a few blocks (the allocator's own count
// under a sanitizer, malloc's elsewhere), and LeakSanitizer, where it runs, finds nothing. The
// same program runs under valgrind in the release build (robustness.cmake).
#include <malloc.h>
#include <pthread.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "interface_test_support.h"

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace zel_test {
namespace {

size_t HeapBytesInUse() {
  if (__sanitizer_get_current_allocated_bytes != nullptr) return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

constexpr size_t ThreadBlockBytes = 37360;

void Wave(const Bytes& plain, const Bytes& stream, int threads_per_wave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < threads_per_wave; ++t) {
    threads.emplace_back([&, t] {
      if (t % 2 == 0) {
        EXPECT_EQ(RunPipeExport(PipeExtract, stream).second, plain);
      } else {
        EXPECT_EQ(RunFileExport(Compress, plain, 0xFFFFFFFF).output, stream);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(ThreadLeaks, ThreadsThatComeAndGoFreeTheirBlocks) {
  const Bytes plain = TextLike(6000, 1);
  const Bytes stream = ReferenceStream(plain);
  constexpr int Waves = 30, ThreadsPerWave = 8;
  // One wave first, so that what the allocator and the thread library keep for good is in place.
  Wave(plain, stream, ThreadsPerWave);
  const size_t before = HeapBytesInUse();
  for (int wave = 0; wave < Waves; ++wave) Wave(plain, stream, ThreadsPerWave);
  const size_t after = HeapBytesInUse();
  // 240 blocks left behind would be 9 MB; allow the noise of a few.
  EXPECT_LT(after, before + 4 * ThreadBlockBytes) << "heap grew by " << (after - before) << " bytes over "
                                                  << Waves * ThreadsPerWave << " threads";
  if (__lsan_do_recoverable_leak_check != nullptr) {
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  }
}

// A thread may end from inside a callback (pthread_exit): its call never returns, and its block,
// still marked busy, must be freed at the thread's end all the same.
void* EndInsideARead(void*) {
  auto end_here = [](void*, uint32_t*, void*) ZEL_CDECL -> uint32_t { pthread_exit(nullptr); };
  MemoryPipe pipe(Bytes{});
  PipeCompress(end_here, MemoryPipe::Write, &pipe);
  return nullptr;
}

void EndingWave(int threads_per_wave) {
  std::vector<pthread_t> threads(threads_per_wave);
  for (pthread_t& thread : threads) ASSERT_EQ(pthread_create(&thread, nullptr, EndInsideARead, nullptr), 0);
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

TEST(ThreadLeaks, ThreadsThatEndInsideACallbackFreeTheirBlocks) {
  constexpr int Waves = 10, ThreadsPerWave = 8;
  EndingWave(ThreadsPerWave);
  const size_t before = HeapBytesInUse();
  for (int wave = 0; wave < Waves; ++wave) EndingWave(ThreadsPerWave);
  const size_t after = HeapBytesInUse();
  EXPECT_LT(after, before + 4 * ThreadBlockBytes) << "heap grew by " << (after - before) << " bytes over "
                                                  << Waves * ThreadsPerWave << " threads";
}

}  // namespace
}  // namespace zel_test
