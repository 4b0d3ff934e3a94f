// platform_win32.cpp: the DLL's entry point and its OS services over KERNEL32 (thread-local storage, process heap, file I/O).
//
// The DLL is built without the C runtime: DllMain is the module's entry point and KERNEL32.dll
// its only import, so it drops into any application whatever runtime that uses.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"
#include "thread_block.h"

namespace zel::platform {
namespace {

// The TLS index from process attach, whatever TlsAlloc gave; written at process attach, before
// any export can run, and at process detach, after the last.
DWORD thread_slot = TLS_OUT_OF_INDEXES;

}  // namespace

bool CreateThreadSlot() {
  thread_slot = TlsAlloc();
  return thread_slot != TLS_OUT_OF_INDEXES;
}

// Safe to call twice: the second call finds no index.
void DeleteThreadSlot() {
  if (thread_slot == TLS_OUT_OF_INDEXES) return;
  TlsFree(thread_slot);
  thread_slot = TLS_OUT_OF_INDEXES;
}

void* GetThreadSlot() { return TlsGetValue(thread_slot); }

bool SetThreadSlot(void* value) { return TlsSetValue(thread_slot, value) != FALSE; }

void* AllocateZeroed(size_t bytes) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes); }

void Release(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

bool ReadHandle(FileHandle handle, void* buffer, uint32_t count, uint32_t* read_bytes) {
  DWORD done = 0;
  const BOOL ok = ReadFile(handle, buffer, count, &done, nullptr);
  *read_bytes = done;
  if (ok) return true;
  // The write end of a pipe was closed: that is how a pipe ends, not a failure. A message-mode
  // pipe gives part of a longer message with ERROR_MORE_DATA; the next read goes on with it.
  const DWORD error = GetLastError();
  return error == ERROR_BROKEN_PIPE || error == ERROR_MORE_DATA;
}

bool WriteHandle(FileHandle handle, const void* buffer, uint32_t count, uint32_t* written_bytes) {
  DWORD done = 0;
  const BOOL ok = WriteFile(handle, buffer, count, &done, nullptr);
  *written_bytes = done;
  return ok != FALSE;
}

uint32_t LastError() { return GetLastError(); }

}  // namespace zel::platform

// The loader calls this with each notification. A failed process attach has released what it
// took before it returns FALSE, so the DLL_PROCESS_DETACH the loader may deliver next finds
// nothing left to free.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return zel::OnProcessAttach(true) ? TRUE : FALSE;
    case DLL_THREAD_ATTACH:
      return zel::OnThreadAttach() ? TRUE : FALSE;
    case DLL_THREAD_DETACH:
      zel::OnThreadEnd();
      return TRUE;
    case DLL_PROCESS_DETACH:
      // A process that is ending (reserved is not null) has had its other threads stopped
      // wherever they were, maybe inside the heap or the loader's TLS bookkeeping with their
      // locks held: freeing there could wait forever. The process's memory goes with it.
      if (reserved == nullptr) zel::OnProcessDetach();
      return TRUE;
    default:
      return TRUE;
  }
}
