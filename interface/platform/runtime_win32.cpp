// runtime_win32.cpp: memcpy, memmove, memset and memcmp for the DLL, which links no C runtime.
//
// The compiler emits calls to these for block copies and clears even when the source never
// names them. This file is built with -fno-tree-loop-distribute-patterns (and without
// builtins), so the loops below are not themselves turned back into calls to the functions
// they define.
#include <cstddef>
#include <cstdint>

extern "C" {

// A forward copy, as if byte by byte from the first (which is what keeps an overlapping move
// with the destination below the source right). On x86 the string move instruction does this
// many bytes a cycle for the engine's long window moves.
static inline void CopyForward(unsigned char* out, const unsigned char* in, size_t count) {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile("rep movsb" : "+D"(out), "+S"(in), "+c"(count) : : "memory");
#else
  while (count-- != 0) *out++ = *in++;
#endif
}

void* memcpy(void* destination, const void* source, size_t count) {
  CopyForward(static_cast<unsigned char*>(destination), static_cast<const unsigned char*>(source), count);
  return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  const auto* in = static_cast<const unsigned char*>(source);
  // Copy forwards unless the destination starts inside the source.
  if (reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(in) >= count) {
    CopyForward(out, in, count);
  } else {
    while (count-- != 0) out[count] = in[count];
  }
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  auto* out_next = static_cast<unsigned char*>(destination);
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile("rep stosb" : "+D"(out_next), "+c"(count) : "a"(value) : "memory");
#else
  while (count-- != 0) *out_next++ = static_cast<unsigned char>(value);
#endif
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
