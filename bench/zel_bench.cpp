// zel_bench.cpp: ZelCompress against zlib, libdeflate, lz4, zstd and memcpy on the same files, in one process.
//
// For every file the program first runs each codec once and checks the round trip byte for
// byte (a codec that fails is reported, left untimed and makes the exit status 1: a fast wrong
// answer is no figure). Then it times every operation in several interleaved repetitions:
// repetition r runs all the operations once each, starting at a different one every time, so a
// slow moment of the machine (another process, a frequency change) falls on all of them alike
// rather than on one. A sample repeats its operation often enough to last the minimum sample
// time; the figure is the median of the samples.
//
// MB/s counts 10^6 bytes per second of the uncompressed data: the input of a compression, the
// output of an expansion. The ratio is uncompressed bytes over compressed bytes. Every
// ZelCompress figure is also given as a ratio to zlib level 1 and to libdeflate level 1 of the
// same run (compression to their compression, expansion to the decompression of their own
// stream). No peer writes a checksum, as our format has none: zlib and libdeflate write raw
// DEFLATE (no zlib or gzip wrapper), lz4 a bare block and zstd a frame without its checksum.
// zlib, libdeflate and zstd keep their contexts across calls, as ZelCompress keeps its work
// area; lz4's one-shot call takes no context.
//
// The ZelCompress rows: "zel-engine" calls CompressStream and ExpandStream with callbacks that
// copy from and to memory; "zel-buffer" expands with ExpandBuffer, from the stream in place
// straight into the output buffer, as the peers' calls do (its compression is zel-engine's, so it
// is not timed again); "zel-push" runs the engine's compress and expand sessions, fed in
// pieces of 64 KiB, with the same write callback; "zel-pipe" calls PipeCompress and PipeExtract
// of the shared library (or of ZelCompress.dll) with the same callbacks. All buffers the
// callbacks copy from or to start on a page boundary: glibc's memcpy on some CPUs runs ten times
// slower for copies over about 2 KB when the destination lies 1 to 31 bytes past the source
// modulo 4096, which would measure the copy, not the codec. The callbacks count copies that still
// meet that case (then the engine's own buffers sit badly) and the program reports them.
//
//   zel_bench [--reps N] [--min-sample-ms M] [--csv PATH] [--codecs a,b,...] FILE...
//   zel_bench --generate BYTES [...]   a small generated sample instead of files (smoke test)
//
// Built for 32-bit Windows the program has only the ZelCompress rows and memcpy.
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "compress_session.h"
#include "compressor.h"
#include "compressor_api.h"
#include "engine_io.h"
#include "expand_session.h"
#include "expander.h"

#if ZEL_BENCH_PEERS
#include <libdeflate.h>
#include <lz4.h>
#include <zlib.h>
#include <zstd.h>
#endif

namespace {

constexpr size_t PageSize = 4096;
constexpr size_t Failed = SIZE_MAX;

// ---- Page-aligned buffers ----

struct PageFree {
  void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{PageSize}); }
};
using PageBuffer = std::unique_ptr<uint8_t[], PageFree>;

PageBuffer NewPageBuffer(size_t bytes) {
  const size_t rounded = (std::max<size_t>(bytes, 1) + PageSize - 1) / PageSize * PageSize;
  auto* p = static_cast<uint8_t*>(::operator new[](rounded, std::align_val_t{PageSize}));
  std::memset(p, 0, rounded);  // touch every page now, not inside a timed run
  return PageBuffer(p);
}

// ---- Memory callbacks, shared by the engine and the library rows ----

struct MemoryStreams {
  const uint8_t* in_next;
  const uint8_t* in_end;
  uint8_t* out_begin;
  uint8_t* out_next;
  uint8_t* out_end;
  bool overflow;
  uint32_t aliased_copies;
};

// The slow case of memcpy described at the top of the file.
inline bool IsAliasedCopy(const void* destination, const void* source, size_t bytes) {
  const uintptr_t offset = (reinterpret_cast<uintptr_t>(destination) - reinterpret_cast<uintptr_t>(source)) % 4096;
  return bytes > 2048 && offset >= 1 && offset <= 31;
}

uint32_t ZEL_CDECL ReadFromMemory(void* buffer, uint32_t* requested_bytes, void* user_parameter) {
  auto* s = static_cast<MemoryStreams*>(user_parameter);
  const size_t bytes = std::min<size_t>(*requested_bytes, static_cast<size_t>(s->in_end - s->in_next));
  s->aliased_copies += IsAliasedCopy(buffer, s->in_next, bytes);
  std::memcpy(buffer, s->in_next, bytes);
  s->in_next += bytes;
  return static_cast<uint32_t>(bytes);
}

void ZEL_CDECL WriteToMemory(void* buffer, uint32_t* count, void* user_parameter) {
  auto* s = static_cast<MemoryStreams*>(user_parameter);
  const size_t bytes = *count;
  if (bytes > static_cast<size_t>(s->out_end - s->out_next)) {
    s->overflow = true;
    return;
  }
  s->aliased_copies += IsAliasedCopy(s->out_next, buffer, bytes);
  std::memcpy(s->out_next, buffer, bytes);
  s->out_next += bytes;
}

MemoryStreams StreamsOver(const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity) {
  return MemoryStreams{in, in + in_bytes, out, out, out + out_capacity, false, 0};
}

// ---- Codecs ----

// One compressor/expander pair. Both return the bytes written to out, or Failed.
using CodecCall = size_t (*)(void* context, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity,
                             uint32_t* aliased_copies);

struct Codec {
  std::string name;
  size_t (*bound)(size_t in_bytes);
  CodecCall compress;
  CodecCall expand;  // null for memcpy, which has one operation
  void* context;
  bool time_compress = true;  // false: the compressor is another row's, run only for the round trip
};

// Binary mode literals cost 9 bits; the header and the end marker a few bytes more.
size_t ZelBound(size_t in_bytes) { return in_bytes + in_bytes / 8 + 64; }

size_t ZelEngineCompress(void* area, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity,
                         uint32_t* aliased_copies) {
  MemoryStreams s = StreamsOver(in, in_bytes, out, out_capacity);
  const uint32_t mode = 0;
  const uint32_t dictionary_size = 4096;
  const zel::EngineResult result = zel::CompressStream(ReadFromMemory, WriteToMemory, area, &s, &mode, &dictionary_size);
  *aliased_copies += s.aliased_copies;
  return result == zel::EngineOk && !s.overflow ? static_cast<size_t>(s.out_next - out) : Failed;
}

size_t ZelEngineExpand(void* area, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity,
                       uint32_t* aliased_copies) {
  MemoryStreams s = StreamsOver(in, in_bytes, out, out_capacity);
  const zel::EngineResult result = zel::ExpandStream(ReadFromMemory, WriteToMemory, area, &s);
  *aliased_copies += s.aliased_copies;
  return result == zel::EngineOk && !s.overflow ? static_cast<size_t>(s.out_next - out) : Failed;
}

// The one-buffer call: the stream in place, the output straight into the caller's buffer.
size_t ZelBufferExpand(void* area, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity, uint32_t*) {
  const zel::BufferExpansion e = zel::ExpandBuffer(in, in_bytes, out, out_capacity, area);
  return e.result == zel::EngineOk ? e.output_bytes : Failed;
}

// The push sessions get their input in pieces of this size, as from a file or a socket.
constexpr size_t PushPieceBytes = 64 * 1024;

size_t ZelPushCompress(void* area, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity,
                       uint32_t* aliased_copies) {
  MemoryStreams s = StreamsOver(in, in_bytes, out, out_capacity);
  auto* session = static_cast<zel::CompressSession*>(area);
  if (zel::BeginCompressSession(session, WriteToMemory, &s, 0, 4096) != zel::EngineOk) return Failed;
  for (size_t done = 0; done < in_bytes; done += PushPieceBytes)
    zel::FeedCompressSession(session, in + done, std::min(PushPieceBytes, in_bytes - done));
  zel::EndCompressSession(session);
  *aliased_copies += s.aliased_copies;
  return s.overflow ? Failed : static_cast<size_t>(s.out_next - out);
}

size_t ZelPushExpand(void* area, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity,
                     uint32_t* aliased_copies) {
  MemoryStreams s = StreamsOver(in, in_bytes, out, out_capacity);
  auto* session = static_cast<zel::ExpandSession*>(area);
  zel::BeginExpandSession(session, WriteToMemory, &s);
  zel::ExpandSessionStatus status = zel::ExpandNeedsInput;
  for (size_t done = 0; done < in_bytes && status == zel::ExpandNeedsInput; done += PushPieceBytes) {
    size_t used = 0;
    status = zel::FeedExpandSession(session, in + done, std::min(PushPieceBytes, in_bytes - done), &used);
  }
  const zel::EngineResult result = zel::FinishExpandSession(session, nullptr);
  *aliased_copies += s.aliased_copies;
  return result == zel::EngineOk && !s.overflow ? static_cast<size_t>(s.out_next - out) : Failed;
}

#if ZEL_BENCH_PIPE
size_t ZelPipeCompress(void*, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity,
                       uint32_t* aliased_copies) {
  MemoryStreams s = StreamsOver(in, in_bytes, out, out_capacity);
  const uint32_t status = PipeCompress(ReadFromMemory, WriteToMemory, &s);
  *aliased_copies += s.aliased_copies;
  return status == ZelStatusOk && !s.overflow ? static_cast<size_t>(s.out_next - out) : Failed;
}

size_t ZelPipeExtract(void*, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity,
                      uint32_t* aliased_copies) {
  MemoryStreams s = StreamsOver(in, in_bytes, out, out_capacity);
  const uint32_t status = PipeExtract(ReadFromMemory, WriteToMemory, &s);
  *aliased_copies += s.aliased_copies;
  return status == ZelStatusOk && !s.overflow ? static_cast<size_t>(s.out_next - out) : Failed;
}

#endif

size_t CopyBound(size_t in_bytes) { return in_bytes; }

size_t MemoryCopy(void*, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity, uint32_t*) {
  if (in_bytes > out_capacity) return Failed;
  std::memcpy(out, in, in_bytes);
  return in_bytes;
}

#if ZEL_BENCH_PEERS
struct ZlibContext {
  z_stream deflater{};
  z_stream inflater{};
};

size_t ZlibBound(size_t in_bytes) { return compressBound(static_cast<uLong>(in_bytes)); }

size_t ZlibCompress(void* context, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity, uint32_t*) {
  z_stream& z = static_cast<ZlibContext*>(context)->deflater;
  if (deflateReset(&z) != Z_OK) return Failed;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(in_bytes);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(out_capacity);
  return deflate(&z, Z_FINISH) == Z_STREAM_END ? z.total_out : Failed;
}

size_t ZlibInflate(void* context, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity, uint32_t*) {
  z_stream& z = static_cast<ZlibContext*>(context)->inflater;
  if (inflateReset(&z) != Z_OK) return Failed;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(in_bytes);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(out_capacity);
  return inflate(&z, Z_FINISH) == Z_STREAM_END ? z.total_out : Failed;
}

struct LibdeflateContext {
  libdeflate_compressor* compressor;
  libdeflate_decompressor* decompressor;
};

size_t LibdeflateBound(size_t in_bytes) { return libdeflate_deflate_compress_bound(nullptr, in_bytes); }

size_t LibdeflateCompress(void* context, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity,
                          uint32_t*) {
  const size_t bytes =
      libdeflate_deflate_compress(static_cast<LibdeflateContext*>(context)->compressor, in, in_bytes, out, out_capacity);
  return bytes != 0 ? bytes : Failed;
}

size_t LibdeflateDecompress(void* context, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity,
                            uint32_t*) {
  size_t bytes = 0;
  const libdeflate_result result = libdeflate_deflate_decompress(
      static_cast<LibdeflateContext*>(context)->decompressor, in, in_bytes, out, out_capacity, &bytes);
  return result == LIBDEFLATE_SUCCESS ? bytes : Failed;
}

size_t Lz4Bound(size_t in_bytes) { return static_cast<size_t>(LZ4_compressBound(static_cast<int>(in_bytes))); }

size_t Lz4Compress(void*, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity, uint32_t*) {
  const int bytes = LZ4_compress_default(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                         static_cast<int>(in_bytes), static_cast<int>(out_capacity));
  return bytes > 0 ? static_cast<size_t>(bytes) : Failed;
}

size_t Lz4Decompress(void*, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity, uint32_t*) {
  const int bytes = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                        static_cast<int>(in_bytes), static_cast<int>(out_capacity));
  return bytes >= 0 ? static_cast<size_t>(bytes) : Failed;
}

struct ZstdContext {
  ZSTD_CCtx* compressor;
  ZSTD_DCtx* decompressor;
};

size_t ZstdBound(size_t in_bytes) { return ZSTD_compressBound(in_bytes); }

size_t ZstdCompress(void* context, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity, uint32_t*) {
  const size_t bytes =
      ZSTD_compressCCtx(static_cast<ZstdContext*>(context)->compressor, out, out_capacity, in, in_bytes, 1);
  return ZSTD_isError(bytes) ? Failed : bytes;
}

size_t ZstdDecompress(void* context, const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_capacity, uint32_t*) {
  const size_t bytes =
      ZSTD_decompressDCtx(static_cast<ZstdContext*>(context)->decompressor, out, out_capacity, in, in_bytes);
  return ZSTD_isError(bytes) ? Failed : bytes;
}

// The peers' contexts, made once for the whole run.
struct Peers {
  ZlibContext zlib[2];
  LibdeflateContext libdeflate[2];
  ZstdContext zstd{};

  bool Open() {
    const int levels[2] = {1, 6};
    for (int i = 0; i < 2; ++i) {
      if (deflateInit2(&zlib[i].deflater, levels[i], Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
      if (inflateInit2(&zlib[i].inflater, -15) != Z_OK) return false;
      libdeflate[i].compressor = libdeflate_alloc_compressor(levels[i]);
      libdeflate[i].decompressor = libdeflate_alloc_decompressor();
      if (!libdeflate[i].compressor || !libdeflate[i].decompressor) return false;
    }
    zstd.compressor = ZSTD_createCCtx();
    zstd.decompressor = ZSTD_createDCtx();
    return zstd.compressor && zstd.decompressor;
  }
  ~Peers() {
    for (int i = 0; i < 2; ++i) {
      deflateEnd(&zlib[i].deflater);
      inflateEnd(&zlib[i].inflater);
      libdeflate_free_compressor(libdeflate[i].compressor);
      libdeflate_free_decompressor(libdeflate[i].decompressor);
    }
    ZSTD_freeCCtx(zstd.compressor);
    ZSTD_freeDCtx(zstd.decompressor);
  }
};
#endif

// ---- Inputs ----

struct Input {
  std::string name;
  PageBuffer data;
  size_t bytes;
};

bool LoadFile(const std::string& path, Input* input) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) return false;
  const size_t slash = path.find_last_of("/\\");
  input->name = slash == std::string::npos ? path : path.substr(slash + 1);
  input->bytes = bytes.size();
  input->data = NewPageBuffer(bytes.size());
  if (!bytes.empty()) std::memcpy(input->data.get(), bytes.data(), bytes.size());
  return true;
}

// A small sample with some of everything (words, random bytes, runs, short periods), from a
// fixed seed, so the smoke test needs no corpus.
Input GeneratedInput(size_t bytes) {
  uint64_t state = 7;
  auto next = [&state] {
    state += 0x9E3779B97F4A7C15u;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  };
  static const char* const words[] = {"the ", "stream ", "window ", "match ", "literal ", "length ",
                                      "distance ", "code ", "\n", "int ", "return ", "{ ", "} "};
  std::string text;
  while (text.size() < bytes) {
    const size_t piece = 64 + next() % 2000;
    switch (next() % 4) {
      case 0:
        for (size_t i = 0; i < piece / 4; ++i) text += words[next() % (sizeof words / sizeof *words)];
        break;
      case 1:
        for (size_t i = 0; i < piece; ++i) text += static_cast<char>(next());
        break;
      case 2:
        text.append(piece, static_cast<char>(next()));
        break;
      default: {
        std::string pattern(1 + next() % 8, '\0');
        for (char& c : pattern) c = static_cast<char>(next());
        for (size_t i = 0; i < piece; ++i) text += pattern[i % pattern.size()];
      }
    }
  }
  Input input{"generated", NewPageBuffer(bytes), bytes};
  std::memcpy(input.data.get(), text.data(), bytes);
  return input;
}

// ---- Timing ----

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

enum class Operation { Compress, Expand, Copy };

const char* OperationName(Operation op) {
  return op == Operation::Compress ? "compress" : op == Operation::Expand ? "expand" : "copy";
}

// One timed operation of one codec on one file, with the buffers it works on.
struct Task {
  const Codec* codec;
  Operation op;
  const uint8_t* in;
  size_t in_bytes;
  uint8_t* out;
  size_t out_capacity;
  size_t expected_bytes;  // the output size every timed run must give (0: any success)
  size_t compressed_bytes;
  uint32_t runs_per_sample;
  std::vector<double> samples;
  double mb_per_s;
};

// Runs the task's operation `runs` times and returns the seconds per run; false on a failure.
bool TimeRuns(Task& task, uint32_t runs, double* seconds_per_run) {
  CodecCall call = task.op == Operation::Expand ? task.codec->expand : task.codec->compress;
  uint32_t aliased = 0;
  const Clock::time_point start = Clock::now();
  for (uint32_t i = 0; i < runs; ++i) {
    const size_t bytes = call(task.codec->context, task.in, task.in_bytes, task.out, task.out_capacity, &aliased);
    if (bytes == Failed || (task.expected_bytes != 0 && bytes != task.expected_bytes)) return false;
  }
  *seconds_per_run = Seconds(Clock::now() - start) / runs;
  return true;
}

// ---- Reports ----

struct Options {
  uint32_t reps = 5;
  double min_sample_seconds = 0.05;
  std::string csv_path;
  std::vector<std::string> codecs;  // empty: all
  size_t generate_bytes = 0;
  std::vector<std::string> files;
};

const char* BuildName() {
#if defined(_WIN32)
  return sizeof(void*) == 4 ? "windows-i686" : "windows-x86_64";
#else
  return sizeof(void*) == 4 ? "native-i686" : "native-x86_64";
#endif
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A CSV field as readers of the format take it back: in quotes, its quotes doubled, when it
// holds a comma, a quote or a line break (a file may be called "notes, v2").
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + '"';
}

bool Wanted(const Options& options, const std::string& name) {
  return options.codecs.empty() || std::find(options.codecs.begin(), options.codecs.end(), name) != options.codecs.end();
}

int Usage() {
  std::fprintf(stderr,
               "usage: zel_bench [--reps N] [--min-sample-ms M] [--csv PATH] [--codecs a,b,...] FILE...\n"
               "       zel_bench --generate BYTES [options]\n");
  return 2;
}

// A count as the options take it: decimal digits and nothing else, from 1 to max. strtoul alone
// reads "-1" as the largest value (days of repetitions) and "3x" as 3.
bool ParseCount(const char* text, uint64_t max, uint64_t* value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno == ERANGE || parsed == 0 || parsed > max) return false;
  *value = parsed;
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--reps" && has_value) {
      uint64_t reps = 0;
      if (!ParseCount(argv[++i], UINT32_MAX, &reps)) return false;
      options->reps = static_cast<uint32_t>(reps);
    } else if (arg == "--min-sample-ms" && has_value) {
      options->min_sample_seconds = std::strtod(argv[++i], nullptr) / 1000;
    } else if (arg == "--csv" && has_value) {
      options->csv_path = argv[++i];
    } else if (arg == "--codecs" && has_value) {
      std::string list = argv[++i];
      size_t start = 0;
      while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) options->codecs.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (arg == "--generate" && has_value) {
      uint64_t bytes = 0;
      if (!ParseCount(argv[++i], SIZE_MAX, &bytes)) return false;
      options->generate_bytes = static_cast<size_t>(bytes);
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else {
      options->files.push_back(arg);
    }
  }
  return !options->files.empty() || options->generate_bytes != 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return Usage();

  PageBuffer engine_area = NewPageBuffer(zel::EngineAreaSize);
  std::vector<Codec> all_codecs = {
      {"memcpy", CopyBound, MemoryCopy, nullptr, nullptr},
      {"zel-engine", ZelBound, ZelEngineCompress, ZelEngineExpand, engine_area.get()},
      {"zel-buffer", ZelBound, ZelEngineCompress, ZelBufferExpand, engine_area.get(), false},
      {"zel-push", ZelBound, ZelPushCompress, ZelPushExpand, engine_area.get()},
  };
#if ZEL_BENCH_PIPE
  all_codecs.push_back({"zel-pipe", ZelBound, ZelPipeCompress, ZelPipeExtract, nullptr});
#endif
#if ZEL_BENCH_PEERS
  Peers peers;
  if (!peers.Open()) {
    std::fprintf(stderr, "zel_bench: could not set up the peer libraries\n");
    return 1;
  }
  all_codecs.push_back({"zlib-1", ZlibBound, ZlibCompress, ZlibInflate, &peers.zlib[0]});
  all_codecs.push_back({"zlib-6", ZlibBound, ZlibCompress, ZlibInflate, &peers.zlib[1]});
  all_codecs.push_back({"libdeflate-1", LibdeflateBound, LibdeflateCompress, LibdeflateDecompress, &peers.libdeflate[0]});
  all_codecs.push_back({"libdeflate-6", LibdeflateBound, LibdeflateCompress, LibdeflateDecompress, &peers.libdeflate[1]});
  all_codecs.push_back({"lz4", Lz4Bound, Lz4Compress, Lz4Decompress, nullptr});
  all_codecs.push_back({"zstd-1", ZstdBound, ZstdCompress, ZstdDecompress, &peers.zstd});
#endif
  std::vector<const Codec*> codecs;
  for (const Codec& codec : all_codecs)
    if (Wanted(options, codec.name)) codecs.push_back(&codec);
  for (const std::string& name : options.codecs) {
    if (std::none_of(all_codecs.begin(), all_codecs.end(), [&](const Codec& c) { return c.name == name; })) {
      std::fprintf(stderr, "zel_bench: no codec named %s in this build\n", name.c_str());
      return 2;
    }
  }

  std::vector<Input> inputs;
  if (options.generate_bytes != 0) inputs.push_back(GeneratedInput(options.generate_bytes));
  for (const std::string& path : options.files) {
    Input input;
    if (!LoadFile(path, &input)) {
      std::fprintf(stderr, "zel_bench: cannot read %s\n", path.c_str());
      return 2;
    }
    inputs.push_back(std::move(input));
  }

  std::FILE* csv = nullptr;
  if (!options.csv_path.empty()) {
    csv = std::fopen(options.csv_path.c_str(), "w");
    if (!csv) {
      std::fprintf(stderr, "zel_bench: cannot write %s\n", options.csv_path.c_str());
      return 2;
    }
    std::fprintf(csv,
                 "build,file,file_bytes,codec,operation,compressed_bytes,ratio,mb_per_s,vs_zlib1,vs_libdeflate1,reps,"
                 "runs_per_sample\n");
  }
  std::printf("zel_bench %s, %u interleaved repetitions, median; MB/s = 10^6 bytes/s of uncompressed data\n",
              BuildName(), options.reps);

  int status = 0;
  for (const Input& input : inputs) {
    // Streams and outputs of every codec, each on its own pages.
    std::vector<PageBuffer> streams, outputs;
    std::vector<Task> tasks;
    for (const Codec* codec : codecs) {
      const size_t capacity = codec->bound(input.bytes);
      streams.push_back(NewPageBuffer(capacity));
      outputs.push_back(NewPageBuffer(std::max(capacity, input.bytes)));
      uint8_t* stream = streams.back().get();
      uint8_t* output = outputs.back().get();
      uint32_t aliased = 0;

      // The round trip, byte for byte, before anything is timed.
      const size_t stream_bytes = codec->compress(codec->context, input.data.get(), input.bytes, stream, capacity, &aliased);
      if (stream_bytes == Failed) {
        std::fprintf(stderr, "zel_bench: %s: %s failed to compress\n", input.name.c_str(), codec->name.c_str());
        status = 1;
        continue;
      }
      if (codec->expand) {
        const size_t output_bytes = codec->expand(codec->context, stream, stream_bytes, output, input.bytes, &aliased);
        if (output_bytes != input.bytes || std::memcmp(output, input.data.get(), input.bytes) != 0) {
          std::fprintf(stderr, "zel_bench: %s: %s does not give back the input\n", input.name.c_str(),
                       codec->name.c_str());
          status = 1;
          continue;
        }
      } else if (std::memcmp(stream, input.data.get(), input.bytes) != 0) {
        std::fprintf(stderr, "zel_bench: %s: %s does not copy\n", input.name.c_str(), codec->name.c_str());
        status = 1;
        continue;
      }
      if (aliased != 0)
        std::printf("note: %s on %s: %u callback copies had the destination 1-31 bytes past the source mod 4096\n",
                    codec->name.c_str(), input.name.c_str(), aliased);

      // Timed compressions write to the output buffer, so the checked stream stays intact for
      // the timed expansions. A compression's size is not pinned: the ZelCompress work area's
      // leftovers may pick another of two equally long matches at the end of the input.
      if (codec->expand) {
        if (codec->time_compress)
          tasks.push_back({codec, Operation::Compress, input.data.get(), input.bytes, output, capacity, 0, stream_bytes, 1, {}, 0});
        tasks.push_back({codec, Operation::Expand, stream, stream_bytes, output, input.bytes, input.bytes, stream_bytes, 1, {}, 0});
      } else {
        tasks.push_back({codec, Operation::Copy, input.data.get(), input.bytes, output, input.bytes, input.bytes, 0, 1, {}, 0});
      }
    }

    // Enough runs per sample to last the minimum sample time, from one untimed-looking run.
    for (Task& task : tasks) {
      double seconds = 0;
      if (!TimeRuns(task, 1, &seconds)) {
        std::fprintf(stderr, "zel_bench: %s: %s %s failed\n", input.name.c_str(), task.codec->name.c_str(),
                     OperationName(task.op));
        return 1;
      }
      const double runs = options.min_sample_seconds / std::max(seconds, 1e-9);
      task.runs_per_sample = static_cast<uint32_t>(std::clamp(runs + 1, 1.0, 1e6));
    }
    for (uint32_t rep = 0; rep < options.reps; ++rep) {
      for (size_t k = 0; k < tasks.size(); ++k) {
        // Each repetition starts one task further on: up to tasks.size() repetitions all start at
        // a different task, whatever the number of tasks.
        Task& task = tasks[(k + rep) % tasks.size()];
        double seconds = 0;
        if (!TimeRuns(task, task.runs_per_sample, &seconds)) {
          std::fprintf(stderr, "zel_bench: %s: %s %s failed in a timed run\n", input.name.c_str(),
                       task.codec->name.c_str(), OperationName(task.op));
          return 1;
        }
        task.samples.push_back(seconds);
      }
    }
    for (Task& task : tasks) task.mb_per_s = static_cast<double>(input.bytes) / 1e6 / Median(task.samples);

    auto speed_of = [&](const char* name, Operation op) {
      for (const Task& t : tasks)
        if (t.codec->name == name && t.op == op) return t.mb_per_s;
      return 0.0;
    };
    std::printf("\n%s (%zu bytes)\n%-14s %-9s %8s %10s %10s %15s\n", input.name.c_str(), input.bytes, "codec",
                "operation", "ratio", "MB/s", "vs zlib-1", "vs libdeflate-1");
    for (const Task& task : tasks) {
      const bool ours = task.codec->name.rfind("zel-", 0) == 0;
      const double zlib1 = speed_of("zlib-1", task.op);
      const double libdeflate1 = speed_of("libdeflate-1", task.op);
      const std::string ratio =
          task.op == Operation::Copy ? "" : Format("%.3f", static_cast<double>(input.bytes) / task.compressed_bytes);
      const std::string vs_zlib1 = ours && zlib1 > 0 ? Format("%.2f", task.mb_per_s / zlib1) : "";
      const std::string vs_libdeflate1 = ours && libdeflate1 > 0 ? Format("%.2f", task.mb_per_s / libdeflate1) : "";
      std::printf("%-14s %-9s %8s %10.1f %10s %15s\n", task.codec->name.c_str(), OperationName(task.op),
                  ratio.c_str(), task.mb_per_s, vs_zlib1.c_str(), vs_libdeflate1.c_str());
      if (csv)
        std::fprintf(csv, "%s,%s,%zu,%s,%s,%zu,%s,%.2f,%s,%s,%u,%u\n", BuildName(), CsvField(input.name).c_str(),
                     input.bytes, task.codec->name.c_str(), OperationName(task.op), task.compressed_bytes, ratio.c_str(),
                     task.mb_per_s, vs_zlib1.c_str(), vs_libdeflate1.c_str(), options.reps, task.runs_per_sample);
    }
    std::fflush(stdout);
  }
  if (csv && std::fclose(csv) != 0) {
    std::fprintf(stderr, "zel_bench: cannot write %s\n", options.csv_path.c_str());
    return 2;
  }
  return status;
}
