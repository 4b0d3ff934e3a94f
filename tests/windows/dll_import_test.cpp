// dll_import_test.cpp: a program linked with ZelCompress.dll's import library calls the exports directly.
#include <cstdio>
#include <cstring>

#include "compressor_api.h"

namespace {

struct Buffer {
  unsigned char bytes[8192];
  // WriteTo grows size and ReadFrom advances read_position, so a buffer one call has filled can be
  // the next call's source without a reset.
  uint32_t size;
  uint32_t read_position;
};

// Both callbacks get the one user parameter: the pair of buffers.
struct Pipe {
  Buffer* source;
  Buffer* sink;
};

uint32_t __cdecl ReadFrom(void* buffer, uint32_t* requested_bytes, void* user) {
  Buffer* source = static_cast<Pipe*>(user)->source;
  uint32_t n = source->size - source->read_position;
  // With 50 bytes left and 4096 requested, n stays 50; once the source is spent it is 0, which
  // reports the end of input.
  if (n > *requested_bytes) n = *requested_bytes;
  std::memcpy(buffer, source->bytes + source->read_position, n);
  source->read_position += n;
  return n;
}

void __cdecl WriteTo(void* buffer, uint32_t* count, void* user) {
  Buffer* sink = static_cast<Pipe*>(user)->sink;
  // Successive writes join end to end, so their total must stay within the 8192 bytes.
  std::memcpy(sink->bytes + sink->size, buffer, *count);
  sink->size += *count;
}

}  // namespace

int main() {
  // The expected minor is 0, so starting at 9 exposes a call that stores nothing.
  uint32_t major = 0, minor = 9;
  GetCompressorVersion(&major, &minor);
  // Static storage starts every size and position at zero, which both callbacks rely on.
  static Buffer plain, packed, unpacked;
  const char text[] = "an import library links the five exports by name; this text repeats, this text repeats.";
  plain.size = sizeof(text);
  std::memcpy(plain.bytes, text, sizeof(text));
  Pipe packing{&plain, &packed}, unpacking{&packed, &unpacked};
  const uint32_t compressed = PipeCompress(ReadFrom, WriteTo, &packing);
  // Must follow PipeCompress, whose writes set packed.size.
  const uint32_t expanded = PipeExtract(ReadFrom, WriteTo, &unpacking);
  const bool ok = major == 1 && minor == 0 && compressed == ZelStatusOk && expanded == ZelStatusOk &&
                  unpacked.size == plain.size && std::memcmp(unpacked.bytes, plain.bytes, plain.size) == 0;
  std::printf("version %u.%u, PipeCompress %08X, PipeExtract %08X, %u -> %u -> %u bytes: %s\n", unsigned(major),
              unsigned(minor), unsigned(compressed), unsigned(expanded), unsigned(plain.size), unsigned(packed.size),
              unsigned(unpacked.size), ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
