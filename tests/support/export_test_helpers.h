// export_test_helpers.h: pieces the native and the Windows export tests share.
#pragma once

#include <cstdint>
#include <thread>

namespace zel_test {

// Runs f on a thread of its own, which starts without a block.
template <class F>
auto OnNewThread(F f) {
  decltype(f()) result{};
  std::thread thread([&] { result = f(); });
  thread.join();
  return result;
}

// One call of the progress callback, as the test records it.
struct ProgressReport {
  uint32_t bytes_read, reserved, total_bytes;
  bool operator==(const ProgressReport&) const = default;
};

}  // namespace zel_test
