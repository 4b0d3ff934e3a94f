// zel_cpp_example.cpp: compresses and expands a file, a buffer and an embedded stream through ZelCompress's C++ layer.
//
//   zel_cpp_example FILE
//
// 1. files:    FILE -> FILE.zel (text mode, 2048-byte dictionary) -> FILE.out, compared with FILE;
// 2. memory:   FILE's bytes -> a vector holding the stream -> a vector holding FILE's bytes again;
// 3. embedded: a container of our own, "ZELBOX" + stream + a trailer, read back from a stream:
//              the expander stops right after the compressed stream, so the trailer can be read.
// Exit status 0 when all went well.
#include <zelcompress.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ReadAll(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool Fail(const char* what, const char* message) {
  std::fprintf(stderr, "%s: %s\n", what, message);
  return false;
}

bool Files(const std::string& name) {
  const std::string packed = name + ".zel", copy = name + ".out";
  zelcompress::CompressOptions options{zelcompress::Mode::Text, 2048};
  zelcompress::CompressResult c = zelcompress::CompressFile(name, packed, options);
  if (!c.ok()) return Fail("CompressFile", c.message());
  zelcompress::ExpandResult e = zelcompress::ExpandFile(packed, copy);
  if (!e.ok()) return Fail("ExpandFile", e.message());
  if (ReadAll(copy) != ReadAll(name)) return Fail("files", "the copy differs from the original");
  std::printf("files:    %llu bytes -> %llu bytes (text, 2048) -> %llu bytes: identical\n",
              (unsigned long long)c.input_bytes, (unsigned long long)c.output_bytes,
              (unsigned long long)e.output_bytes);
  return true;
}

bool Memory(const std::vector<uint8_t>& original) {
  std::vector<uint8_t> packed, copy;
  zelcompress::CompressResult c = zelcompress::Compress(original, packed);
  if (!c.ok()) return Fail("Compress", c.message());
  zelcompress::ExpandResult e = zelcompress::Expand(packed, copy);
  if (!e.ok()) return Fail("Expand", e.message());
  if (copy != original || e.stream_bytes != packed.size()) return Fail("memory", "the round trip went wrong");
  std::printf("memory:   %zu bytes -> %zu bytes -> %zu bytes: identical\n", original.size(), packed.size(), copy.size());
  return true;
}

bool Embedded(const std::vector<uint8_t>& original) {
  // Write the container: a tag, the stream (its length is recorded nowhere), a trailer.
  const std::string tag = "ZELBOX", trailer = "TRAILER: the bytes after the stream";
  std::stringstream box;
  box << tag;
  std::istringstream plain(std::string(original.begin(), original.end()));
  zelcompress::CompressResult c = zelcompress::Compress(plain, box);
  if (!c.ok()) return Fail("Compress (streams)", c.message());
  box << trailer;

  // Read it back: the tag, the stream, and then whatever follows the stream.
  std::string read_tag(tag.size(), '\0');
  box.read(read_tag.data(), std::streamsize(read_tag.size()));
  std::ostringstream copy;
  zelcompress::ExpandResult e = zelcompress::Expand(box, copy);
  if (!e.ok()) return Fail("Expand (streams)", e.message());
  if (!e.input_positioned) return Fail("Expand (streams)", "the input could not be left after the stream");
  std::string rest{std::istreambuf_iterator<char>(box), std::istreambuf_iterator<char>()};
  const std::string expanded = copy.str();
  if (read_tag != tag || rest != trailer || e.stream_bytes != c.output_bytes ||
      expanded != std::string(original.begin(), original.end()))
    return Fail("embedded", "the container did not read back");
  std::printf("embedded: %s + %llu-byte stream + \"%s\": read back\n", tag.c_str(), (unsigned long long)e.stream_bytes,
              rest.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  uint32_t major = 0, minor = 0;
  zelcompress::LibraryVersion(major, minor);
  std::printf("ZelCompress library %u.%u\n", unsigned(major), unsigned(minor));
  // The files first: CompressFile answers a file it cannot read (missing, a directory) with a
  // status, where reading a directory through a file stream throws from libstdc++.
  if (!Files(argv[1])) return 1;
  const std::vector<uint8_t> original = ReadAll(argv[1]);
  return Memory(original) && Embedded(original) ? 0 : 1;
}
