// attach_caller.cpp: a DLL that dll_test loads before ZelCompress.dll and whose thread-attach code calls the library.
//
// Loaded first, it is notified of a new thread before ZelCompress.dll is, so the call it makes
// there is the thread's first, made before the library's own attach notification.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

#include "compressor_api.h"

namespace {

using PipeFunction = uint32_t(__cdecl*)(ZelReadCallback, ZelWriteCallback, void*);

PipeFunction call_at_attach = nullptr;
DWORD caller_thread = 0;
uint32_t call_status = 0xFFFFFFFF;
uint32_t bytes_written = 0;

uint32_t __cdecl ReadNothing(void*, uint32_t*, void*) { return 0; }
void __cdecl CountBytes(void*, uint32_t* count, void*) { bytes_written += *count; }

}  // namespace

// The next attach notification of thread `thread_id` compresses the empty input with `function`.
extern "C" __declspec(dllexport) void ZelTestCallAtAttach(PipeFunction function, DWORD thread_id) {
  call_at_attach = function;
  caller_thread = thread_id;
  call_status = 0xFFFFFFFF;
  bytes_written = 0;
}

// That call's status, and how many bytes it wrote (the empty input's stream is 4 bytes).
extern "C" __declspec(dllexport) uint32_t ZelTestAttachCallStatus(uint32_t* written) {
  *written = bytes_written;
  return call_status;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_THREAD_ATTACH && call_at_attach != nullptr && GetCurrentThreadId() == caller_thread)
    call_status = call_at_attach(ReadNothing, CountBytes, nullptr);
  return TRUE;
}
