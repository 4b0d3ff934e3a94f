// platform_posix.cpp: the library's OS services and entry points for the native shared library (POSIX).
//
// How the Windows services are stood in for:
// - Process attach and detach are the shared object's constructor and destructor (load and
//   unload, or process start and exit when it is linked in).
// - There is no thread-attach notification: a thread gets its block the first time it calls a
//   working export. The thread-local slot is a pthread key whose destructor frees the block of
//   a thread that ends; the thread that unloads the library frees its own at process detach.
// - Unlike Windows, exit() does not stop the other threads before process detach: they run on
//   while it deletes the key, and a call in progress there still looks its block up at every
//   read and write. So each thread keeps its slot value in a thread_local copy, which lookups
//   read and which outlives the key; the key only lets a thread's end free its block.
// - The process heap is calloc/free.
// - A HANDLE is a file descriptor plus one, so that descriptor 0 is not the null handle.
// - The last-error code is errno, turned into the Windows-style code the adapters test:
//   ENOSPC is ERROR_DISK_FULL (112); every other errno e is (1 << 29) | e, the range Windows
//   leaves to applications, so no errno can pass for a full disk. Interrupted calls (EINTR)
//   are retried.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

#include "platform/platform.h"
#include "thread_block.h"

namespace zel::platform {
namespace {

pthread_key_t thread_slot;
// Set by the constructor before any export can run; cleared at process detach, which at exit
// happens while other threads may still be in a call.
std::atomic<bool> thread_slot_ready{false};
// The calling thread's slot value, as last stored under the key.
thread_local void* thread_slot_value = nullptr;
thread_local uint32_t last_error = 0;

constexpr uint32_t ApplicationErrorBit = 1u << 29;

void OnThreadExit(void* slot_value) {
  ReleaseSlotValue(slot_value);
  // Another key's destructor may still call the library on this thread.
  thread_slot_value = nullptr;
}

int DescriptorOf(FileHandle handle) { return ZelFdFromHandle(handle); }

void RecordError(int error) {
  last_error = error == ENOSPC ? ErrorDiskFull : ApplicationErrorBit | static_cast<uint32_t>(error);
}

}  // namespace

bool CreateThreadSlot() {
  thread_slot_ready = pthread_key_create(&thread_slot, OnThreadExit) == 0;
  return thread_slot_ready;
}

void DeleteThreadSlot() {
  if (!thread_slot_ready.exchange(false)) return;
  pthread_key_delete(thread_slot);
}

void* GetThreadSlot() { return thread_slot_value; }

bool SetThreadSlot(void* value) {
  if (!thread_slot_ready || pthread_setspecific(thread_slot, value) != 0) return false;
  thread_slot_value = value;
  return true;
}

void* AllocateZeroed(size_t bytes) { return calloc(1, bytes); }

void Release(void* block) { free(block); }

bool ReadHandle(FileHandle handle, void* buffer, uint32_t count, uint32_t* read_bytes) {
  ssize_t n;
  do {
    n = read(DescriptorOf(handle), buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    RecordError(errno);
    *read_bytes = 0;
    return false;
  }
  *read_bytes = static_cast<uint32_t>(n);
  return true;
}

bool WriteHandle(FileHandle handle, const void* buffer, uint32_t count, uint32_t* written_bytes) {
  ssize_t n;
  do {
    n = write(DescriptorOf(handle), buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    RecordError(errno);
    *written_bytes = 0;
    return false;
  }
  *written_bytes = static_cast<uint32_t>(n);
  return true;
}

uint32_t LastError() { return last_error; }

}  // namespace zel::platform

namespace {

// Process attach: the slot only; threads get their blocks at first use.
__attribute__((constructor)) void AttachLibrary() { zel::OnProcessAttach(false); }

__attribute__((destructor)) void DetachLibrary() { zel::OnProcessDetach(); }

}  // namespace
