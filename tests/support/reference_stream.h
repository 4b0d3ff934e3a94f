// reference_stream.h: the stream the engine writes for an input from a zero-filled area, and an input that shows it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "compressor.h"
#include "memory_callbacks.h"
#include "stream_format.h"

namespace zel_test {

// What the library's first compression on a thread with a fresh block must give: binary mode,
// 4096-byte dictionary, an area that starts all zero.
inline Bytes ReferenceStream(const Bytes& input) {
  TestEngineArea area(0);
  MemoryPipe pipe(input);
  const uint32_t mode = zel::ModeBinary, dictionary_size = zel::MaxDictionarySize;
  EXPECT_EQ(zel::CompressStream(MemoryPipe::Read, MemoryPipe::Write, area.get(), &pipe, &mode, &dictionary_size),
            zel::EngineOk);
  return pipe.sink.data;
}

// An input whose stream shows what the area held past its end: the same 20 bytes after 00 bytes
// far back, after C2 bytes nearer, and at the very end. Both earlier places match all 20 bytes;
// the byte after the end of input, which only the area supplies, decides between them: 00 gives
// the far one, any other byte but C2 the near one. So a block that was not zero-filled shows in
// the stream, where inputs whose matches never reach their end give the same bytes either way.
inline Bytes InputThatShowsTheArea() {
  const std::string s = "KLMNOPQRSTUVWXYZ0123";
  Bytes input;
  auto put = [&](const std::string& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); };
  put(s + std::string(8, '\x00') + "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F");
  put(s + std::string(8, '\xC2') + "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F");
  put(s);
  return input;
}

}  // namespace zel_test
