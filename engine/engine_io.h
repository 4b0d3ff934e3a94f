// engine_io.h: what the compressor and the expander share with their callers: callbacks, results, work area.
//
// The engine never calls the platform. It pulls input through a ReadCallback and pushes output
// through a WriteCallback, both on the calling thread and before the engine call returns, and
// it keeps all its state in an EngineArea the caller owns. Nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

// The 32-bit Windows library speaks cdecl (the caller removes the arguments); elsewhere the
// platform's one C convention is used.
#if defined(_WIN32) && !defined(_WIN64)
#define ZEL_CDECL __cdecl
#else
#define ZEL_CDECL
#endif

namespace zel {

// Places at most *requested_bytes bytes at the start of buffer and returns how many it placed;
// 0 means there is no more input. The engine sets *requested_bytes before every call and
// ignores what the callback leaves there. A result above the request is taken as the request.
// user_parameter is handed through untouched: a 32-bit value on the 32-bit build, a pointer-
// sized one elsewhere, so a caller can pass its context.
using ReadCallback = uint32_t(ZEL_CDECL*)(void* buffer, uint32_t* requested_bytes, void* user_parameter);

// Takes the first *count bytes of buffer. The engine never looks at a result and never asks for
// data back: a failed write is the callback owner's to record. The buffer is the engine's own
// state, so the callback may read it but must not change it: the expander hands out its window,
// whose bytes later matches copy again.
using WriteCallback = void(ZEL_CDECL*)(void* buffer, uint32_t* count, void* user_parameter);

// Values are part of the library's status codes (StatusEngineBase + result): never renumber.
enum EngineResult : uint32_t {
  EngineOk = 0,
  EngineInvalidDictionarySize = 1,
  EngineInvalidMode = 2,
  EngineBadData = 3,
  EngineAborted = 4,
};

// Size of the caller memory one engine call works in. It is the 32-bit library's per-thread
// block (37360 bytes) less the 24 bytes of interface fields in front of it; every state record
// of the engine is checked against it where it is defined. Pass memory aligned to
// EngineAreaAlignment; the engine reads what an earlier call left there and clears nothing it
// does not need to (see the compressor's notes on the window tail).
inline constexpr size_t EngineAreaSize = 37336;
inline constexpr size_t EngineAreaAlignment = 8;

}  // namespace zel
