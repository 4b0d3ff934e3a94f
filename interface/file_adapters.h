// file_adapters.h: FileReader and FileWriter, the engine callbacks of Compress and Extract over two OS file handles.
//
// Both find their state in the calling thread's ThreadBlock (the engine calls them on the thread
// that called the export), never through the user parameter, which they ignore. They keep no
// state of their own and add no buffering: a FileReader call makes at most one OS read, straight
// into the engine's buffer; a FileWriter call writes straight from the engine's buffer.
//
// A failure is latched in the block's `status`; from then on FileReader delivers nothing and
// FileWriter drops everything, so the engine runs out of input at once and finishes quickly,
// and the export returns the latched status instead of the engine's result.
#pragma once

#include <cstdint>

#include "engine_io.h"

namespace zel {

// With no status latched: reports (bytes read so far, 0, total_bytes) to the progress callback,
// which may cancel (ZelStatusCancelled); returns 0 when the budget is spent; else reads at most
// min(*requested_bytes, remaining budget) bytes with one OS read. A failed read latches
// ZelStatusReadFailed and still returns (and counts) what the OS reported as read.
uint32_t ZEL_CDECL FileReader(void* buffer, uint32_t* requested_bytes, void* user_parameter);

// With no status latched: writes the *count bytes, also when the count is 0 (then one OS write
// of 0 bytes). A short write is followed by writes of the rest; a write that takes nothing of a
// nonzero rest latches ZelStatusWriteFailed. A failed write latches ZelStatusDiskFull for
// ERROR_DISK_FULL and ZelStatusWriteFailed for every other error.
void ZEL_CDECL FileWriter(void* buffer, uint32_t* count, void* user_parameter);

}  // namespace zel
