// file_adapters.cpp: FileReader and FileWriter: the byte budget, progress and cancellation, OS errors as statuses.
#include "file_adapters.h"

#include "platform/platform.h"
#include "thread_block.h"

namespace zel {

// Both run only inside an engine call of Compress or Extract, on the thread that made it: the
// call claimed the thread's block before the engine started, so the lookup always finds it.

uint32_t ZEL_CDECL FileReader(void* buffer, uint32_t* requested_bytes, void*) {
  uint32_t read_bytes = 0;
  ThreadBlock* block = CurrentThreadBlock();
  if (block->status != ZelStatusOk) return 0;
  if (block->progress_callback != nullptr) {
    const uint32_t done_bytes = block->total_bytes - static_cast<uint32_t>(block->remaining_bytes);
    if (block->progress_callback(done_bytes, 0, block->total_bytes) == 0) {
      block->status = ZelStatusCancelled;
      return 0;
    }
  }
  if (block->remaining_bytes == 0) return 0;
  uint32_t n = *requested_bytes;
  // A negative budget (2^31 bytes or more) never shortens a read: no request comes near it.
  if (block->remaining_bytes > 0 && n > static_cast<uint32_t>(block->remaining_bytes)) {
    n = static_cast<uint32_t>(block->remaining_bytes);
  }
  if (!platform::ReadHandle(block->input_handle, buffer, n, &read_bytes)) block->status = ZelStatusReadFailed;
  // Unsigned arithmetic: a read never exceeds the budget, so a positive budget stays >= 0.
  block->remaining_bytes = static_cast<int32_t>(static_cast<uint32_t>(block->remaining_bytes) - read_bytes);
  return read_bytes;
}

void ZEL_CDECL FileWriter(void* buffer, uint32_t* count, void*) {
  ThreadBlock* block = CurrentThreadBlock();
  if (block->status != ZelStatusOk) return;
  const auto* next = static_cast<const unsigned char*>(buffer);
  uint32_t rest_bytes = *count;
  // The first write goes out even for a count of 0: the OS sees every write the engine makes.
  do {
    uint32_t written_bytes = 0;
    if (!platform::WriteHandle(block->output_handle, next, rest_bytes, &written_bytes)) {
      block->status = platform::LastError() == platform::ErrorDiskFull ? ZelStatusDiskFull : ZelStatusWriteFailed;
      return;
    }
    // A write that succeeds but takes nothing would repeat forever: the handle cannot take data.
    if (written_bytes == 0 && rest_bytes != 0) {
      block->status = ZelStatusWriteFailed;
      return;
    }
    if (written_bytes > rest_bytes) written_bytes = rest_bytes;
    next += written_bytes;
    rest_bytes -= written_bytes;
  } while (rest_bytes != 0);
}

}  // namespace zel
