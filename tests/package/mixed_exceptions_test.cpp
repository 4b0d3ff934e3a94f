// mixed_exceptions_test.cpp: the C++ layer in a program whose parts are built with and without
// exceptions.
//
// The layer catches a stream's exception only where it is built with exceptions. Its functions
// are inline, so unless the two builds of them differ in name, the linker keeps one copy for
// every part, here the one that catches nothing: an exception would then end the program
// instead of giving a status. Exit status 0 when every case gave its status.
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "zelcompress.hpp"

int PartRoundTrip();

namespace {

class ThrowingBuf : public std::streambuf {
 protected:
  int_type underflow() override { throw std::runtime_error("device gone"); }
  std::streamsize xsputn(const char*, std::streamsize) override { throw std::runtime_error("device gone"); }
  int_type overflow(int_type) override { throw std::runtime_error("device gone"); }
};

}  // namespace

int main() {
  // Called through pointers taken here, so the copy the linker kept is the one that runs.
  zelcompress::CompressResult (*compress)(std::istream&, std::ostream&, const zelcompress::CompressOptions&) =
      &zelcompress::Compress;
  zelcompress::ExpandResult (*expand)(std::istream&, std::ostream&) = &zelcompress::Expand;
#ifdef __linux__
  zelcompress::CompressResult (*compress_file)(const std::filesystem::path&, const std::filesystem::path&,
                                               const zelcompress::CompressOptions&) = &zelcompress::CompressFile;
#endif

  std::vector<uint8_t> stream;
  zelcompress::Compress(std::string_view("a stream to expand"), stream);
  const std::string packed(stream.begin(), stream.end());
  // A stream each, as a failed one would be refused before anything is read or written.
  ThrowingBuf throwing;
  std::istream throwing_in[] = {std::istream(&throwing), std::istream(&throwing)};
  std::ostream throwing_out[] = {std::ostream(&throwing), std::ostream(&throwing)};
  std::istringstream plain_in("data to compress"), packed_in(packed);
  std::ostringstream out;

  struct Case {
    const char* name;
    uint32_t status, expected;
  };
  const Case cases[] = {
      {"Compress, a read that throws", compress(throwing_in[0], out, {}).status, ZelStatusReadFailed},
      {"Compress, a write that throws", compress(plain_in, throwing_out[0], {}).status, ZelStatusWriteFailed},
      {"Expand, a read that throws", expand(throwing_in[1], out).status, ZelStatusReadFailed},
      {"Expand, a write that throws", expand(packed_in, throwing_out[1]).status, ZelStatusWriteFailed},
#ifdef __linux__
      // A read of this file fails (EIO), which libstdc++'s file stream reports by throwing.
      {"CompressFile, a file whose read fails", compress_file("/proc/self/mem", "/dev/null", {}).status,
       ZelStatusReadFailed},
#endif
  };
  int failures = PartRoundTrip();
  if (failures != 0) std::fprintf(stderr, "the part built without exceptions: its round trip failed\n");
  for (const Case& c : cases) {
    if (c.status != c.expected) {
      std::fprintf(stderr, "%s: %s (0x%08X)\n", c.name, ZelStatusMessage(c.status), unsigned(c.status));
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
