// transfer.cpp: the routes from descriptor to descriptor, with progress and cancellation in the callbacks.
#include "transfer.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "compress_session.h"
#include "compressor.h"
#include "engine_io.h"
#include "expand_session.h"
#include "expander.h"
#include "file_system.h"

namespace zelcli {
namespace {

// Input pieces of the push route: large enough that the per-call cost vanishes, small enough
// that a pipe's data moves on as it arrives.
constexpr size_t PushPieceBytes = 64 * 1024;

// What the reading and writing of the pipe, engine and push routes share. Like the library's
// own file adapters, the pump latches the first failure and then delivers no more input and
// drops all output, so the engine finishes at once and the latched status wins over its result.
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

  // Reads at most count bytes; 0 at the end of the input and after any failure or cancellation.
  size_t Read(void* buffer, size_t count) {
    if (status != ZelStatusOk) return 0;
    if (CancelRequested()) {
      status = ZelStatusCancelled;
      return 0;
    }
    if (progress != nullptr) progress->Update(input_bytes);
    int error = 0;
    int64_t got = ReadSome(input_fd, buffer, count, &error);
    if (got < 0) {
      status = CancelRequested() ? ZelStatusCancelled : ZelStatusReadFailed;
      os_error = error;
      return 0;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    for (int64_t i = 0; i < got && header_bytes < 2; ++i) header[header_bytes++] = bytes[i];
    input_bytes += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
  }

  void Write(const void* buffer, uint32_t count) {
    if (status != ZelStatusOk) return;
    if (output_fd >= 0) {
      int error = 0;
      if (!WriteAll(output_fd, buffer, count, &error)) {
        if (CancelRequested()) {
          status = ZelStatusCancelled;
        } else {
          status = error == ENOSPC ? ZelStatusDiskFull : ZelStatusWriteFailed;
          os_error = error;
        }
        return;
      }
    }
    output_bytes += count;
  }
};

uint32_t ZEL_CDECL PumpRead(void* buffer, uint32_t* requested_bytes, void* user_parameter) {
  return static_cast<uint32_t>(static_cast<Pump*>(user_parameter)->Read(buffer, *requested_bytes));
}

void ZEL_CDECL PumpWrite(void* buffer, uint32_t* count, void* user_parameter) {
  static_cast<Pump*>(user_parameter)->Write(buffer, *count);
}

// Compress reports progress through a callback without a user parameter; the tool runs one
// library call at a time, so the meter of that call sits here.
ProgressMeter* handle_route_progress = nullptr;

uint32_t ZEL_CDECL HandleRouteProgress(uint32_t bytes_read, uint32_t, uint32_t) {
  if (CancelRequested()) return 0;
  if (handle_route_progress != nullptr) handle_route_progress->Update(bytes_read);
  return 1;
}

// Runs a library call on a thread of its own: its working block is new and zero-filled, so
// the stream's bytes do not depend on what the tool compressed before.
template <typename Call>
uint32_t OnFreshThread(Call call, int* os_error) {
  uint32_t status = ZelStatusOk;
  int error = RunOnNewThread([&] { status = call(); });
  if (error == 0) return status;
  *os_error = error;
  return NoThreadStatus;
}

// A zeroed work area, as a new thread's block would be: the same input gives the same bytes.
struct EngineArea {
  std::unique_ptr<std::byte[]> bytes{new std::byte[zel::EngineAreaSize]()};
  template <typename Record>
  Record* As() {
    static_assert(sizeof(Record) <= zel::EngineAreaSize);
    return new (bytes.get()) Record;
  }
};
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= zel::EngineAreaAlignment);

uint32_t StatusOfEngine(zel::EngineResult result) {
  return result == zel::EngineOk ? ZelStatusOk : ZelStatusEngineBase + result;
}

bool DefaultParameters(const TransferRequest& request) {
  return request.mode == 0 && request.dictionary_size == 4096;
}

TransferResult Finish(const Pump& pump, uint32_t engine_status, Route route) {
  TransferResult result;
  result.route = route;
  result.status = pump.status != ZelStatusOk ? pump.status : engine_status;
  result.os_error = pump.status != ZelStatusOk ? pump.os_error : 0;
  result.input_bytes = pump.input_bytes;
  result.output_bytes = pump.output_bytes;
  result.header_bytes = pump.header_bytes;
  std::memcpy(result.header, pump.header, sizeof result.header);
  return result;
}

Pump MakePump(const TransferRequest& request) {
  Pump pump;
  pump.input_fd = request.input_fd;
  pump.output_fd = request.output_fd;
  pump.progress = request.progress;
  return pump;
}

TransferResult CompressOnHandles(const TransferRequest& request) {
  TransferResult result;
  result.route = Route::Handle;
  int64_t start = CurrentPosition(request.output_fd);
  ZelHandle input = HandleOfDescriptor(request.input_fd);
  ZelHandle output = HandleOfDescriptor(request.output_fd);
  uint32_t budget = static_cast<uint32_t>(request.input_size_bytes);
  handle_route_progress = request.progress;
  result.status = OnFreshThread([&] { return Compress(input, output, budget, HandleRouteProgress); }, &result.os_error);
  handle_route_progress = nullptr;
  // A read or write interrupted by Ctrl-C may fail inside the library; say what really happened.
  if (result.status != ZelStatusOk && CancelRequested()) result.status = ZelStatusCancelled;
  result.input_bytes = request.input_size_bytes;
  int64_t end = CurrentPosition(request.output_fd);
  result.output_bytes = start >= 0 && end >= start ? static_cast<uint64_t>(end - start) : 0;
  return result;
}

TransferResult CompressThroughPipe(const TransferRequest& request) {
  Pump pump = MakePump(request);
  int thread_error = 0;
  uint32_t status = OnFreshThread([&] { return PipeCompress(PumpRead, PumpWrite, &pump); }, &thread_error);
  TransferResult result = Finish(pump, status, Route::Pipe);
  if (status == NoThreadStatus) result.os_error = thread_error;
  return result;
}

TransferResult CompressWithEngine(const TransferRequest& request) {
  Pump pump = MakePump(request);
  EngineArea area;
  zel::EngineResult result = zel::CompressStream(PumpRead, PumpWrite, area.bytes.get(), &pump, &request.mode,
                                                 &request.dictionary_size);
  return Finish(pump, StatusOfEngine(result), Route::Engine);
}

TransferResult CompressWithSession(const TransferRequest& request) {
  Pump pump = MakePump(request);
  EngineArea area;
  zel::CompressSession* session = area.As<zel::CompressSession>();
  zel::EngineResult begun =
      zel::BeginCompressSession(session, PumpWrite, &pump, request.mode, request.dictionary_size);
  if (begun != zel::EngineOk) return Finish(pump, StatusOfEngine(begun), Route::Push);
  std::vector<uint8_t> piece(PushPieceBytes);
  while (size_t got = pump.Read(piece.data(), piece.size())) zel::FeedCompressSession(session, piece.data(), got);
  // After a failure the stream is ended all the same; its writes are dropped.
  zel::EndCompressSession(session);
  return Finish(pump, ZelStatusOk, Route::Push);
}

TransferResult ExpandWithEngine(const TransferRequest& request) {
  Pump pump = MakePump(request);
  EngineArea area;
  uint64_t stream_bytes = 0;
  zel::EngineResult engine_result = zel::ExpandStream(PumpRead, PumpWrite, area.bytes.get(), &pump, &stream_bytes);
  TransferResult result = Finish(pump, StatusOfEngine(engine_result), Route::Engine);
  result.stream_bytes = stream_bytes;
  if (result.status == ZelStatusOk && request.input_size_bytes > stream_bytes) {
    result.trailing_bytes = request.input_size_bytes - stream_bytes;
  }
  return result;
}

TransferResult ExpandWithSession(const TransferRequest& request) {
  Pump pump = MakePump(request);
  EngineArea area;
  zel::ExpandSession* session = area.As<zel::ExpandSession>();
  zel::BeginExpandSession(session, PumpWrite, &pump);
  std::vector<uint8_t> piece(PushPieceBytes);
  zel::ExpandSessionStatus state = zel::ExpandNeedsInput;
  uint64_t trailing_bytes = 0;
  // Everything after the end marker is read too, to count it (and to leave no writer blocked).
  while (size_t got = pump.Read(piece.data(), piece.size())) {
    if (state != zel::ExpandNeedsInput) {
      trailing_bytes += got;
      continue;
    }
    size_t used = 0;
    state = zel::FeedExpandSession(session, piece.data(), got, &used);
    if (state == zel::ExpandStreamEnded) trailing_bytes += got - used;
    if (state == zel::ExpandFailed) break;
  }
  uint64_t stream_bytes = 0;
  zel::EngineResult engine_result = zel::FinishExpandSession(session, &stream_bytes);
  TransferResult result = Finish(pump, StatusOfEngine(engine_result), Route::Push);
  result.stream_bytes = stream_bytes;
  if (result.status == ZelStatusOk) result.trailing_bytes = trailing_bytes;
  return result;
}

}  // namespace

const char* RouteName(Direction direction, Route route) {
  bool compress = direction == Direction::Compress;
  switch (route) {
    case Route::Handle: return "Compress on the file handles";
    case Route::Pipe: return "PipeCompress on the descriptors";
    case Route::Engine: return compress ? "the engine's CompressStream" : "the engine's ExpandStream";
    case Route::Push: return compress ? "a compress session" : "an expand session";
  }
  return "?";
}

bool IsOutputFailure(uint32_t status) { return status == ZelStatusWriteFailed || status == ZelStatusDiskFull; }

TransferResult RunTransfer(const TransferRequest& request) {
  if (request.direction == Direction::Expand) {
    return request.input_is_regular ? ExpandWithEngine(request) : ExpandWithSession(request);
  }
  if (!request.input_is_regular) return CompressWithSession(request);
  if (!DefaultParameters(request)) return CompressWithEngine(request);
  bool handles_fit = request.input_size_bytes > 0 && request.input_size_bytes <= HandleRouteBudget &&
                     request.output_fd >= 0 && PositionCountsWrites(request.output_fd);
  return handles_fit ? CompressOnHandles(request) : CompressThroughPipe(request);
}

}  // namespace zelcli
