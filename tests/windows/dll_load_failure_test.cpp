// dll_load_failure_test.cpp: with no thread-local slot to be had, ZelCompress.dll refuses to load; with one, it loads,
// and an unload gives back the slot and the loading thread's block.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "heap_blocks.h"

int main() {
  // Take every TLS index the process has left.
  std::vector<DWORD> taken;
  for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
  HMODULE refused = LoadLibraryA("ZelCompress.dll");
  const DWORD refused_error = GetLastError();
  if (refused != nullptr) FreeLibrary(refused);
  for (DWORD index : taken) TlsFree(index);

  // One index is enough.
  HMODULE library = LoadLibraryA("ZelCompress.dll");
  uint32_t major = 0, minor = 9;
  if (library != nullptr) {
    auto get_version = reinterpret_cast<void(__cdecl*)(uint32_t*, uint32_t*)>(
        reinterpret_cast<void*>(GetProcAddress(library, "GetCompressorVersion")));
    if (get_version != nullptr) get_version(&major, &minor);
  }
  const bool ok = !taken.empty() && refused == nullptr && library != nullptr && major == 1 && minor == 0;
  std::printf("%zu TLS indexes taken: load %s (error %lu); then load %s, version %u.%u: %s\n", taken.size(),
              refused == nullptr ? "refused" : "ACCEPTED", refused_error, library != nullptr ? "works" : "FAILED",
              unsigned(major), unsigned(minor), ok ? "ok" : "FAILED");
  if (library != nullptr) FreeLibrary(library);

  // More loads and unloads than the process has TLS indexes: each unload must give back its
  // index and the block its load gave this thread.
  const int blocks_before = ThreadSizedHeapBlocks();
  int cycles = 0;
  for (; cycles < 1200; ++cycles) {
    HMODULE again = LoadLibraryA("ZelCompress.dll");
    if (again == nullptr) break;
    FreeLibrary(again);
  }
  const int blocks_after = ThreadSizedHeapBlocks();
  const bool cycles_ok = cycles == 1200 && blocks_after <= blocks_before;
  std::printf("%d loads and unloads of 1200; blocks of the ThreadBlock's size %d before, %d after: %s\n", cycles,
              blocks_before, blocks_after, cycles_ok ? "ok" : "FAILED");
  return ok && cycles_ok ? 0 : 1;
}
