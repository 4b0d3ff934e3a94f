// scripted_platform.h: a stand-in for the interface's platform layer whose files, failures and allocations a test scripts.
//
// Linked instead of platform_posix.cpp, it lets a test see every OS call the adapters make, in
// order, and make the OS misbehave in ways a real system rarely shows on demand: a read that
// fails after delivering some bytes, writes that take only part of their buffer, a write that
// succeeds without taking anything, a failing allocation.
#pragma once

#include <cstdint>
#include <vector>

#include "compressor_api.h"
#include "memory_callbacks.h"

namespace zel_test {

// One call as the OS saw it: 'R' read, 'W' write (count asked, bytes done), or 'P' for a
// progress report that a test logs alongside (bytes read so far, total).
struct OsCall {
  char kind;
  uint32_t count;
  uint32_t result;
  bool operator==(const OsCall&) const = default;
};

struct ScriptedFile {
  Bytes data;
  size_t position = 0;
  int reads = 0;
  int writes = 0;
  // The read with this index (from 0) fails after delivering failed_read_bytes bytes.
  int failing_read = -1;
  uint32_t failed_read_bytes = 0;
  // The write with this index fails with write_error.
  int failing_write = -1;
  uint32_t write_error = 0;
  // The most one write takes; a write succeeds with fewer bytes when asked for more.
  uint32_t write_limit = 0xFFFFFFFF;

  ZelHandle handle() { return this; }
};

// The calling thread's log of OS calls.
std::vector<OsCall>& OsCalls();
// The next `count` allocations fail.
void FailAllocations(int count);
// The next `count` stores into the thread's slot fail, storing nothing.
void FailSlotStores(int count);
int AllocationCount();
int ReleaseCount();

}  // namespace zel_test
