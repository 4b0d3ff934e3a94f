// dll_load_failure_test.cpp: with no thread-local slot to be had, ZelCompress.dll refuses to load; with one, it loads.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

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
  return ok ? 0 : 1;
}
