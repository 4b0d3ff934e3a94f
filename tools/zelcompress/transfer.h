// transfer.h: one compression or expansion from a descriptor to a descriptor, through the library or the engine.
//
// Routes, chosen per file:
//  - Handle route: the library's Compress on the descriptors' OS handles, for the default
//    parameters when the input is a regular, non-empty file within the export's 32-bit byte
//    budget and the output's position counts what is written (so the stream's size can be read
//    back).
//  - Pipe route: PipeCompress with the descriptors behind its callbacks, for the default
//    parameters on the other regular files: beyond the budget, empty (a budget of 0 is "no
//    work" to Compress), or written to a pipe, a device or a file opened for appending.
//  - Engine route: CompressStream for a mode or dictionary size that the exports do not offer,
//    and the engine's ExpandStream for every regular compressed file: unlike Extract it tells
//    how long the stream was, which -l shows and which tells that bytes follow the end marker.
//  - Push route: a compress or expand session fed with what the tool reads, for pipes and
//    other inputs of unknown length.
// All compression routes write the same stream for the same input: every library call runs on
// a new thread, whose working block starts zero-filled, and the engine routes start from a
// zeroed work area, so what an earlier file left there never shows in a later file's bytes.
#pragma once

#include <cstdint>
#include <string>

#include "compressor_api.h"
#include "progress.h"

namespace zelcli {

// The largest byte count the handle route gives Compress or Extract. A test build lowers it
// so that the route for files beyond 4 GiB is exercised on small files.
#ifndef ZEL_CLI_HANDLE_BUDGET
#define ZEL_CLI_HANDLE_BUDGET 0xFFFFFFFFu
#endif
inline constexpr uint64_t HandleRouteBudget = ZEL_CLI_HANDLE_BUDGET;

enum class Direction { Compress, Expand };
enum class Route { Handle, Pipe, Engine, Push };
const char* RouteName(Direction direction, Route route);

struct TransferRequest {
  Direction direction = Direction::Compress;
  int input_fd = -1;
  bool input_is_regular = false;
  uint64_t input_size_bytes = 0;  // for a regular input
  int output_fd = -1;             // -1: count the output and drop it (-t, -l)
  uint32_t mode = 0;              // compression only
  uint32_t dictionary_size = 4096;
  ProgressMeter* progress = nullptr;
};

struct TransferResult {
  uint32_t status = ZelStatusOk;  // a library status; the tool's own read/write failures and
                                  // cancellation are mapped onto the same codes
  int os_error = 0;               // the errno behind a read or write failure the tool saw itself
  Route route = Route::Pipe;
  uint64_t input_bytes = 0;       // bytes taken from the input
  uint64_t output_bytes = 0;      // bytes written (or counted)
  int header_bytes = 0;           // expansion: how many of the stream's first two bytes were seen
  uint8_t header[2] = {0, 0};
  uint64_t stream_bytes = 0;      // expansion: the stream's length, up to its end marker's byte
  uint64_t trailing_bytes = 0;    // expansion: bytes behind the stream, never decoded
};

TransferResult RunTransfer(const TransferRequest& request);

// True for the statuses that concern the output side (so a message names the output).
bool IsOutputFailure(uint32_t status);

// Not a library status: no thread could be started for a library call (os_error says why).
inline constexpr uint32_t NoThreadStatus = 0xFFFFFFFFu;

}  // namespace zelcli
