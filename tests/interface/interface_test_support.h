// interface_test_support.h: helpers shared by the native tests of the five exports.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "compressor.h"
#include "compressor_api.h"
#include "export_test_helpers.h"
#include "memory_callbacks.h"
#include "reference_stream.h"
#include "posix_files.h"
#include "stream_format.h"

namespace zel_test {

using FileExport = uint32_t(ZEL_CDECL*)(ZelHandle input, ZelHandle output, uint32_t byte_count,
                                        ZelProgressCallback progress);
using PipeExport = uint32_t(ZEL_CDECL*)(ZelReadCallback, ZelWriteCallback, void*);

// The progress callback has no user parameter: the test installs a hook for its thread.
inline thread_local std::vector<ProgressReport>* progress_reports = nullptr;
inline thread_local std::function<bool(const ProgressReport&)> progress_goes_on;

inline uint32_t ZEL_CDECL RecordProgress(uint32_t bytes_read, uint32_t reserved, uint32_t total_bytes) {
  const ProgressReport report{bytes_read, reserved, total_bytes};
  if (progress_reports != nullptr) progress_reports->push_back(report);
  return !progress_goes_on || progress_goes_on(report) ? 1 : 0;
}

// Installs the hook for the current scope.
struct ProgressHook {
  std::vector<ProgressReport> reports;
  explicit ProgressHook(std::function<bool(const ProgressReport&)> goes_on = {}) {
    progress_reports = &reports;
    progress_goes_on = std::move(goes_on);
  }
  ~ProgressHook() {
    progress_reports = nullptr;
    progress_goes_on = {};
  }
  std::vector<uint32_t> BytesRead() const {
    std::vector<uint32_t> out;
    for (const ProgressReport& r : reports) out.push_back(r.bytes_read);
    return out;
  }
};

struct FileRun {
  uint32_t status;
  Bytes output;
  off_t input_position;
};

// One Compress or Extract call from a file holding `input` to a new file.
inline FileRun RunFileExport(FileExport run, const Bytes& input, uint32_t byte_count,
                             ZelProgressCallback progress = nullptr) {
  TempFile in_file(input), out_file;
  Fd in = in_file.Reader(), out = out_file.Writer();
  const uint32_t status = run(in.handle(), out.handle(), byte_count, progress);
  return {status, out_file.Contents(), in.Position()};
}

// One PipeCompress or PipeExtract call over memory.
inline std::pair<uint32_t, Bytes> RunPipeExport(PipeExport run, const Bytes& input,
                                                DeliveryPlan plan = WholeRequests()) {
  MemoryPipe pipe(input, std::move(plan));
  const uint32_t status = run(MemoryPipe::Read, MemoryPipe::Write, &pipe);
  return {status, pipe.sink.data};
}

}  // namespace zel_test
