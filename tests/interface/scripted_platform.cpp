// scripted_platform.cpp: the scripted platform layer: memory files, logged OS calls, injected failures.
#include "scripted_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace zel_test {
namespace {

thread_local std::vector<OsCall> os_calls;
thread_local void* thread_slot = nullptr;
thread_local uint32_t last_error = 0;
int failing_allocations = 0;
int failing_slot_stores = 0;
int allocation_count = 0;
int release_count = 0;

ScriptedFile* FileOf(zel::platform::FileHandle handle) { return static_cast<ScriptedFile*>(handle); }

}  // namespace

std::vector<OsCall>& OsCalls() { return os_calls; }
void FailAllocations(int count) { failing_allocations = count; }
void FailSlotStores(int count) { failing_slot_stores = count; }
int AllocationCount() { return allocation_count; }
int ReleaseCount() { return release_count; }

}  // namespace zel_test

namespace zel::platform {

using namespace zel_test;

bool CreateThreadSlot() { return true; }
void DeleteThreadSlot() {}
void* GetThreadSlot() { return thread_slot; }
bool SetThreadSlot(void* value) {
  if (failing_slot_stores > 0) {
    --failing_slot_stores;
    return false;
  }
  thread_slot = value;
  return true;
}

void* AllocateZeroed(size_t bytes) {
  if (failing_allocations > 0) {
    --failing_allocations;
    return nullptr;
  }
  ++allocation_count;
  return std::calloc(1, bytes);
}

void Release(void* block) {
  if (block != nullptr) ++release_count;
  std::free(block);
}

bool ReadHandle(FileHandle handle, void* buffer, uint32_t count, uint32_t* read_bytes) {
  ScriptedFile* file = FileOf(handle);
  const int index = file->reads++;
  uint32_t n = uint32_t(std::min<size_t>(count, file->data.size() - file->position));
  const bool fails = index == file->failing_read;
  if (fails) n = std::min(n, file->failed_read_bytes);
  std::memcpy(buffer, file->data.data() + file->position, n);
  file->position += n;
  *read_bytes = n;
  os_calls.push_back({'R', count, n});
  if (fails) last_error = 6;  // ERROR_INVALID_HANDLE
  return !fails;
}

bool WriteHandle(FileHandle handle, const void* buffer, uint32_t count, uint32_t* written_bytes) {
  ScriptedFile* file = FileOf(handle);
  const int index = file->writes++;
  if (index == file->failing_write) {
    *written_bytes = 0;
    os_calls.push_back({'W', count, 0});
    last_error = file->write_error;
    return false;
  }
  const uint32_t n = std::min(count, file->write_limit);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  file->data.insert(file->data.end(), bytes, bytes + n);
  *written_bytes = n;
  os_calls.push_back({'W', count, n});
  return true;
}

uint32_t LastError() { return last_error; }

}  // namespace zel::platform
