// expand_bench.cpp: expansion speed of the engine, pull and push, on streams of text, random bytes and runs.
//
// Each input is a few MB made from a fixed seed and compressed once by CompressStream (in both
// modes) and expanded once with its bytes checked; the benchmark expands it from memory into a
// sink that only counts bytes.
// bytes_per_second counts output bytes (shown in binary units, MiB/s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compressor.h"
#include "expand_session.h"
#include "expander.h"
#include "synthetic_inputs.h"

namespace {

using bench_inputs::Bytes;
using bench_inputs::Runs;
using bench_inputs::Text;

Bytes Random(size_t n) { return bench_inputs::Random(n, 256); }

constexpr size_t InputSize = 4 << 20;

struct Memory {
  const uint8_t* next;
  const uint8_t* end;
  Bytes* sink;  // null: count only
  uint64_t written;
};

uint32_t Read(void* buffer, uint32_t* requested, void* user) {
  auto* m = static_cast<Memory*>(user);
  const size_t n = std::min<size_t>(*requested, m->end - m->next);
  std::memcpy(buffer, m->next, n);
  m->next += n;
  return static_cast<uint32_t>(n);
}
void Write(void* buffer, uint32_t* count, void* user) {
  auto* m = static_cast<Memory*>(user);
  if (m->sink) m->sink->insert(m->sink->end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + *count);
  m->written += *count;
}

alignas(4096) uint8_t area[zel::EngineAreaSize];

const char* const KindNames[] = {"text/binary", "text/text", "random/binary", "runs/binary"};

// The compressed stream for a kind, which expands to InputSize bytes; empty when the round trip
// does not give the input back byte for byte, since a fast wrong expansion is no figure. The
// timed runs check only the length.
const Bytes& Stream(int kind) {
  static std::vector<Bytes> streams;
  if (streams.empty()) {
    const Bytes inputs[] = {Text(InputSize), Text(InputSize), Random(InputSize), Runs(InputSize)};
    const uint32_t modes[] = {zel::ModeBinary, zel::ModeText, zel::ModeBinary, zel::ModeBinary};
    for (int k = 0; k < 4; ++k) {
      Bytes out;
      Memory m = {inputs[k].data(), inputs[k].data() + inputs[k].size(), &out, 0};
      const uint32_t dictionary_size = 4096;
      const bool compressed = zel::CompressStream(Read, Write, area, &m, &modes[k], &dictionary_size) == zel::EngineOk;
      Bytes back;
      Memory e = {out.data(), out.data() + out.size(), &back, 0};
      if (!compressed || zel::ExpandStream(Read, Write, area, &e) != zel::EngineOk || back != inputs[k]) out.clear();
      streams.push_back(out);
    }
  }
  return streams[kind];
}

void ExpandPull(benchmark::State& state) {
  const Bytes& stream = Stream(static_cast<int>(state.range(0)));
  if (stream.empty()) state.SkipWithError("stream does not give the input back");
  uint64_t written = 0;
  for (auto _ : state) {
    Memory m = {stream.data(), stream.data() + stream.size(), nullptr, 0};
    if (zel::ExpandStream(Read, Write, area, &m) != zel::EngineOk || m.written != InputSize) {
      state.SkipWithError("stream did not expand");
      break;  // the library asks for the loop to be left after a skip
    }
    written = m.written;
  }
  state.SetLabel(KindNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
  if (written != 0) state.counters["ratio"] = static_cast<double>(written) / static_cast<double>(stream.size());
}

void ExpandPush(benchmark::State& state) {
  const Bytes& stream = Stream(static_cast<int>(state.range(0)));
  if (stream.empty()) state.SkipWithError("stream does not give the input back");
  uint64_t written = 0;
  for (auto _ : state) {
    Memory m = {nullptr, nullptr, nullptr, 0};
    auto* session = reinterpret_cast<zel::ExpandSession*>(area);
    zel::BeginExpandSession(session, Write, &m);
    for (size_t at = 0; at < stream.size(); at += 65536) {
      size_t used;
      zel::FeedExpandSession(session, stream.data() + at, std::min<size_t>(65536, stream.size() - at), &used);
    }
    if (zel::FinishExpandSession(session, nullptr) != zel::EngineOk || m.written != InputSize) {
      state.SkipWithError("stream did not expand");
      break;
    }
    written = m.written;
  }
  state.SetLabel(KindNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

BENCHMARK(ExpandPull)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(ExpandPush)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
