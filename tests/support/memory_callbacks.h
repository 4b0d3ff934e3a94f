// memory_callbacks.h: engine callbacks over memory for tests, with a log of every call.
//
// MemorySource delivers its bytes in pieces chosen by a delivery plan (whole requests, a fixed
// size, a list of sizes, or seeded random sizes) and records each request; MemorySink collects
// the output and records each write's size. Both keep one shared event log, so a test can check
// the exact order of reads and writes as well as their sizes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine_io.h"

namespace zel_test {

using Bytes = std::vector<uint8_t>;

struct CallEvent {
  char kind;        // 'R' for a read, 'W' for a write
  uint32_t bytes;   // requested count for a read, count for a write
  uint32_t result;  // delivered count for a read, 0 for a write
  bool operator==(const CallEvent&) const = default;
};

struct CallLog {
  std::vector<CallEvent> events;
  std::vector<uint32_t> Requests() const { return Collect('R', false); }
  std::vector<uint32_t> Deliveries() const { return Collect('R', true); }
  std::vector<uint32_t> Writes() const { return Collect('W', false); }

 private:
  std::vector<uint32_t> Collect(char kind, bool result) const {
    std::vector<uint32_t> out;
    for (const CallEvent& e : events)
      if (e.kind == kind) out.push_back(result ? e.result : e.bytes);
    return out;
  }
};

// How many bytes to hand over for a request, given the bytes still available.
using DeliveryPlan = std::function<uint32_t(uint32_t requested, size_t call_index)>;

inline DeliveryPlan WholeRequests() {
  return [](uint32_t requested, size_t) { return requested; };
}
inline DeliveryPlan PiecesOf(uint32_t piece) {
  return [piece](uint32_t requested, size_t) { return std::min(requested, piece); };
}
// The listed sizes for the first calls, then `rest` for every later call.
inline DeliveryPlan SizesThen(std::vector<uint32_t> sizes, uint32_t rest) {
  return [sizes = std::move(sizes), rest](uint32_t requested, size_t index) {
    return std::min(requested, index < sizes.size() ? sizes[index] : rest);
  };
}
inline DeliveryPlan RandomPieces(uint32_t seed, uint32_t max_piece = 3000) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng, max_piece](uint32_t requested, size_t) {
    return std::min<uint32_t>(requested, 1 + (*rng)() % max_piece);
  };
}

struct MemorySource {
  Bytes data;
  size_t position = 0;
  DeliveryPlan plan = WholeRequests();
  CallLog* log = nullptr;
  size_t calls = 0;
  // Added to every result from call overclaim_from on, to test that an oversized result is taken
  // as the request.
  uint32_t overclaim = 0;
  size_t overclaim_from = 0;

  static uint32_t ZEL_CDECL Read(void* buffer, uint32_t* requested_bytes, void* user_parameter) {
    auto* self = static_cast<MemorySource*>(user_parameter);
    const uint32_t requested = *requested_bytes;
    const size_t available = self->data.size() - self->position;
    uint32_t n = self->plan(requested, self->calls++);
    n = static_cast<uint32_t>(std::min<size_t>({n, requested, available}));
    if (n > 0) std::memcpy(buffer, self->data.data() + self->position, n);
    self->position += n;
    // Scribble on the count: the engine must ignore what a callback leaves there.
    *requested_bytes = 0xDEADBEEF;
    const uint32_t result = n == 0 ? 0 : n + (self->calls > self->overclaim_from ? self->overclaim : 0);
    if (self->log) self->log->events.push_back({'R', requested, result});
    return result;
  }
};

struct MemorySink {
  Bytes data;
  CallLog* log = nullptr;

  static void ZEL_CDECL Write(void* buffer, uint32_t* count, void* user_parameter) {
    auto* self = static_cast<MemorySink*>(user_parameter);
    const uint32_t n = *count;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    self->data.insert(self->data.end(), bytes, bytes + n);
    *count = 0xDEADBEEF;
    if (self->log) self->log->events.push_back({'W', n, 0});
  }
};

// Both callbacks read their state through one user parameter.
struct MemoryPipe {
  MemorySource source;
  MemorySink sink;
  CallLog log;

  MemoryPipe(Bytes input, DeliveryPlan plan = WholeRequests()) {
    source.data = std::move(input);
    source.plan = std::move(plan);
    source.log = &log;
    sink.log = &log;
  }
  static uint32_t ZEL_CDECL Read(void* buffer, uint32_t* requested, void* user) {
    return MemorySource::Read(buffer, requested, &static_cast<MemoryPipe*>(user)->source);
  }
  static void ZEL_CDECL Write(void* buffer, uint32_t* count, void* user) {
    MemorySink::Write(buffer, count, &static_cast<MemoryPipe*>(user)->sink);
  }
};

inline Bytes BytesOf(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}
inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Deterministic test inputs.
inline Bytes RandomBytes(size_t n, uint32_t seed, uint32_t alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng() % alphabet);
  return out;
}

// Text with the statistics of prose: words from a small vocabulary, spaces and line breaks.
inline Bytes TextLike(size_t n, uint32_t seed) {
  static const char* const words[] = {"the", "stream", "of", "compressed", "window", "match", "literal",
                                      "and", "a", "bytes", "length", "distance", "is", "to", "block",
                                      "Header", "marker,", "end.", "code", "table", "in", "for", "42"};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    const char* w = words[rng() % (sizeof(words) / sizeof(words[0]))];
    out.insert(out.end(), w, w + std::strlen(w));
    out.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  out.resize(n);
  return out;
}

// An engine area as a caller would own it: aligned, and filled with a chosen byte.
struct alignas(zel::EngineAreaAlignment) TestEngineArea {
  uint8_t bytes[zel::EngineAreaSize];
  explicit TestEngineArea(uint8_t fill = 0) { std::memset(bytes, fill, sizeof(bytes)); }
  void* get() { return bytes; }
};

}  // namespace zel_test
