// load_test.cpp: libZelCompress.so loaded and unloaded at run time: process attach and detach at dlopen and dlclose.
#include <dlfcn.h>
#include <malloc.h>

#include <gtest/gtest.h>

#include "interface_test_support.h"

#ifndef ZEL_LIBRARY_PATH
#error "ZEL_LIBRARY_PATH names the built shared library"
#endif

namespace zel_test {
namespace {

struct Library {
  void* handle = dlopen(ZEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  PipeExport pipe_compress = Lookup<PipeExport>("PipeCompress");
  PipeExport pipe_extract = Lookup<PipeExport>("PipeExtract");

  template <class F>
  F Lookup(const char* name) {
    return handle != nullptr ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
  }
  // The first compression on a thread with a new block gives the engine's own stream.
  bool CompressFresh(const Bytes& plain) {
    const auto [status, packed] = RunPipeExport(pipe_compress, plain);
    return status == ZelStatusOk && packed == ReferenceStream(plain);
  }
  bool RoundTrip(const Bytes& plain) {
    const auto [status, packed] = RunPipeExport(pipe_compress, plain);
    const auto [unpacked_status, unpacked] = RunPipeExport(pipe_extract, packed);
    return status == ZelStatusOk && unpacked_status == ZelStatusOk && unpacked == plain;
  }
  void Close() {
    if (handle != nullptr) {
      EXPECT_EQ(dlclose(handle), 0);
    }
    handle = nullptr;
  }
};

size_t HeapBytesInUse() { return mallinfo2().uordblks; }

TEST(Load, EachLoadGivesAWorkingLibraryAndEachUnloadFreesTheCallersBlock) {
  const Bytes plain = TextLike(9000, 1);
  for (int cycle = 0; cycle < 4; ++cycle) {
    const size_t heap_before = HeapBytesInUse();
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    ASSERT_NE(library.pipe_compress, nullptr);
    // Every load starts the calling thread with a new, zero-filled block.
    EXPECT_TRUE(library.CompressFresh(InputThatShowsTheArea())) << "cycle " << cycle;
    EXPECT_TRUE(library.RoundTrip(plain));
    library.Close();
#ifndef ZEL_SANITIZED
    // The calling thread's block (about 37 KB) went with the library. The first load leaves
    // the loader's own bookkeeping behind; the allocator's view of the heap is only
    // meaningful without a sanitizer's allocator.
    if (cycle > 0) {
      EXPECT_LT(HeapBytesInUse(), heap_before + 4096) << "cycle " << cycle;
    }
#else
    (void)heap_before;
#endif
  }
}

#ifndef ZEL_SANITIZED
// A thread that has a block and outlives the library keeps it (as on Windows), and its end
// must not call into the unloaded library.
TEST(Load, AThreadThatOutlivesTheLibraryEndsCleanly) {
  Library library;
  ASSERT_NE(library.handle, nullptr) << dlerror();
  std::atomic<int> stage{0};
  bool worked = false;
  std::thread thread([&] {
    worked = library.RoundTrip(TextLike(3000, 2));
    stage = 1;
    while (stage != 2) std::this_thread::yield();
  });
  while (stage != 1) std::this_thread::yield();
  library.Close();
  stage = 2;
  thread.join();
  EXPECT_TRUE(worked);
  Library again;
  EXPECT_TRUE(again.RoundTrip(TextLike(3000, 3)));
  again.Close();
}
#endif

}  // namespace
}  // namespace zel_test
