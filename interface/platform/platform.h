// platform.h: the few operating-system services the library interface uses, behind our own names.
//
// The interface is written once against these operations; platform_win32.cpp provides them
// with the Windows services the DLL is made of (thread-local storage, the process heap,
// ReadFile/WriteFile/GetLastError), platform_posix.cpp with their POSIX counterparts for the
// native shared library. Nothing outside interface/ sees this header.
//
// Each platform file also owns the library's entry points (DllMain on Windows, the shared
// object's constructor and destructor and the thread slot's destructor elsewhere) and turns
// them into the notifications declared in thread_block.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::platform {

// What an OS file handle is to the library: the Windows HANDLE, or a file descriptor plus one
// (see ZelHandleFromFd in the public header) so that descriptor 0 is not the null handle.
using FileHandle = void*;

// The error code the library tells apart from every other write failure. Windows' own value;
// the POSIX layer reports ENOSPC as this code and gives every other errno a code of its own.
inline constexpr uint32_t ErrorDiskFull = 112;

// The process-wide thread-local slot. CreateThreadSlot runs once at process attach, before any
// export can run, and DeleteThreadSlot at process detach (or when the attach fails; on Windows
// not when the process is ending, which takes the slot with it); a second DeleteThreadSlot does
// nothing. A thread that never stored a
// value reads null. SetThreadSlot fails only when the OS cannot make room for the thread's
// value (POSIX may allocate on a thread's first store).
bool CreateThreadSlot();
void DeleteThreadSlot();
void* GetThreadSlot();
bool SetThreadSlot(void* value);

// Zero-filled memory from the process heap, or null; and its release (null is allowed).
void* AllocateZeroed(size_t bytes);
void Release(void* block);

// One synchronous read of at most `count` bytes at the handle's current position. Returns
// false on failure (then LastError tells why); *read_bytes is what was read, 0 at the end of
// the file. Interrupted system calls are retried, never reported.
bool ReadHandle(FileHandle handle, void* buffer, uint32_t count, uint32_t* read_bytes);

// One synchronous write of `count` bytes (0 is passed on to the OS as well). Returns false on
// failure; *written_bytes is what the OS took, which may be fewer than `count`.
bool WriteHandle(FileHandle handle, const void* buffer, uint32_t count, uint32_t* written_bytes);

// The calling thread's error code of its last failed ReadHandle or WriteHandle.
uint32_t LastError();

}  // namespace zel::platform
