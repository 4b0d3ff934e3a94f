// transfer.cpp: the three routes from descriptor to descriptor, with progress and cancellation in the callbacks.
#include "transfer.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "compressor.h"
#include "engine_io.h"
#include "file_system.h"

namespace zelcli {
namespace {

// What the callbacks of the pipe and engine routes share. Like the library's own file
// adapters, the pump latches the first failure and then delivers no more input and drops all
// output, so the engine finishes at once and the latched status wins over the engine's result.
struct Pump {
  int input_fd = -1;
  int output_fd = -1;
  uint32_t status = ZelStatusOk;
  int os_error = 0;
  uint64_t input_bytes = 0;
  uint64_t output_bytes = 0;
  int header_bytes = 0;
  uint8_t header[2] = {0, 0};
  ProgressMeter* progress = nullptr;
};

uint32_t ZEL_CDECL PumpRead(void* buffer, uint32_t* requested_bytes, void* user_parameter) {
  Pump& pump = *static_cast<Pump*>(user_parameter);
  if (pump.status != ZelStatusOk) return 0;
  if (CancelRequested()) {
    pump.status = ZelStatusCancelled;
    return 0;
  }
  if (pump.progress != nullptr) pump.progress->Update(pump.input_bytes);
  int error = 0;
  int64_t got = ReadSome(pump.input_fd, buffer, *requested_bytes, &error);
  if (got < 0) {
    pump.status = CancelRequested() ? ZelStatusCancelled : ZelStatusReadFailed;
    pump.os_error = error;
    return 0;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  for (int64_t i = 0; i < got && pump.header_bytes < 2; ++i) pump.header[pump.header_bytes++] = bytes[i];
  pump.input_bytes += static_cast<uint64_t>(got);
  return static_cast<uint32_t>(got);
}

void ZEL_CDECL PumpWrite(void* buffer, uint32_t* count, void* user_parameter) {
  Pump& pump = *static_cast<Pump*>(user_parameter);
  if (pump.status != ZelStatusOk) return;
  if (pump.output_fd >= 0) {
    int error = 0;
    if (!WriteAll(pump.output_fd, buffer, *count, &error)) {
      if (CancelRequested()) {
        pump.status = ZelStatusCancelled;
      } else {
        pump.status = error == ENOSPC ? ZelStatusDiskFull : ZelStatusWriteFailed;
        pump.os_error = error;
      }
      return;
    }
  }
  pump.output_bytes += *count;
}

// Compress and Extract report progress through a callback without a user parameter; the tool
// runs one library call at a time, so the meter of that call sits here.
ProgressMeter* handle_route_progress = nullptr;

uint32_t ZEL_CDECL HandleRouteProgress(uint32_t bytes_read, uint32_t, uint32_t) {
  if (CancelRequested()) return 0;
  if (handle_route_progress != nullptr) handle_route_progress->Update(bytes_read);
  return 1;
}

// Runs a library call on a thread of its own: its working block is new and zero-filled, so
// the stream's bytes do not depend on what the tool compressed before.
template <typename Call>
uint32_t OnFreshThread(Call call) {
  uint32_t status = ZelStatusOk;
  std::thread worker([&] { status = call(); });
  worker.join();
  return status;
}

bool UseHandleRoute(const TransferRequest& request) {
  if (request.direction == Direction::Compress && (request.mode != 0 || request.dictionary_size != 4096)) {
    return false;
  }
  return request.input_is_regular && request.input_size_bytes > 0 &&
         request.input_size_bytes <= HandleRouteBudget && request.output_fd >= 0 && IsSeekable(request.output_fd);
}

TransferResult RunHandleRoute(const TransferRequest& request) {
  TransferResult result;
  result.route = Route::Handle;
  int64_t start = CurrentPosition(request.output_fd);
  ZelHandle input = HandleOfDescriptor(request.input_fd);
  ZelHandle output = HandleOfDescriptor(request.output_fd);
  uint32_t budget = static_cast<uint32_t>(request.input_size_bytes);
  handle_route_progress = request.progress;
  result.status = OnFreshThread([&] {
    return request.direction == Direction::Compress ? Compress(input, output, budget, HandleRouteProgress)
                                                    : Extract(input, output, budget, HandleRouteProgress);
  });
  handle_route_progress = nullptr;
  // A read interrupted by Ctrl-C fails inside the library; say what really happened.
  if (result.status != ZelStatusOk && CancelRequested()) result.status = ZelStatusCancelled;
  result.input_bytes = request.input_size_bytes;
  int64_t end = CurrentPosition(request.output_fd);
  result.output_bytes = start >= 0 && end >= start ? static_cast<uint64_t>(end - start) : 0;
  return result;
}

TransferResult RunPumpRoute(const TransferRequest& request, bool use_engine) {
  TransferResult result;
  Pump pump;
  pump.input_fd = request.input_fd;
  pump.output_fd = request.output_fd;
  pump.progress = request.progress;
  uint32_t status;
  if (use_engine) {
    result.route = Route::Engine;
    // A zeroed area, as a new thread's block would be: the same input gives the same bytes.
    std::unique_ptr<std::byte[]> area(new std::byte[zel::EngineAreaSize]());
    zel::EngineResult engine_result = zel::CompressStream(PumpRead, PumpWrite, area.get(), &pump, &request.mode,
                                                          &request.dictionary_size);
    status = engine_result == zel::EngineOk ? ZelStatusOk : ZelStatusEngineBase + engine_result;
  } else {
    result.route = Route::Pipe;
    status = OnFreshThread([&] {
      return request.direction == Direction::Compress ? PipeCompress(PumpRead, PumpWrite, &pump)
                                                      : PipeExtract(PumpRead, PumpWrite, &pump);
    });
  }
  result.status = pump.status != ZelStatusOk ? pump.status : status;
  result.os_error = pump.status != ZelStatusOk ? pump.os_error : 0;
  result.input_bytes = pump.input_bytes;
  result.output_bytes = pump.output_bytes;
  result.header_bytes = pump.header_bytes;
  std::memcpy(result.header, pump.header, sizeof result.header);
  return result;
}

}  // namespace

const char* RouteName(Direction direction, Route route) {
  bool compress = direction == Direction::Compress;
  switch (route) {
    case Route::Handle: return compress ? "Compress on the file handles" : "Extract on the file handles";
    case Route::Pipe: return compress ? "PipeCompress on the descriptors" : "PipeExtract on the descriptors";
    case Route::Engine: return compress ? "the engine's CompressStream" : "the engine's expander";
  }
  return "?";
}

bool IsOutputFailure(uint32_t status) { return status == ZelStatusWriteFailed || status == ZelStatusDiskFull; }

TransferResult RunTransfer(const TransferRequest& request) {
  if (UseHandleRoute(request)) return RunHandleRoute(request);
  bool default_parameters = request.mode == 0 && request.dictionary_size == 4096;
  return RunPumpRoute(request, request.direction == Direction::Compress && !default_parameters);
}

}  // namespace zelcli
