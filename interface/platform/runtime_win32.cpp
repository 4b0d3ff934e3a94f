// runtime_win32.cpp: memcpy, memmove, memset and memcmp for the DLL, which links no C runtime.
//
// The compiler emits calls to these for block copies and clears even when the source never
// names them. This file is built with -fno-tree-loop-distribute-patterns (and without
// builtins), so the loops below are not themselves turned back into calls to the functions
// they define.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
  auto* out_next = static_cast<unsigned char*>(destination);
  const auto* in_next = static_cast<const unsigned char*>(source);
  while (count-- != 0) *out_next++ = *in_next++;
  return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  const auto* in = static_cast<const unsigned char*>(source);
  // Copy forwards unless the destination starts inside the source.
  if (reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(in) >= count) {
    while (count-- != 0) *out++ = *in++;
  } else {
    while (count-- != 0) out[count] = in[count];
  }
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  auto* out_next = static_cast<unsigned char*>(destination);
  while (count-- != 0) *out_next++ = static_cast<unsigned char>(value);
  return destination;
}

int memcmp(const void* left, const void* right, size_t count) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  for (; count != 0; --count, ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

}  // extern "C"
