// expander.h: ExpandStream, which turns one compressed stream into its bytes, beside its state.
#pragma once

#include "engine_io.h"

namespace zel {

// Reads the stream through read_callback in requests of 2048 bytes and writes the output
// through write_callback in pieces of 4096 bytes and one final piece (also of 0 bytes).
EngineResult ExpandStream(ReadCallback read_callback, WriteCallback write_callback, void* engine_area,
                          void* user_parameter);

}  // namespace zel
