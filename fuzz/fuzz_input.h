// fuzz_input.h: what the fuzz targets share: reading parameters off the front of an input, piece plans, checks.
//
// Every target reads a few parameter bytes from the front of its input (a missing byte reads as
// 0, so every input is valid) and takes the rest as its payload. Piece plans tell a ReadCallback
// or a push session how many bytes to hand over per call; they are a short list of sizes chosen
// by the input and used in turn, so the fuzzer can steer both small cuts and whole blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "memory_callbacks.h"

// A failed property stops the run with a message; libFuzzer (or the replay main) reports it.
#define ZEL_FUZZ_CHECK(condition)                                                              \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);   \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

namespace zel_fuzz {

using zel_test::Bytes;

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : next_(data), end_(data + size) {}

  uint8_t Byte() { return next_ < end_ ? *next_++ : 0; }
  uint32_t Word16() {
    const uint32_t low = Byte();
    return low | uint32_t{Byte()} << 8;
  }
  Bytes Rest() {
    Bytes rest(next_, end_);
    next_ = end_;
    return rest;
  }

  // A piece plan: a count byte (0 to 7 sizes; 0 means "whole requests"), then one byte per size.
  // Size bytes map to 1..223 as they stand and 224..255 to 256..8192 in steps of 256, so one
  // byte reaches both single-byte cuts and pieces above a block. A size byte of 0 is a piece of
  // 0 bytes where the consumer allows it (push sessions) and 1 byte elsewhere.
  std::vector<uint32_t> PiecePlan() {
    std::vector<uint32_t> sizes(Byte() % 8);
    for (uint32_t& size : sizes) {
      const uint32_t b = Byte();
      size = b < 224 ? b : (b - 223) * 256;
    }
    return sizes;
  }

 private:
  const uint8_t* next_;
  const uint8_t* end_;
};

// The dictionary size that two parameter bits choose: 1024, 2048, 4096, and 4096 again, so that
// every pair of bits is a valid size.
inline uint32_t DictionarySize(uint32_t two_bits) { return 1024u << std::min(two_bits & 3, 2u); }

// The plan as a ReadCallback delivery plan: sizes in turn, whole requests for an empty plan.
inline zel_test::DeliveryPlan Delivery(const std::vector<uint32_t>& sizes) {
  if (sizes.empty()) return zel_test::WholeRequests();
  return [sizes](uint32_t requested, size_t call_index) {
    const uint32_t size = sizes[call_index % sizes.size()];
    return std::min(requested, size == 0 ? 1u : size);
  };
}

// Cuts payload into pieces by the plan, for a push session: sizes in turn, 0-byte pieces kept,
// one piece for an empty plan. A round of the plan that moves no byte ends with the rest in one
// piece, so a plan of zeros still finishes.
inline std::vector<Bytes> Pieces(const Bytes& payload, const std::vector<uint32_t>& sizes) {
  if (sizes.empty()) return {payload};
  std::vector<Bytes> pieces;
  size_t at = 0;
  size_t round_bytes = 0;
  for (size_t i = 0; at < payload.size(); ++i) {
    if (i % sizes.size() == 0) {
      if (i != 0 && round_bytes == 0) {
        pieces.emplace_back(payload.begin() + at, payload.end());
        break;
      }
      round_bytes = 0;
    }
    const size_t n = std::min<size_t>(sizes[i % sizes.size()], payload.size() - at);
    pieces.emplace_back(payload.begin() + at, payload.begin() + at + n);
    at += n;
    round_bytes += n;
  }
  return pieces;
}

// A source that also checks the engine's side of the read contract: no request above the limit,
// and no read after one that returned 0.
struct CheckedSource {
  zel_test::MemorySource source;
  uint32_t max_request = 0;
  bool ended = false;

  static uint32_t ZEL_CDECL Read(void* buffer, uint32_t* requested_bytes, void* user_parameter) {
    auto* self = static_cast<CheckedSource*>(user_parameter);
    ZEL_FUZZ_CHECK(!self->ended);
    ZEL_FUZZ_CHECK(*requested_bytes >= 1 && *requested_bytes <= self->max_request);
    const uint32_t n = zel_test::MemorySource::Read(buffer, requested_bytes, &self->source);
    if (n == 0) self->ended = true;
    return n;
  }
};

// Both engine callbacks behind one user parameter: the checked source and a sink with a call log.
struct CheckedPipe {
  CheckedSource source;
  zel_test::MemorySink sink;
  zel_test::CallLog log;
  static uint32_t ZEL_CDECL Read(void* buffer, uint32_t* requested, void* user) {
    return CheckedSource::Read(buffer, requested, &static_cast<CheckedPipe*>(user)->source);
  }
  static void ZEL_CDECL Write(void* buffer, uint32_t* count, void* user) {
    zel_test::MemorySink::Write(buffer, count, &static_cast<CheckedPipe*>(user)->sink);
  }
};

}  // namespace zel_fuzz
