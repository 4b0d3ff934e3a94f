// zelcompress.hpp: the header-only C++ layer: compress and expand between memory, streams and files.
//
// For C++20 callers who want the library's stream format without callbacks:
//
//   #include <zelcompress.hpp>
//
//   std::vector<uint8_t> packed;
//   zelcompress::CompressResult c = zelcompress::Compress(data, packed);           // span in
//   std::vector<uint8_t> plain;
//   zelcompress::ExpandResult e = zelcompress::Expand(packed, plain);              // vector out
//   e = zelcompress::ExpandInto(packed, std::span(buffer, size));                 // known size
//   if (!e.ok()) std::fprintf(stderr, "%s\n", e.message());
//
//   zelcompress::Compress(std::cin, std::cout, {zelcompress::Mode::Text, 2048});   // streams
//   zelcompress::ExpandFile("data.zel", "data");                                   // files
//
// What it is built on. The five C exports (compressor_api.h) compress only in binary mode with a
// 4096-byte dictionary and cannot say where a stream ends, so this layer drives the engine's
// push sessions directly (zelcompress/engine/compress_session.h, expand_session.h), and for
// ExpandInto the engine's one-buffer expansion (expander.h). It needs
// the static engine library, libzel_engine.a, which the installed target ZelCompress::ZelCompress
// links (pkg-config: `pkg-config --cflags --libs zelcompress`). The shared library itself is
// needed only for LibraryVersion(). The bytes are those of the exports: for the default options
// Compress gives exactly what PipeCompress gives on a thread's first call, for every input.
//
// Results. Nothing here throws: every function returns a result whose `status` is one of the
// library's status codes (compressor_api.h), ZelStatusOk on success, and message() says what
// went wrong in plain words. The statuses used here:
//   ZelStatusInvalidMode, ZelStatusInvalidDictionarySize  compression: an option out of range
//                            (nothing is read or written); expansion: the stream's header is bad
//   ZelStatusBadData         expansion: the input is 4 bytes or fewer and not a stream
//   ZelStatusTruncated       expansion: the input ended before the end marker
//   ZelStatusReadFailed      a stream or file could not be read (or opened, or is in a failed state)
//   ZelStatusWriteFailed     a stream or file could not be written (or created); for
//                            ExpandInto, the output span is too small (output_too_small)
//   ZelStatusDiskFull        a write failed because the disk is full
//   ZelStatusOutOfMemory     the work record (about 100 KB to compress, 23 to 37 KB to expand) or an
//                            output vector could not be allocated
// Exceptions thrown by a stream (an exceptions() mask, a throwing streambuf) or by a vector's
// allocation are caught and reported as those statuses when the caller's code is built with
// exceptions; built without them, such an exception ends the program as usual: a failed vector
// allocation, or a file stream's read error where the standard library throws for it (as
// libstdc++ does for an I/O error).
// The format has no checksum: a damaged byte inside a stream can expand to wrong bytes with
// ZelStatusOk. What was written before a failure stays written (a vector keeps it; a file
// helper removes its output file).
//
// Streams embedded in other data. A stream has no length field; it ends with the byte that
// holds the end marker's last bit. Every Expand reports that length in `stream_bytes` and
// leaves the input just after it where the source allows, so the caller can read what follows:
//   memory:  the next data starts at input.subspan(result.stream_bytes);
//   istream: the stream stands just after the compressed stream when `input_positioned` is
//            true: the layer takes no more bytes than the streambuf's buffer holds and puts the
//            surplus back (or, failing that, seeks back), so file streams, string streams and
//            pipes read through a buffered streambuf all end up right after the stream;
//   files:   ExpandFile reports stream_bytes; to expand a stream at an offset inside a file,
//            open an std::ifstream with std::ios::binary, seekg to the offset and call Expand on it.
//
// Binary streams. The layer moves the bytes a streambuf gives and takes; a stream in text mode
// changes them on the way, and the result still says ZelStatusOk. On Windows std::cin,
// std::cout and file streams opened without std::ios::binary are in text mode: line ends are
// rewritten and input ends at the first byte 0x1A. Open files with std::ios::binary and switch
// the standard streams first: _setmode(_fileno(stdin), _O_BINARY), and the same for stdout.
//
// Threads. Each call allocates its own work record and shares nothing, so calls may run on any
// threads at once. Input and output objects are the caller's: one call per object at a time.
// Everything runs on the calling thread before the call returns. Do not cancel a thread
// (pthread_cancel) inside a call: the unwinding that cancels it is an exception too, which the
// layer turns into a status, and the C library then aborts the process.
//
// Speed. Memory and file calls move data in large pieces. An istream is read through its
// streambuf; Expand takes what the streambuf's buffer holds each time, so from std::cin while
// it is synchronised with C stdio (the default: no buffer) it takes a byte at a time, still
// exact but slow: call std::ios::sync_with_stdio(false) first.
#ifndef ZELCOMPRESS_ZELCOMPRESS_HPP
#define ZELCOMPRESS_ZELCOMPRESS_HPP

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <istream>
#include <memory>
#include <new>
#include <ostream>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "compressor_api.h"
#include "zelcompress/engine/compress_session.h"
#include "zelcompress/engine/expand_session.h"
#include "zelcompress/engine/expander.h"

namespace zelcompress {

// How literals are coded: Binary (8 plain bits, the library's default) suits any data; Text
// (prefix codes that favour letters, digits and spaces) makes ASCII text a little smaller.
enum class Mode : uint32_t { Binary = 0, Text = 1 };

// Parameters of new streams. Expansion needs none: it reads them from the stream's header.
struct CompressOptions {
  Mode mode = Mode::Binary;
  uint32_t dictionary_size = 4096;  // how far back a match may reach: 1024, 2048 or 4096
};

namespace detail {

// The library's words for a status, but for memory: this layer has no thread's working block,
// only each call's work record and the caller's output.
inline const char* StatusMessage(uint32_t status) {
  if (status == ZelStatusOutOfMemory) return "out of memory for the call's work record or its output";
  return ZelStatusMessage(status);
}

}  // namespace detail

struct CompressResult {
  uint32_t status = ZelStatusOk;  // a library status code, see above
  uint64_t input_bytes = 0;       // bytes read from the input
  uint64_t output_bytes = 0;      // bytes of compressed stream written (the whole stream on success)

  bool ok() const { return status == ZelStatusOk; }
  // Plain words for the status; never null.
  const char* message() const {
    if (status == ZelStatusInvalidMode) return "invalid mode option: use Mode::Binary or Mode::Text";
    if (status == ZelStatusInvalidDictionarySize) return "invalid dictionary size option: use 1024, 2048 or 4096";
    return detail::StatusMessage(status);
  }
};

struct ExpandResult {
  uint32_t status = ZelStatusOk;  // a library status code, see above
  // On success the stream's length: from its first byte up to and including the byte that
  // holds the end marker's last bit. For ZelStatusTruncated and ZelStatusBadData every byte
  // read (the stream would have gone on), for a bad header 0.
  uint64_t stream_bytes = 0;
  uint64_t output_bytes = 0;  // bytes of expanded data written
  // Memory: always true. istream: true when it stands just after the stream_bytes bytes
  // (on success: just after the stream; after a truncated stream: at its end).
  bool input_positioned = false;
  // ExpandInto: the expanded data is longer than the output span (status ZelStatusWriteFailed).
  bool output_too_small = false;

  bool ok() const { return status == ZelStatusOk; }
  const char* message() const {
    if (output_too_small) return "the output buffer is too small for the expanded data";
    return detail::StatusMessage(status);
  }
};

// The library's version, from the shared library: 1.0 for every 1.x.
inline void LibraryVersion(uint32_t& major, uint32_t& minor) { GetCompressorVersion(&major, &minor); }

// What follows catches a stream's exceptions only where the caller's code is built with them
// (detail::Guarded). It is all inline, so in a program whose parts are built both ways the
// linker would keep one copy of each function for every part, and a part with exceptions could
// run the copy that lets them through to a noexcept frame: std::terminate. The inline namespace
// gives each kind of build names of its own; the types above are the same in both.
#if defined(__cpp_exceptions)
inline namespace with_exceptions {
#else
inline namespace without_exceptions {
#endif

namespace detail {

// Runs body, turning an exception into false when the program is built with exceptions. Every
// call into the caller's objects goes through it: an exception must never cross the engine,
// which is C code to its callers (its callbacks are cdecl C functions), built with
// -fno-exceptions: nothing in it expects to be unwound through, and the unwinding would leave
// its state half-done.
template <typename Body>
bool Guarded(Body&& body) noexcept {
#if defined(__cpp_exceptions)
  try {
    body();
    return true;
  } catch (...) {
    return false;
  }
#else
  body();
  return true;
#endif
}

// Input is handed to the engine in pieces of this size: large enough that the per-piece cost
// vanishes, small enough that a failed output stops the work soon.
inline constexpr size_t PieceBytes = 64 * 1024;
// At most this much is taken from an istream's buffer at once; it stays below the size of any
// common streambuf buffer, so what is taken can always be put back.
inline constexpr size_t StreamPieceBytes = 4096;

// Where the engine's output goes. status latches the first failure; after it output is dropped.
struct Sink {
  std::vector<uint8_t>* vector = nullptr;
  std::streambuf* stream = nullptr;
  std::ostream* ostream = nullptr;
  uint64_t written_bytes = 0;
  uint32_t status = ZelStatusOk;
};

inline uint32_t WriteFailure(int error) { return error == ENOSPC ? ZelStatusDiskFull : ZelStatusWriteFailed; }

inline void ZEL_CDECL SinkWrite(void* buffer, uint32_t* count, void* user_parameter) {
  Sink& sink = *static_cast<Sink*>(user_parameter);
  const uint32_t bytes = *count;
  if (sink.status != ZelStatusOk || bytes == 0) return;
  const auto* data = static_cast<const uint8_t*>(buffer);
  if (sink.vector != nullptr) {
    if (!Guarded([&] { sink.vector->insert(sink.vector->end(), data, data + bytes); })) {
      sink.status = ZelStatusOutOfMemory;
      return;
    }
  } else {
    std::streamsize put = 0;
    errno = 0;
    const bool returned =
        Guarded([&] { put = sink.stream->sputn(reinterpret_cast<const char*>(data), std::streamsize(bytes)); });
    if (!returned || put != std::streamsize(bytes)) {
      // What the stream took of a short write is in the output all the same.
      if (returned && put > 0) sink.written_bytes += uint64_t(std::min(put, std::streamsize(bytes)));
      sink.status = WriteFailure(errno);
      Guarded([&] { sink.ostream->setstate(std::ios_base::badbit); });
      return;
    }
  }
  sink.written_bytes += bytes;
}

// Flushes a stream sink at the end, so the result says whether the bytes reached their place.
inline void FlushSink(Sink& sink) {
  if (sink.stream == nullptr || sink.status != ZelStatusOk) return;
  int synced = -1;
  errno = 0;
  if (!Guarded([&] { synced = sink.stream->pubsync(); }) || synced == -1) {
    sink.status = WriteFailure(errno);
    Guarded([&] { sink.ostream->setstate(std::ios_base::badbit); });
  }
}

inline uint32_t LibraryStatus(zel::EngineResult result) {
  return result == zel::EngineOk ? ZelStatusOk : ZelStatusEngineBase + uint32_t(result);
}

// The engine's answer to the options, for a caller that must refuse them before it touches
// anything, as the file helper must before it creates or truncates its output.
inline uint32_t OptionsStatus(const CompressOptions& options) {
  return LibraryStatus(zel::CheckCompressionParameters(uint32_t(options.mode), options.dictionary_size));
}

// The work records live on the heap (23 KB to 100 KB, too much for some threads' stacks)
// and start zero-filled, so every call compresses as on a fresh work area.
struct CompressWork {
  zel::CompressSession session;
  uint8_t piece[PieceBytes];
};
struct ExpandWork {
  zel::ExpandSession session;
  uint8_t piece[StreamPieceBytes];
};
struct EngineWork {
  alignas(zel::EngineAreaAlignment) uint8_t area[zel::EngineAreaSize];
};

template <typename Work>
std::unique_ptr<Work> NewWork() {
  return std::unique_ptr<Work>(new (std::nothrow) Work{});
}

inline uint32_t BeginCompression(CompressWork& work, Sink& sink, const CompressOptions& options) {
  return LibraryStatus(zel::BeginCompressSession(&work.session, SinkWrite, &sink, uint32_t(options.mode),
                                                 options.dictionary_size));
}

inline CompressResult CompressMemory(std::span<const uint8_t> input, Sink& sink, const CompressOptions& options) {
  CompressResult result;
  std::unique_ptr<CompressWork> work = NewWork<CompressWork>();
  if (!work) return {ZelStatusOutOfMemory};
  if ((result.status = BeginCompression(*work, sink, options)) != ZelStatusOk) return result;
  size_t done = 0;
  while (done < input.size() && sink.status == ZelStatusOk) {
    const size_t piece = std::min(PieceBytes, input.size() - done);
    zel::FeedCompressSession(&work->session, input.data() + done, piece);
    done += piece;
  }
  zel::EndCompressSession(&work->session);
  FlushSink(sink);
  return {sink.status, done, sink.written_bytes};
}

inline ExpandResult ExpandMemory(std::span<const uint8_t> input, Sink& sink) {
  ExpandResult result;
  result.input_positioned = true;
  std::unique_ptr<ExpandWork> work = NewWork<ExpandWork>();
  if (!work) {
    result.status = ZelStatusOutOfMemory;
    return result;
  }
  zel::BeginExpandSession(&work->session, SinkWrite, &sink);
  size_t done = 0;
  while (done < input.size() && sink.status == ZelStatusOk) {
    const size_t piece = std::min(PieceBytes, input.size() - done);
    size_t used_bytes = 0;
    const zel::ExpandSessionStatus state =
        zel::FeedExpandSession(&work->session, input.data() + done, piece, &used_bytes);
    done += used_bytes;
    if (state != zel::ExpandNeedsInput) break;
  }
  const zel::EngineResult engine_result = zel::FinishExpandSession(&work->session, &result.stream_bytes);
  FlushSink(sink);
  result.status = sink.status != ZelStatusOk ? sink.status : LibraryStatus(engine_result);
  result.output_bytes = sink.written_bytes;
  return result;
}

inline Sink StreamSink(std::ostream& output) {
  Sink sink;
  sink.ostream = &output;
  sink.stream = output.rdbuf();
  return sink;
}

// A stream that can be used: not failed, with a buffer.
inline bool Usable(const std::ios& stream) {
  bool usable = false;
  Guarded([&] { usable = !stream.fail() && stream.rdbuf() != nullptr; });
  return usable;
}

inline void SetState(std::ios& stream, std::ios_base::iostate state) {
  Guarded([&] { stream.setstate(state); });
}

// std::cin synchronised with C stdio (the default) reads through stdin, whose getc answers a
// failed read (a directory, a closed descriptor) with EOF, as it answers the end: only stdin's
// error flag tells them apart. A flag already set before the call is not this call's failure.
// Only the address of std::cin is compared: a call on another stream reads nothing of it.
class StdinWatch {
 public:
  explicit StdinWatch(const std::istream& input)
      : reads_stdin_(&input == &std::cin), error_before_(reads_stdin_ && std::ferror(stdin) != 0) {}
  bool Failed() const { return reads_stdin_ && !error_before_ && std::ferror(stdin) != 0; }

 private:
  bool reads_stdin_;
  bool error_before_;
};

}  // namespace detail

// ---- Memory: spans in, vectors out. The output is appended to `output` (which keeps what it
// held before); on success the appended bytes are the whole stream or the whole expanded data.
// The input must not lie in `output` itself: appending can move the vector's bytes while the
// input is still being read.

// Compresses input into one stream appended to output.
inline CompressResult Compress(std::span<const uint8_t> input, std::vector<uint8_t>& output,
                               const CompressOptions& options = {}) {
  detail::Sink sink;
  sink.vector = &output;
  return detail::CompressMemory(input, sink, options);
}
inline CompressResult Compress(std::string_view input, std::vector<uint8_t>& output,
                               const CompressOptions& options = {}) {
  return Compress(std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()), output, options);
}

// Expands the stream at the start of input, appending its bytes to output. Bytes after the
// stream are not looked at: they start at input.subspan(result.stream_bytes).
inline ExpandResult Expand(std::span<const uint8_t> input, std::vector<uint8_t>& output) {
  detail::Sink sink;
  sink.vector = &output;
  return detail::ExpandMemory(input, sink);
}
inline ExpandResult Expand(std::string_view input, std::vector<uint8_t>& output) {
  return Expand(std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()), output);
}

// Expands the stream at the start of input into output, for when the expanded size is known
// (the format does not store it; a container may): the engine decodes straight into output,
// with no piece copied, the fastest way to expand. The bytes, status and stream_bytes are
// Expand's. When the data is longer than output, the result says output_too_small, with
// ZelStatusWriteFailed, output_bytes of it in place and stream_bytes 0; output's bytes past
// output_bytes may have been overwritten in any case, and none past its end is touched. input
// and output must not overlap.
inline ExpandResult ExpandInto(std::span<const uint8_t> input, std::span<uint8_t> output) {
  ExpandResult result;
  result.input_positioned = true;
  std::unique_ptr<detail::EngineWork> work = detail::NewWork<detail::EngineWork>();
  if (!work) {
    result.status = ZelStatusOutOfMemory;
    return result;
  }
  const zel::BufferExpansion e = zel::ExpandBuffer(input.data(), input.size(), output.data(), output.size(), work->area);
  result.status = e.output_full ? ZelStatusWriteFailed : detail::LibraryStatus(e.result);
  result.stream_bytes = e.stream_bytes;
  result.output_bytes = e.output_bytes;
  result.output_too_small = e.output_full;
  return result;
}

// ---- Streams, through the push sessions: the input is read as it comes, with no size limit.
// Both functions refuse an input or output that is already in a failed state or has no
// streambuf (ZelStatusReadFailed, ZelStatusWriteFailed), flush the output at the end and set
// badbit on the stream that failed.

// Compresses everything up to the end of input into one stream written to output. At the end
// input has eofbit set.
inline CompressResult Compress(std::istream& input, std::ostream& output, const CompressOptions& options = {}) {
  if (!detail::Usable(input)) return {ZelStatusReadFailed};
  if (!detail::Usable(output)) return {ZelStatusWriteFailed};
  std::unique_ptr<detail::CompressWork> work = detail::NewWork<detail::CompressWork>();
  if (!work) return {ZelStatusOutOfMemory};
  detail::Sink sink = detail::StreamSink(output);
  CompressResult result;
  if ((result.status = detail::BeginCompression(*work, sink, options)) != ZelStatusOk) return result;

  std::streambuf& source = *input.rdbuf();
  const detail::StdinWatch stdin_watch(input);
  uint32_t read_status = ZelStatusOk;
  while (sink.status == ZelStatusOk) {
    std::streamsize got = 0;
    if (!detail::Guarded([&] { got = source.sgetn(reinterpret_cast<char*>(work->piece), detail::PieceBytes); })) {
      read_status = ZelStatusReadFailed;
      detail::SetState(input, std::ios_base::badbit);
      break;
    }
    if (got <= 0) {
      if (stdin_watch.Failed()) {
        read_status = ZelStatusReadFailed;
        detail::SetState(input, std::ios_base::badbit);
      } else {
        detail::SetState(input, std::ios_base::eofbit);
      }
      break;
    }
    zel::FeedCompressSession(&work->session, work->piece, size_t(got));
    result.input_bytes += uint64_t(got);
  }
  // A read failure leaves the stream unfinished on purpose: a complete stream of part of the
  // input would pass for the whole.
  if (read_status == ZelStatusOk) zel::EndCompressSession(&work->session);
  detail::FlushSink(sink);
  result.status = sink.status != ZelStatusOk ? sink.status : read_status;
  result.output_bytes = sink.written_bytes;
  return result;
}

// Expands the stream that input holds from its current position, writing the bytes to output,
// and leaves input just after the stream (see input_positioned). When the input ends before
// the end marker, input has eofbit set.
inline ExpandResult Expand(std::istream& input, std::ostream& output) {
  if (!detail::Usable(input)) return {ZelStatusReadFailed};
  if (!detail::Usable(output)) return {ZelStatusWriteFailed};
  std::unique_ptr<detail::ExpandWork> work = detail::NewWork<detail::ExpandWork>();
  if (!work) return {ZelStatusOutOfMemory};
  detail::Sink sink = detail::StreamSink(output);
  zel::BeginExpandSession(&work->session, detail::SinkWrite, &sink);

  using Traits = std::streambuf::traits_type;
  std::streambuf& source = *input.rdbuf();
  const detail::StdinWatch stdin_watch(input);
  char* const piece = reinterpret_cast<char*>(work->piece);
  uint32_t read_status = ZelStatusOk;
  zel::ExpandSessionStatus state = zel::ExpandNeedsInput;
  bool at_end = false;
  size_t surplus_bytes = 0;  // bytes of the last piece that lie after the stream
  std::streamsize got = 0;
  while (sink.status == ZelStatusOk) {
    // Take only what the streambuf's buffer holds (after filling it if empty), so that the
    // bytes after the stream are still in the buffer and can be put back.
    Traits::int_type next = Traits::eof();
    std::streamsize buffered = 0;
    const bool read = detail::Guarded([&] {
      next = source.sgetc();
      if (!Traits::eq_int_type(next, Traits::eof())) {
        buffered = source.in_avail();
        const std::streamsize want =
            buffered > 0 ? std::min<std::streamsize>(buffered, detail::StreamPieceBytes) : 1;
        got = source.sgetn(piece, want);
      }
    });
    if (!read) {
      read_status = ZelStatusReadFailed;
      detail::SetState(input, std::ios_base::badbit);
      break;
    }
    if (Traits::eq_int_type(next, Traits::eof()) || got <= 0) {
      if (stdin_watch.Failed()) {
        read_status = ZelStatusReadFailed;
        detail::SetState(input, std::ios_base::badbit);
        break;
      }
      at_end = true;
      detail::SetState(input, std::ios_base::eofbit);
      break;
    }
    size_t used_bytes = 0;
    state = zel::FeedExpandSession(&work->session, piece, size_t(got), &used_bytes);
    if (state != zel::ExpandNeedsInput) {
      surplus_bytes = size_t(got) - used_bytes;
      break;
    }
  }

  ExpandResult result;
  const zel::EngineResult engine_result = zel::FinishExpandSession(&work->session, &result.stream_bytes);
  detail::FlushSink(sink);
  if (sink.status != ZelStatusOk)
    result.status = sink.status;
  else if (read_status != ZelStatusOk)
    result.status = read_status;
  else
    result.status = detail::LibraryStatus(engine_result);
  result.output_bytes = sink.written_bytes;
  if (state == zel::ExpandStreamEnded) {
    // Hand back the bytes after the stream: put them back into the buffer they came from, or
    // seek back over what could not be put back.
    size_t put_back = 0;
    while (put_back < surplus_bytes) {
      Traits::int_type back = Traits::eof();
      detail::Guarded([&] { back = source.sputbackc(piece[size_t(got) - 1 - put_back]); });
      if (Traits::eq_int_type(back, Traits::eof())) break;
      ++put_back;
    }
    result.input_positioned = put_back == surplus_bytes;
    if (!result.input_positioned) {
      std::streampos position = std::streampos(std::streamoff(-1));
      detail::Guarded([&] {
        position = source.pubseekoff(-std::streamoff(surplus_bytes - put_back), std::ios_base::cur,
                                     std::ios_base::in);
      });
      result.input_positioned = position != std::streampos(std::streamoff(-1));
    }
  } else {
    result.input_positioned = at_end && state == zel::ExpandNeedsInput && sink.status == ZelStatusOk;
  }
  return result;
}

// ---- Files. The output file is created or replaced; after any failure it is removed, so no
// partial output is left behind (an output that is a device or a pipe, such as /dev/null, is
// written into and never removed; through a symbolic link the file written, and so removed,
// is the link's target, and the link stays). A bad option, and an output that is the input
// itself (ZelStatusWriteFailed), are refused before anything is touched. A file that cannot be
// opened, or is a directory, gives ZelStatusReadFailed, one that cannot be created
// ZelStatusWriteFailed.

namespace detail {

inline bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

inline bool IsDirectory(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

template <typename Result, typename Work>
Result WithFiles(const std::filesystem::path& input_path, const std::filesystem::path& output_path, Work&& work) {
  if (SameFile(input_path, output_path)) return Result{ZelStatusWriteFailed};
  // A directory opens as a file stream on POSIX and fails only at its first read, which
  // libstdc++ reports by throwing: a caller built without exceptions would end there.
  if (IsDirectory(input_path)) return Result{ZelStatusReadFailed};
  Result result;
  bool opened = Guarded([&] {
    std::ifstream input(input_path, std::ios_base::binary);
    if (!input) {
      result.status = ZelStatusReadFailed;
      return;
    }
    std::ofstream output(output_path, std::ios_base::binary | std::ios_base::trunc);
    if (!output) {
      result.status = ZelStatusWriteFailed;
      return;
    }
    result = work(input, output);
    errno = 0;
    output.close();
    if (result.status == ZelStatusOk && output.fail()) result.status = WriteFailure(errno);
    if (result.status != ZelStatusOk) {
      // A regular file holds a partial output: remove it. A device or a pipe keeps what it got.
      // Through a link the file written is its target, and the link is the caller's.
      std::error_code error;
      std::filesystem::path written_path = std::filesystem::canonical(output_path, error);
      if (error) written_path = output_path;
      if (std::filesystem::is_regular_file(written_path, error)) std::filesystem::remove(written_path, error);
    }
  });
  if (!opened) result.status = ZelStatusOutOfMemory;
  return result;
}

}  // namespace detail

// Compresses the file at input_path into a stream in the file at output_path.
inline CompressResult CompressFile(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                                   const CompressOptions& options = {}) {
  if (const uint32_t status = detail::OptionsStatus(options); status != ZelStatusOk) return {status};
  return detail::WithFiles<CompressResult>(input_path, output_path, [&](std::istream& input, std::ostream& output) {
    return Compress(input, output, options);
  });
}

// Expands the stream at the start of the file at input_path into the file at output_path.
// Bytes after the stream are ignored; result.stream_bytes tells where they start.
inline ExpandResult ExpandFile(const std::filesystem::path& input_path, const std::filesystem::path& output_path) {
  return detail::WithFiles<ExpandResult>(input_path, output_path,
                                         [&](std::istream& input, std::ostream& output) { return Expand(input, output); });
}

}  // inline namespace
}  // namespace zelcompress

#endif
