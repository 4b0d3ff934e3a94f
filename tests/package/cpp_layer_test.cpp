// cpp_layer_test.cpp: the header-only C++ layer: memory, streams and files, embedded streams, failures.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <ext/stdio_filebuf.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compressor_api.h"
#include "memory_callbacks.h"
#include "process_tag.h"
#include "reference_stream.h"
#include "zelcompress.hpp"

namespace {

// While set, nothrow new on this thread fails as a full heap would: the layer's work records
// are its only nothrow allocations.
thread_local bool refuse_nothrow_new = false;
// While set, plain new on this thread throws, as it does for an output vector that cannot grow.
thread_local bool refuse_new = false;

}  // namespace

void* operator new(std::size_t bytes) {
  void* memory = refuse_new ? nullptr : std::malloc(bytes != 0 ? bytes : 1);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return refuse_nothrow_new ? nullptr : std::malloc(bytes != 0 ? bytes : 1);
}
// The replaced new takes its memory from malloc, so free is its match.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using zel_test::Bytes;
using zelcompress::CompressOptions;
using zelcompress::Mode;

// The engine's own stream for the input, on a zeroed work area: what the layer must give.
Bytes EngineStreamOf(const Bytes& input, const CompressOptions& options) {
  zel_test::MemoryPipe pipe(input);
  zel_test::TestEngineArea area;
  const uint32_t mode = uint32_t(options.mode), dictionary_size = options.dictionary_size;
  EXPECT_EQ(zel::CompressStream(zel_test::MemoryPipe::Read, zel_test::MemoryPipe::Write, area.get(), &pipe, &mode,
                                &dictionary_size),
            zel::EngineOk);
  return pipe.sink.data;
}

using zel_test::ProcessTag;

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Corpus {
  const char* name;
  Bytes data;
};

const std::vector<Corpus>& Inputs() {
  static const std::vector<Corpus> inputs = {
      {"empty", {}},
      {"one byte", zel_test::BytesOf({0x61})},
      {"text 150 KB", zel_test::TextLike(150000, 1)},
      {"random 70 KB", zel_test::RandomBytes(70000, 2)},
      {"runs 9000", Bytes(9000, 0x55)},
      {"block edge 4097", zel_test::RandomBytes(4097, 3, 4)},
      {"a tie past the end of input", zel_test::InputThatShowsTheArea()},
  };
  return inputs;
}

const CompressOptions AllOptions[] = {
    {Mode::Binary, 4096}, {Mode::Binary, 2048}, {Mode::Binary, 1024},
    {Mode::Text, 4096},   {Mode::Text, 2048},   {Mode::Text, 1024},
};

// ---- Memory and streams give the engine's exact stream, and expand back.

TEST(CppLayer, MemoryAndStreamsGiveTheEngineStreamAndExpandBack) {
  for (const Corpus& input : Inputs()) {
    for (const CompressOptions& options : AllOptions) {
      SCOPED_TRACE(std::string(input.name) + ", mode " + std::to_string(uint32_t(options.mode)) + ", dictionary " +
                   std::to_string(options.dictionary_size));
      const Bytes expected = EngineStreamOf(input.data, options);

      Bytes packed = {0xAA, 0xBB};  // output is appended to what the vector held
      zelcompress::CompressResult c = zelcompress::Compress(input.data, packed, options);
      ASSERT_TRUE(c.ok()) << c.message();
      EXPECT_EQ(c.input_bytes, input.data.size());
      EXPECT_EQ(c.output_bytes, expected.size());
      ASSERT_EQ(Bytes(packed.begin() + 2, packed.end()), expected);

      std::istringstream plain_in(AsString(input.data));
      std::ostringstream packed_out;
      c = zelcompress::Compress(plain_in, packed_out, options);
      ASSERT_TRUE(c.ok()) << c.message();
      EXPECT_EQ(AsBytes(packed_out.str()), expected);
      EXPECT_TRUE(plain_in.eof());

      Bytes copy;
      zelcompress::ExpandResult e = zelcompress::Expand(expected, copy);
      ASSERT_TRUE(e.ok()) << e.message();
      EXPECT_EQ(copy, input.data);
      EXPECT_EQ(e.stream_bytes, expected.size());
      EXPECT_EQ(e.output_bytes, input.data.size());

      std::istringstream packed_in(AsString(expected));
      std::ostringstream plain_out;
      e = zelcompress::Expand(packed_in, plain_out);
      ASSERT_TRUE(e.ok()) << e.message();
      EXPECT_EQ(AsBytes(plain_out.str()), input.data);
      EXPECT_EQ(e.stream_bytes, expected.size());
      EXPECT_TRUE(e.input_positioned);
    }
  }
}

// The header's promise: the default options give what PipeCompress gives on a thread's first call.
TEST(CppLayer, DefaultsGiveTheExportsStream) {
  for (const Corpus& input : Inputs()) {
    SCOPED_TRACE(input.name);
    zel_test::MemoryPipe pipe(input.data);
    uint32_t status = 1;
    std::thread([&] { status = PipeCompress(zel_test::MemoryPipe::Read, zel_test::MemoryPipe::Write, &pipe); }).join();
    ASSERT_EQ(status, ZelStatusOk);
    Bytes packed;
    ASSERT_TRUE(zelcompress::Compress(input.data, packed).ok());
    EXPECT_EQ(packed, pipe.sink.data);
  }
  uint32_t major = 9, minor = 9;
  zelcompress::LibraryVersion(major, minor);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 0u);
}

TEST(CppLayer, StringViewInputs) {
  Bytes packed, copy;
  ASSERT_TRUE(zelcompress::Compress(std::string_view("abcabcabcabc"), packed, {Mode::Text, 1024}).ok());
  EXPECT_EQ(packed, EngineStreamOf(AsBytes("abcabcabcabc"), {Mode::Text, 1024}));
  ASSERT_TRUE(zelcompress::Expand(std::string_view(reinterpret_cast<const char*>(packed.data()), packed.size()), copy).ok());
  EXPECT_EQ(AsString(copy), "abcabcabcabc");
}

// ---- Embedded streams: the length is reported and the input is left just after the stream.

// A streambuf over a string that hands out its bytes in pieces of piece_bytes, like a filebuf
// reading a pipe: bytes can be put back within the piece in hand, and it cannot seek.
class PieceBuf : public std::streambuf {
 public:
  PieceBuf(std::string data, size_t piece_bytes) : data_(std::move(data)), piece_bytes_(piece_bytes) {}

 protected:
  int_type underflow() override {
    if (next_ >= data_.size()) return traits_type::eof();
    const size_t bytes = std::min(piece_bytes_, data_.size() - next_);
    char* start = data_.data() + next_;
    setg(start, start, start + bytes);
    next_ += bytes;
    return traits_type::to_int_type(*start);
  }

 private:
  std::string data_;
  size_t piece_bytes_;
  size_t next_ = 0;
};

// A streambuf with no buffer at all: one byte per call, no putback, no seeking.
class UnbufferedBuf : public std::streambuf {
 public:
  explicit UnbufferedBuf(std::string data) : data_(std::move(data)) {}

 protected:
  int_type underflow() override { return next_ < data_.size() ? traits_type::to_int_type(data_[next_]) : traits_type::eof(); }
  int_type uflow() override {
    int_type c = underflow();
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++next_;
    return c;
  }

 private:
  std::string data_;
  size_t next_ = 0;
};

// A streambuf that reads straight into the caller's memory, as one over a file descriptor may:
// it says how much is left, keeps no buffer to put bytes back into, and can seek.
class DirectBuf : public std::streambuf {
 public:
  explicit DirectBuf(std::string data) : data_(std::move(data)) {}

 protected:
  std::streamsize showmanyc() override { return std::streamsize(data_.size() - next_); }
  int_type underflow() override { return next_ < data_.size() ? traits_type::to_int_type(data_[next_]) : traits_type::eof(); }
  int_type uflow() override {
    int_type c = underflow();
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++next_;
    return c;
  }
  std::streamsize xsgetn(char* out, std::streamsize count) override {
    const size_t bytes = std::min(size_t(count), data_.size() - next_);
    data_.copy(out, bytes, next_);
    next_ += bytes;
    return std::streamsize(bytes);
  }
  pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode) override {
    const off_type base = way == std::ios_base::beg ? 0 : way == std::ios_base::cur ? off_type(next_) : off_type(data_.size());
    if (base + offset < 0 || base + offset > off_type(data_.size())) return pos_type(off_type(-1));
    next_ = size_t(base + offset);
    return pos_type(off_type(next_));
  }

 private:
  std::string data_;
  size_t next_ = 0;
};

std::string ReadRest(std::istream& input) { return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()}; }

TEST(CppLayer, EmbeddedStreamsLeaveTheInputJustAfterTheStream) {
  const std::string tail = "\x01\xFF after the stream";  // starts like more stream bits would
  const std::string plain_bytes[] = {"", "x", AsString(zel_test::TextLike(20000, 7)),
                                     AsString(zel_test::RandomBytes(9000, 8))};
  const std::string trailers[] = {"", tail, std::string(10000, '\0')};
  // Piece sizes around the put-back limit and the stream's end inside and across pieces.
  const size_t piece_sizes[] = {1, 3, 1000, 4096, 8192, 65536};
  const std::string prefix = "HEAD";
  for (const std::string& plain : plain_bytes) {
    const Bytes stream = EngineStreamOf(AsBytes(plain), {});
    for (const std::string& trailer : trailers) {
      SCOPED_TRACE("plain " + std::to_string(plain.size()) + ", trailer " + std::to_string(trailer.size()));
      const std::string container = prefix + AsString(stream) + trailer;
      const Bytes after_prefix = AsBytes(container.substr(prefix.size()));

      Bytes copy;
      zelcompress::ExpandResult e = zelcompress::Expand(after_prefix, copy);
      ASSERT_TRUE(e.ok()) << e.message();
      EXPECT_EQ(e.stream_bytes, stream.size());
      EXPECT_EQ(AsString(copy), plain);

      auto check_istream = [&](std::istream& input, const char* what) {
        SCOPED_TRACE(what);
        std::string head(prefix.size(), '\0');
        input.read(head.data(), std::streamsize(head.size()));
        std::ostringstream out;
        zelcompress::ExpandResult r = zelcompress::Expand(input, out);
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r.stream_bytes, stream.size());
        EXPECT_TRUE(r.input_positioned);
        EXPECT_EQ(out.str(), plain);
        EXPECT_EQ(ReadRest(input), trailer);
      };
      std::istringstream string_input(container);
      check_istream(string_input, "istringstream");
      for (size_t piece : piece_sizes) {
        PieceBuf buffer(container, piece);
        std::istream input(&buffer);
        check_istream(input, ("pieces of " + std::to_string(piece)).c_str());
      }
      UnbufferedBuf unbuffered(container);
      std::istream unbuffered_input(&unbuffered);
      check_istream(unbuffered_input, "unbuffered");
      DirectBuf direct(container);
      std::istream direct_input(&direct);
      check_istream(direct_input, "no putback, seeks back");
    }
  }
}

// A file stream, with the stream ending in a later fill of the filebuf's buffer and two streams
// one after the other: the second is found where the first ends.
TEST(CppLayer, EmbeddedStreamsInAFile) {
  const std::string path = testing::TempDir() + "zel_cpp_layer_embedded_" + ProcessTag();
  const Bytes first_plain = zel_test::RandomBytes(30000, 11), second_plain = zel_test::TextLike(5000, 12);
  const Bytes first = EngineStreamOf(first_plain, {}), second = EngineStreamOf(second_plain, {Mode::Text, 1024});
  {
    std::ofstream file(path, std::ios::binary);
    file << "prefix" << AsString(first) << AsString(second) << "end";
  }
  std::ifstream file(path, std::ios::binary);
  file.seekg(6);
  std::ostringstream one, two;
  zelcompress::ExpandResult r1 = zelcompress::Expand(file, one);
  ASSERT_TRUE(r1.ok()) << r1.message();
  EXPECT_TRUE(r1.input_positioned);
  EXPECT_EQ(r1.stream_bytes, first.size());
  EXPECT_EQ(std::streamoff(file.tellg()), std::streamoff(6 + first.size()));
  zelcompress::ExpandResult r2 = zelcompress::Expand(file, two);
  ASSERT_TRUE(r2.ok()) << r2.message();
  EXPECT_EQ(r2.stream_bytes, second.size());
  EXPECT_EQ(AsBytes(one.str()), first_plain);
  EXPECT_EQ(AsBytes(two.str()), second_plain);
  EXPECT_EQ(ReadRest(file), "end");
  file.close();
  std::remove(path.c_str());
}

#ifndef _WIN32
// A real pipe read through a filebuf: no seeking, and the writer's pieces arrive as they come.
TEST(CppLayer, EmbeddedStreamsThroughAPipe) {
  const Bytes plain = zel_test::TextLike(200000, 13);
  const Bytes stream = EngineStreamOf(plain, {});
  const std::string trailer = "after the stream";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    const std::string data = AsString(stream) + trailer;
    for (size_t done = 0; done < data.size();) {
      const ssize_t put = write(fds[1], data.data() + done, std::min<size_t>(3001, data.size() - done));
      if (put <= 0) break;
      done += size_t(put);
    }
    close(fds[1]);
  });
  {
    __gnu_cxx::stdio_filebuf<char> buffer(fds[0], std::ios::in);
    std::istream input(&buffer);
    std::ostringstream output;
    zelcompress::ExpandResult r = zelcompress::Expand(input, output);
    EXPECT_TRUE(r.ok()) << r.message();
    EXPECT_TRUE(r.input_positioned);
    EXPECT_EQ(r.stream_bytes, stream.size());
    EXPECT_EQ(AsBytes(output.str()), plain);
    EXPECT_EQ(ReadRest(input), trailer);
  }  // closes the read end
  writer.join();
}
#endif

// ---- Bad input, bad options, failing outputs.

TEST(CppLayer, BadStreamsGiveTheirStatus) {
  const Bytes good = EngineStreamOf(zel_test::TextLike(3000, 5), {});
  struct Case {
    const char* name;
    Bytes input;
    uint32_t status;
    uint64_t stream_bytes;
  };
  const Case cases[] = {
      {"empty", {}, ZelStatusBadData, 0},
      {"three bytes", zel_test::BytesOf({0x00, 0x06, 0x01}), ZelStatusBadData, 3},
      {"empty input's stream", zel_test::BytesOf({0x00, 0x06, 0x01, 0xFF}), ZelStatusOk, 4},
      {"bad mode", zel_test::BytesOf({0x02, 0x06, 0x01, 0xFF, 0x00}), ZelStatusInvalidMode, 0},
      {"bad dictionary", zel_test::BytesOf({0x00, 0x07, 0x01, 0xFF, 0x00}), ZelStatusInvalidDictionarySize, 0},
      {"cut before the end marker", Bytes(good.begin(), good.end() - 2), ZelStatusTruncated, good.size() - 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    zelcompress::ExpandResult memory = zelcompress::Expand(c.input, out);
    EXPECT_EQ(memory.status, c.status) << memory.message();
    EXPECT_EQ(memory.stream_bytes, c.stream_bytes);
    std::istringstream input(AsString(c.input));
    std::ostringstream output;
    zelcompress::ExpandResult stream = zelcompress::Expand(input, output);
    EXPECT_EQ(stream.status, c.status);
    EXPECT_EQ(stream.stream_bytes, c.stream_bytes);
    // An input that ends before the end marker is read to its end, and says so.
    const bool ran_out = c.status == ZelStatusTruncated || c.status == ZelStatusBadData;
    EXPECT_EQ(input.eof(), ran_out);
    if (ran_out) {
      EXPECT_TRUE(stream.input_positioned);
    }
    EXPECT_EQ(AsBytes(output.str()), out);  // the same partial output both ways
    EXPECT_STREQ(stream.message(), ZelStatusMessage(c.status));
  }
}

// ExpandInto gives Expand's bytes and results, bad streams included, into a span of the right
// size; a span one byte short says so and holds a prefix.
TEST(CppLayer, ExpandIntoAKnownSize) {
  const Bytes plain = zel_test::TextLike(50000, 9);
  const Bytes good = EngineStreamOf(plain, {Mode::Text, 2048});
  const Bytes inputs[] = {good, Bytes(good.begin(), good.end() - 3), zel_test::BytesOf({0x02, 0x06, 0x01, 0xFF, 0x00}),
                          zel_test::BytesOf({0x00, 0x06, 0x01, 0xFF})};
  for (const Bytes& input : inputs) {
    Bytes want;
    const zelcompress::ExpandResult e = zelcompress::Expand(input, want);
    Bytes out(want.size());
    const zelcompress::ExpandResult into = zelcompress::ExpandInto(input, out);
    EXPECT_EQ(into.status, e.status);
    EXPECT_EQ(into.stream_bytes, e.stream_bytes);
    EXPECT_EQ(into.output_bytes, want.size());
    EXPECT_EQ(out, want);
    EXPECT_FALSE(into.output_too_small);
  }
  Bytes short_out(plain.size() - 1);
  const zelcompress::ExpandResult cut = zelcompress::ExpandInto(good, short_out);
  EXPECT_FALSE(cut.ok());
  EXPECT_TRUE(cut.output_too_small);
  EXPECT_EQ(cut.status, uint32_t{ZelStatusWriteFailed});
  EXPECT_STREQ(cut.message(), "the output buffer is too small for the expanded data");
  ASSERT_LT(cut.output_bytes, plain.size());
  EXPECT_GT(cut.output_bytes, 0u);  // what fitted is reported, for a caller who keeps it
  EXPECT_TRUE(std::equal(short_out.begin(), short_out.begin() + ptrdiff_t(cut.output_bytes), plain.begin()));
}

struct BadOptions {
  CompressOptions options;
  uint32_t status;
};
const BadOptions BadOptionCases[] = {
    {{Mode(2), 4096}, ZelStatusInvalidMode},
    {{Mode::Binary, 512}, ZelStatusInvalidDictionarySize},
    {{Mode(7), 3000}, ZelStatusInvalidDictionarySize},  // the dictionary size is tested first
};

TEST(CppLayer, BadOptionsAreRefusedBeforeAnyWork) {
  for (const BadOptions& c : BadOptionCases) {
    Bytes packed;
    zelcompress::CompressResult memory = zelcompress::Compress(AsBytes("data"), packed, c.options);
    EXPECT_EQ(memory.status, c.status);
    EXPECT_TRUE(packed.empty());
    EXPECT_NE(std::string(memory.message()).find("option"), std::string::npos) << memory.message();
    std::istringstream input("data");
    std::ostringstream output;
    EXPECT_EQ(zelcompress::Compress(input, output, c.options).status, c.status);
    EXPECT_EQ(input.tellg(), 0);
    EXPECT_TRUE(output.str().empty());
  }
}

// Accepts limit bytes, then fails every write.
class FailingBuf : public std::streambuf {
 public:
  explicit FailingBuf(size_t limit) : limit_(limit) {}
  std::string taken;

 protected:
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    const size_t bytes = std::min(size_t(count), limit_ - taken.size());
    taken.append(data, bytes);
    return std::streamsize(bytes);
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()) || taken.size() >= limit_) return traits_type::eof();
    taken.push_back(traits_type::to_char_type(c));
    return c;
  }

 private:
  size_t limit_;
};

// Throws from every read, as a streambuf over a failing device may.
class ThrowingBuf : public std::streambuf {
 protected:
  int_type underflow() override { throw std::runtime_error("device gone"); }
};

TEST(CppLayer, StreamFailuresAreStatuses) {
  const std::string plain = AsString(zel_test::RandomBytes(300000, 9));
  {
    FailingBuf buffer(3000);
    std::ostream output(&buffer);
    std::istringstream input(plain);
    zelcompress::CompressResult r = zelcompress::Compress(input, output);
    EXPECT_EQ(r.status, ZelStatusWriteFailed);
    EXPECT_TRUE(output.bad());
    // The limit falls inside a write: the bytes the stream took of it count as written.
    EXPECT_EQ(r.output_bytes, buffer.taken.size());
    EXPECT_LT(r.input_bytes, plain.size());  // it stopped reading
  }
  {
    const Bytes stream = EngineStreamOf(AsBytes(plain), {});
    FailingBuf buffer(10000);
    std::ostream output(&buffer);
    std::istringstream input(AsString(stream));
    zelcompress::ExpandResult r = zelcompress::Expand(input, output);
    EXPECT_EQ(r.status, ZelStatusWriteFailed);
    EXPECT_FALSE(r.input_positioned);
    EXPECT_EQ(r.output_bytes, buffer.taken.size());
  }
#ifndef _WIN32
  {
    std::ofstream full("/dev/full", std::ios::binary);
    ASSERT_TRUE(full.is_open());
    std::istringstream input(plain);
    EXPECT_EQ(zelcompress::Compress(input, full).status, ZelStatusDiskFull);
    // An output small enough to wait in the stream's buffer fails only when it is flushed.
    std::ofstream full_again("/dev/full", std::ios::binary);
    std::istringstream small("abc");
    EXPECT_EQ(zelcompress::Compress(small, full_again).status, ZelStatusDiskFull);
    EXPECT_TRUE(full_again.bad());
  }
#endif
  {
    std::istringstream input(plain);
    std::ostringstream output;
    output.setstate(std::ios::failbit);
    EXPECT_EQ(zelcompress::Compress(input, output).status, ZelStatusWriteFailed);
    EXPECT_EQ(input.tellg(), 0);
  }
  {
    std::ifstream missing("/nonexistent/zel");
    std::ostringstream output;
    EXPECT_EQ(zelcompress::Compress(missing, output).status, ZelStatusReadFailed);
    EXPECT_EQ(zelcompress::Expand(missing, output).status, ZelStatusReadFailed);
    EXPECT_TRUE(output.str().empty());
  }
  {
    // A read that throws: a status, never a stream that looks complete.
    ThrowingBuf buffer;
    std::istream input(&buffer);
    std::ostringstream output;
    EXPECT_EQ(zelcompress::Compress(input, output).status, ZelStatusReadFailed);
    EXPECT_TRUE(input.bad());
    EXPECT_TRUE(output.str().empty());
    std::istream input2(&buffer);
    const zelcompress::ExpandResult expanded = zelcompress::Expand(input2, output);
    EXPECT_EQ(expanded.status, ZelStatusReadFailed);
    EXPECT_FALSE(expanded.input_positioned);  // where the failed read left it is unknown
  }
  {
    // A stream whose exceptions() mask is set does not throw out of the layer.
    FailingBuf buffer(0);
    std::ostream output(&buffer);
    output.exceptions(std::ios::badbit | std::ios::failbit);
    std::istringstream input(plain);
    EXPECT_EQ(zelcompress::Compress(input, output).status, ZelStatusWriteFailed);
  }
}

#ifndef _WIN32
// std::cin synchronised with C stdio (the default) reads through stdin, whose getc answers a
// failed read with EOF, as at the end. A stdin that cannot be read (here a directory) must give
// ZelStatusReadFailed, as it does unsynchronised, where the filebuf throws: never a complete
// stream of an empty input.
TEST(CppLayer, AStdinThatCannotBeReadIsAReadFailure) {
  const struct {
    const char* name;
    bool compress;
  } cases[] = {{"Compress", true}, {"Expand", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(std::freopen(testing::TempDir().c_str(), "r", stdin), nullptr);
    std::cin.clear();
    std::ostringstream output;
    const uint32_t status = c.compress ? zelcompress::Compress(std::cin, output).status
                                       : zelcompress::Expand(std::cin, output).status;
    EXPECT_EQ(status, ZelStatusReadFailed) << ZelStatusMessage(status);
    EXPECT_TRUE(std::cin.bad());
    EXPECT_TRUE(output.str().empty());
  }
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  std::cin.clear();
  // A stdin that reads to its end is an empty input.
  std::ostringstream output;
  EXPECT_TRUE(zelcompress::Compress(std::cin, output).ok());
  std::cin.clear();
  // An error flag stdin had before the call (here from a write to it) is not this call's failure.
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  ASSERT_EQ(std::fputc('x', stdin), EOF);
  ASSERT_NE(std::ferror(stdin), 0);
  std::ostringstream flagged_output;
  EXPECT_TRUE(zelcompress::Compress(std::cin, flagged_output).ok());
  EXPECT_EQ(AsBytes(flagged_output.str()), EngineStreamOf({}, {}));
  std::clearerr(stdin);
  std::cin.clear();
}
#endif

// ---- Out of memory: a status, nothing touched, and words that fit this layer.

TEST(CppLayer, OutOfMemoryIsAStatus) {
  const Bytes plain = zel_test::TextLike(5000, 7);
  const Bytes packed = EngineStreamOf(plain, {});
  Bytes vector_out, span_out(plain.size());
  std::istringstream plain_in(AsString(plain)), packed_in(AsString(packed));
  std::ostringstream stream_out;
  refuse_nothrow_new = true;
  const zelcompress::CompressResult compressed[] = {zelcompress::Compress(plain, vector_out),
                                                    zelcompress::Compress(plain_in, stream_out)};
  const zelcompress::ExpandResult expanded[] = {zelcompress::Expand(packed, vector_out),
                                                zelcompress::ExpandInto(packed, span_out),
                                                zelcompress::Expand(packed_in, stream_out)};
  refuse_nothrow_new = false;
  for (const zelcompress::CompressResult& r : compressed) {
    EXPECT_EQ(r.status, ZelStatusOutOfMemory);
    EXPECT_EQ(std::string(r.message()).find("thread"), std::string::npos) << r.message();
  }
  for (const zelcompress::ExpandResult& r : expanded) {
    EXPECT_EQ(r.status, ZelStatusOutOfMemory);
    EXPECT_EQ(r.stream_bytes, 0u);
    EXPECT_EQ(std::string(r.message()).find("thread"), std::string::npos) << r.message();
  }
  EXPECT_TRUE(expanded[0].input_positioned);  // memory input always stands after stream_bytes
  EXPECT_TRUE(expanded[1].input_positioned);
  EXPECT_TRUE(vector_out.empty());
  EXPECT_TRUE(stream_out.str().empty());
  EXPECT_EQ(plain_in.tellg(), 0);
  EXPECT_EQ(packed_in.tellg(), 0);
}

// An output vector that cannot grow stops the work: out of memory, with nothing more read.
TEST(CppLayer, AnOutputVectorThatCannotGrowIsOutOfMemory) {
  const Bytes plain = zel_test::RandomBytes(200000, 11);  // several pieces of input
  const Bytes packed = EngineStreamOf(plain, {});
  Bytes out;
  refuse_new = true;
  const zelcompress::CompressResult c = zelcompress::Compress(plain, out);
  const zelcompress::ExpandResult e = zelcompress::Expand(packed, out);
  refuse_new = false;
  EXPECT_EQ(c.status, ZelStatusOutOfMemory);
  EXPECT_LT(c.input_bytes, plain.size());
  EXPECT_EQ(c.output_bytes, 0u);
  EXPECT_EQ(e.status, ZelStatusOutOfMemory);
  EXPECT_EQ(e.output_bytes, 0u);
  EXPECT_TRUE(out.empty());
}

// ---- Files.

class CppLayerFiles : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::path(testing::TempDir()) / ("zel_cpp_layer_" + ProcessTag());
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }
  std::filesystem::path Path(const char* name) const { return directory_ / name; }
  void Write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary) << AsString(bytes);
  }
  Bytes Read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return AsBytes(ReadRest(file));
  }
  std::filesystem::path directory_;
};

TEST_F(CppLayerFiles, RoundTripWithTrailingData) {
  const Bytes plain = zel_test::TextLike(100000, 4);
  Write(Path("plain"), plain);
  zelcompress::CompressResult c = zelcompress::CompressFile(Path("plain"), Path("packed"), {Mode::Text, 2048});
  ASSERT_TRUE(c.ok()) << c.message();
  const Bytes packed = Read(Path("packed"));
  EXPECT_EQ(packed, EngineStreamOf(plain, {Mode::Text, 2048}));
  EXPECT_EQ(c.output_bytes, packed.size());

  Bytes with_trailer = packed;
  with_trailer.insert(with_trailer.end(), {'t', 'a', 'i', 'l'});
  Write(Path("packed+tail"), with_trailer);
  zelcompress::ExpandResult e = zelcompress::ExpandFile(Path("packed+tail"), Path("copy"));
  ASSERT_TRUE(e.ok()) << e.message();
  EXPECT_EQ(e.stream_bytes, packed.size());
  EXPECT_EQ(Read(Path("copy")), plain);
}

TEST_F(CppLayerFiles, FailuresLeaveNoOutputAndTouchNoInput) {
  const Bytes plain = zel_test::RandomBytes(20000, 6);
  Write(Path("plain"), plain);
  EXPECT_EQ(zelcompress::CompressFile(Path("missing"), Path("out")).status, ZelStatusReadFailed);
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
  EXPECT_EQ(zelcompress::CompressFile(Path("plain"), Path("no-such-dir") / "out").status, ZelStatusWriteFailed);
  EXPECT_EQ(zelcompress::CompressFile(Path("plain"), Path("plain")).status, ZelStatusWriteFailed);
  EXPECT_EQ(Read(Path("plain")), plain);

  // A bad option is refused before the output is created or truncated: an existing file stays.
  for (const BadOptions& c : BadOptionCases) {
    Write(Path("existing"), AsBytes("old"));
    EXPECT_EQ(zelcompress::CompressFile(Path("plain"), Path("existing"), c.options).status, c.status);
    EXPECT_EQ(Read(Path("existing")), AsBytes("old"));
  }

  Bytes cut = EngineStreamOf(plain, {});
  cut.resize(cut.size() / 2);
  Write(Path("cut"), cut);
  Write(Path("existing"), AsBytes("old"));
  zelcompress::ExpandResult e = zelcompress::ExpandFile(Path("cut"), Path("existing"));
  EXPECT_EQ(e.status, ZelStatusTruncated);
  EXPECT_GT(e.output_bytes, 0u);
  EXPECT_FALSE(std::filesystem::exists(Path("existing")));

#ifndef _WIN32
  // Through a link the partial output lies in the link's target: that file goes, the link stays.
  Write(Path("target"), AsBytes("old"));
  std::filesystem::create_symlink("target", Path("link"));
  EXPECT_EQ(zelcompress::ExpandFile(Path("cut"), Path("link")).status, ZelStatusTruncated);
  EXPECT_FALSE(std::filesystem::exists(Path("target")));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));

  // A device output is written into and never removed.
  EXPECT_EQ(zelcompress::CompressFile(Path("plain"), "/dev/full").status, ZelStatusDiskFull);
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  EXPECT_TRUE(zelcompress::CompressFile(Path("plain"), "/dev/null").ok());
#endif
}

// ---- Threads: calls share nothing.

TEST(CppLayerThreads, CallsOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> good(8, 0);
  for (size_t t = 0; t < good.size(); ++t) {
    threads.emplace_back([t, &good] {
      const Bytes plain = zel_test::TextLike(40000 + 1000 * t, uint32_t(t));
      const CompressOptions options = AllOptions[t % 6];
      bool all = true;
      for (int round = 0; round < 3; ++round) {
        Bytes packed, copy;
        all = all && zelcompress::Compress(plain, packed, options).ok() && zelcompress::Expand(packed, copy).ok() &&
              copy == plain;
      }
      good[t] = all;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < good.size(); ++t) EXPECT_TRUE(good[t]) << "thread " << t;
}

}  // namespace
