// compress_bench.cpp: compression speed of the engine on text, random bytes, runs and short periods.
//
// Each input is a few MB made from a fixed seed, compressed through CompressStream from memory
// to a sink that only counts bytes, so the figure is the engine's own; each stream is expanded
// and checked byte for byte once, untimed, before its input is timed. bytes_per_second counts
// input bytes (shown in binary units, MiB/s). The push session runs on the same data beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compress_session.h"
#include "compressor.h"
#include "expander.h"
#include "synthetic_inputs.h"

namespace {

using bench_inputs::Bytes;
using bench_inputs::Periods;
using bench_inputs::Random;
using bench_inputs::Runs;
using bench_inputs::Text;

constexpr size_t InputSize = 4 << 20;

const Bytes& Input(int kind) {
  static const Bytes inputs[] = {Text(InputSize), Random(InputSize, 256), Runs(InputSize), Periods(InputSize),
                                 Random(InputSize, 8)};
  return inputs[kind];
}
const char* const KindNames[] = {"text", "random", "runs", "periods", "alphabet8"};

struct Source {
  const uint8_t* next;
  const uint8_t* end;
  uint64_t written;
  Bytes* kept;  // null: count only
};

uint32_t Read(void* buffer, uint32_t* requested, void* user) {
  auto* s = static_cast<Source*>(user);
  const size_t n = std::min<size_t>(*requested, s->end - s->next);
  std::memcpy(buffer, s->next, n);
  s->next += n;
  return static_cast<uint32_t>(n);
}
void Write(void* buffer, uint32_t* count, void* user) {
  auto* s = static_cast<Source*>(user);
  if (s->kept) s->kept->insert(s->kept->end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + *count);
  s->written += *count;
}

alignas(4096) uint8_t area[zel::EngineAreaSize];

bool GivesBack(const Bytes& stream, const Bytes& input) {
  Bytes back;
  Source s = {stream.data(), stream.data() + stream.size(), 0, &back};
  return zel::ExpandStream(Read, Write, area, &s) == zel::EngineOk && back == input;
}

// Whether the stream of a kind, from the pull call or from the push session, expands to the
// input; found once, untimed, before the kind is timed: a fast wrong stream is no figure, and the
// timed runs only count bytes.
bool RoundTrips(int kind, bool push) {
  static int checked[2][5];
  int& known = checked[push][kind];
  if (known == 0) {
    const Bytes& input = Input(kind);
    Bytes stream;
    Source source = {input.data(), input.data() + input.size(), 0, &stream};
    bool ok;
    if (push) {
      auto* session = reinterpret_cast<zel::CompressSession*>(area);
      ok = zel::BeginCompressSession(session, Write, &source, zel::ModeBinary, 4096) == zel::EngineOk;
      for (size_t at = 0; at < input.size(); at += 65536)
        zel::FeedCompressSession(session, input.data() + at, std::min<size_t>(65536, input.size() - at));
      zel::EndCompressSession(session);
    } else {
      const uint32_t mode = zel::ModeBinary, dictionary_size = 4096;
      ok = zel::CompressStream(Read, Write, area, &source, &mode, &dictionary_size) == zel::EngineOk;
    }
    known = ok && GivesBack(stream, input) ? 1 : -1;
  }
  return known > 0;
}

void CompressPull(benchmark::State& state) {
  const Bytes& input = Input(static_cast<int>(state.range(0)));
  if (!RoundTrips(static_cast<int>(state.range(0)), false)) state.SkipWithError("stream does not give the input back");
  const uint32_t mode = zel::ModeBinary, dictionary_size = 4096;
  uint64_t written = 0;
  for (auto _ : state) {
    Source source = {input.data(), input.data() + input.size(), 0, nullptr};
    if (zel::CompressStream(Read, Write, area, &source, &mode, &dictionary_size) != zel::EngineOk) {
      state.SkipWithError("input did not compress");
      break;  // the library asks for the loop to be left after a skip
    }
    written = source.written;
  }
  state.SetLabel(KindNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  if (written != 0) state.counters["ratio"] = static_cast<double>(input.size()) / static_cast<double>(written);
}

void CompressPush(benchmark::State& state) {
  const Bytes& input = Input(static_cast<int>(state.range(0)));
  if (!RoundTrips(static_cast<int>(state.range(0)), true)) state.SkipWithError("stream does not give the input back");
  uint64_t written = 0;
  for (auto _ : state) {
    Source sink = {nullptr, nullptr, 0, nullptr};
    auto* session = reinterpret_cast<zel::CompressSession*>(area);
    zel::BeginCompressSession(session, Write, &sink, zel::ModeBinary, 4096);
    for (size_t at = 0; at < input.size(); at += 65536)
      zel::FeedCompressSession(session, input.data() + at, std::min<size_t>(65536, input.size() - at));
    zel::EndCompressSession(session);
    written = sink.written;
  }
  state.SetLabel(KindNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  if (written != 0) state.counters["ratio"] = static_cast<double>(input.size()) / static_cast<double>(written);
}

BENCHMARK(CompressPull)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(CompressPush)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
