// heap_blocks.h: counts the DLL's per-thread blocks in the process heap, for the tests that
// check a block is freed when its thread or the DLL goes.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The size of the DLL's ThreadBlock, which it takes from the process heap.
constexpr SIZE_T ThreadBlockBytes = 37360;

// Busy blocks of the ThreadBlock's size in the process heap.
inline int ThreadSizedHeapBlocks() {
  HANDLE heap = GetProcessHeap();
  HeapLock(heap);
  PROCESS_HEAP_ENTRY entry = {};
  int count = 0;
  while (HeapWalk(heap, &entry)) {
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0 && entry.cbData == ThreadBlockBytes) ++count;
  }
  HeapUnlock(heap);
  return count;
}
