// compressor.h: CompressStream, which writes the stream of everything a ReadCallback delivers, beside its state.
#pragma once

#include <cstdint>

#include "engine_io.h"

namespace zel {

// Compresses all input that read_callback delivers (requests of at most 4096 bytes, placed
// straight into the window) into one stream, handed to write_callback in pieces of 2048 bytes
// and one final piece of 0 to 2048 bytes. *mode is 0 or 1, *dictionary_size 1024, 2048 or 4096;
// a wrong value returns EngineInvalidDictionarySize (tested first) or EngineInvalidMode before
// any callback call.
EngineResult CompressStream(ReadCallback read_callback, WriteCallback write_callback, void* engine_area,
                            void* user_parameter, const uint32_t* mode, const uint32_t* dictionary_size);

}  // namespace zel
