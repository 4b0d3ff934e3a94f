// thread_block.cpp: creating, finding, marking and freeing the per-thread ThreadBlock.
#include "thread_block.h"

#include "platform/platform.h"

namespace zel {
namespace {

constexpr uintptr_t BusyMark = 1;
constexpr uintptr_t EndedMark = 2;
static_assert(alignof(ThreadBlock) > (BusyMark | EndedMark), "the marks must not overlap a block address");

ThreadBlock* BlockOf(void* slot_value) {
  return reinterpret_cast<ThreadBlock*>(reinterpret_cast<uintptr_t>(slot_value) & ~(BusyMark | EndedMark));
}

void* SlotValueOf(ThreadBlock* block, uintptr_t marks) {
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(block) | marks);
}

// A fresh block for the calling thread, stored in its slot; null when the allocation (or, on
// POSIX, room for the slot's value) cannot be had.
ThreadBlock* CreateThreadBlock() {
  auto* block = static_cast<ThreadBlock*>(platform::AllocateZeroed(ThreadBlockSize));
  if (block == nullptr) return nullptr;
  block->remaining_bytes = -1;
  if (!platform::SetThreadSlot(block)) {
    platform::Release(block);
    return nullptr;
  }
  return block;
}

}  // namespace

BlockClaim BeginCall() {
  void* slot_value = platform::GetThreadSlot();
  const uintptr_t marks = reinterpret_cast<uintptr_t>(slot_value) & (BusyMark | EndedMark);
  if (marks & BusyMark) return {nullptr, ZelStatusBusy};
  ThreadBlock* block = BlockOf(slot_value);
  if (block == nullptr) {
    block = CreateThreadBlock();
    if (block == nullptr) return {nullptr, ZelStatusOutOfMemory};
  }
  // Storing over a value the thread already has needs no new room, so this cannot fail.
  platform::SetThreadSlot(SlotValueOf(block, marks | BusyMark));
  return {block, ZelStatusOk};
}

void EndCall(ThreadBlock* block) {
  if (reinterpret_cast<uintptr_t>(platform::GetThreadSlot()) & EndedMark) {
    // The thread's detach notification has passed: nothing else would free the block.
    platform::Release(block);
    platform::SetThreadSlot(SlotValueOf(nullptr, EndedMark));
    return;
  }
  platform::SetThreadSlot(block);
}

ThreadBlock* CurrentThreadBlock() { return BlockOf(platform::GetThreadSlot()); }

bool OnProcessAttach(bool give_block) {
  if (!platform::CreateThreadSlot()) return false;
  if (give_block && CreateThreadBlock() == nullptr) {
    // No start-up code wraps the entry point to clean up after a failed attach, so the slot is
    // given back here; a detach notification that may still follow finds none to free.
    platform::DeleteThreadSlot();
    return false;
  }
  return true;
}

bool OnThreadAttach() {
  // Libraries notified of the thread before this one may already have called on it; the block
  // that call made is the thread's.
  if (platform::GetThreadSlot() != nullptr) return true;
  return CreateThreadBlock() != nullptr;
}

void OnThreadDetach() {
  void* slot_value = platform::GetThreadSlot();
  if (slot_value == nullptr) return;
  ReleaseSlotValue(slot_value);
  // Code that runs later on this thread (at exit, another library's destructor) may still
  // call; it must find no block rather than a freed one.
  platform::SetThreadSlot(nullptr);
}

void OnThreadEnd() {
  ReleaseSlotValue(platform::GetThreadSlot());
  platform::SetThreadSlot(SlotValueOf(nullptr, EndedMark));
}

void OnProcessDetach() {
  OnThreadDetach();
  platform::DeleteThreadSlot();
}

void ReleaseSlotValue(void* slot_value) { platform::Release(BlockOf(slot_value)); }

}  // namespace zel
