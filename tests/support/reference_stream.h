// reference_stream.h: the stream the engine writes for an input from a zero-filled area.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace zel_test
