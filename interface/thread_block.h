// thread_block.h: the per-thread ThreadBlock, the thread-local slot that finds it, and the entry-point notifications.
//
// Every call works in the calling thread's ThreadBlock and nowhere else, so calls on different
// threads share nothing and take no lock. The block is one zero-filled heap allocation: six
// interface fields that Compress and Extract set and the file adapters use, then the engine's
// work area, which nothing here ever clears (an engine call starts with what the previous one
// on the thread left there).
//
// The slot value. The thread-local slot holds the address of the thread's block, or null for a
// thread that has none yet. While one of the four working exports runs, the lowest bit of the
// value is set (blocks are at least 8-byte aligned, so the bit is never part of an address):
// that is how a call made from inside a callback of a running call on the same thread is seen
// and refused with ZelStatusBusy before it can touch the running engine's state. Keeping the
// mark in the slot rather than in the block keeps the block's layout exactly the one the 32-bit
// DLL has always had. The next bit marks a Windows thread whose detach notification has passed.
//
// Lifetimes. The slot lives from process attach to process detach. On Windows a thread gets
// its block at its attach notification (process attach for the loading thread); a thread that
// has none when it calls a working export (it ran before the library was loaded, or its attach
// allocation failed, or, on POSIX, it simply never called before) gets one at that call. A block
// is freed at its thread's detach, or at process detach for the thread that unloads the library
// (a Windows process that is ending frees nothing: see DllMain).
// Code that runs on a Windows thread after the library's detach notification may still call: the
// program's own thread-detach callbacks (which is where runtimes run thread_local destructors)
// and the detach code of libraries notified after this one. No notification follows to free a
// block made then, so such a call works in a block of its own, freed when the call returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compressor_api.h"
#include "engine_io.h"

namespace zel {

struct ThreadBlock {
  // A status latched by FileReader or FileWriter during the running Compress or Extract call;
  // 0 means none. Compress and Extract clear it when they start.
  uint32_t status;
  // The handle FileReader reads from: the uncompressed input of Compress, the compressed
  // input of Extract.
  ZelHandle input_handle;
  // The handle FileWriter writes to.
  ZelHandle output_handle;
  // The byte count given to the running Compress or Extract call.
  uint32_t total_bytes;
  // How many more input bytes FileReader may read: total_bytes when the call starts, lowered by
  // every read. Signed: a budget of 2^31 or more is negative and never shortens a read. -1 in a
  // fresh block.
  int32_t remaining_bytes;
  // The caller's progress and cancel callback, or null.
  ZelProgressCallback progress_callback;
  // Everything after the fields: the CompressorState or ExpanderState of one engine call.
  alignas(EngineAreaAlignment) unsigned char engine_area[EngineAreaSize];
};

inline constexpr size_t ThreadBlockSize = sizeof(ThreadBlock);

// The 32-bit DLL's block is 37360 bytes with the engine area right behind the 24 bytes of
// fields, which is where EngineAreaSize comes from. Elsewhere pointers are wider and the
// fields take more room; the engine area is the same.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(ThreadBlockSize == 37360, "the 32-bit ThreadBlock is 37360 bytes");
static_assert(offsetof(ThreadBlock, input_handle) == 4 && offsetof(ThreadBlock, output_handle) == 8 &&
              offsetof(ThreadBlock, total_bytes) == 12 && offsetof(ThreadBlock, remaining_bytes) == 16 &&
              offsetof(ThreadBlock, progress_callback) == 20 && offsetof(ThreadBlock, engine_area) == 24,
              "the 32-bit ThreadBlock's fields are six 4-byte words");
#endif
static_assert(offsetof(ThreadBlock, engine_area) % EngineAreaAlignment == 0);

// The calling thread's block for one working export.
struct BlockClaim {
  ThreadBlock* block;  // null unless status is ZelStatusOk
  uint32_t status;     // ZelStatusOk, ZelStatusBusy or ZelStatusOutOfMemory
};

// Looks up the calling thread's block, creating it if the thread has none, and marks the thread
// busy. ZelStatusBusy when a call is already running on this thread (nothing is changed then);
// ZelStatusOutOfMemory when the block cannot be allocated. Every successful claim is paired with
// EndCall on the same thread.
BlockClaim BeginCall();
void EndCall(ThreadBlock* block);

// The calling thread's block as the file adapters see it, inside a call that BeginCall claimed.
ThreadBlock* CurrentThreadBlock();

// Entry-point notifications, called by the platform layer. OnProcessAttach creates the slot and,
// when give_block is true (Windows, where the loading thread gets its block at once), the
// calling thread's block; false when either fails, which fails the load. OnThreadAttach gives a
// new thread its block, unless a call made before the notification gave it one already (false
// when the allocation fails; the thread then gets one at first use).
// OnThreadDetach frees the calling thread's block; OnProcessDetach does that and deletes the slot.
// OnThreadEnd, for Windows' thread detach, also marks the thread so that every later call on it
// frees its block as it returns.
bool OnProcessAttach(bool give_block);
bool OnThreadAttach();
void OnThreadDetach();
void OnThreadEnd();
void OnProcessDetach();

// Frees the block a slot value names (busy mark or not); null is allowed. For a platform whose
// slot hands a dying thread's value to a destructor instead of notifying the library.
void ReleaseSlotValue(void* slot_value);

}  // namespace zel
