// exports.cpp: the five exported functions: argument tests in their fixed order, one engine call, one status.
#include <type_traits>

#include "compressor.h"
#include "compressor_api.h"
#include "expander.h"
#include "file_adapters.h"
#include "stream_format.h"
#include "thread_block.h"

namespace zel {
namespace {

// The public callback types are the engine's own, so a caller's callbacks go to the engine as
// they are.
static_assert(std::is_same_v<ZelReadCallback, ReadCallback>);
static_assert(std::is_same_v<ZelWriteCallback, WriteCallback>);

// The library always compresses in binary mode with the largest window; the engine takes both
// through pointers.
constexpr uint32_t LibraryMode = ModeBinary;
constexpr uint32_t LibraryDictionarySize = MaxDictionarySize;
static_assert(LibraryDictionarySize == 4096);

static_assert(ZelStatusEngineBase + EngineInvalidDictionarySize == ZelStatusInvalidDictionarySize &&
              ZelStatusEngineBase + EngineInvalidMode == ZelStatusInvalidMode &&
              ZelStatusEngineBase + EngineBadData == ZelStatusBadData &&
              ZelStatusEngineBase + EngineAborted == ZelStatusTruncated,
              "the public engine statuses are the engine results offset by ZelStatusEngineBase");

uint32_t StatusOf(EngineResult result) { return result == EngineOk ? ZelStatusOk : ZelStatusEngineBase + result; }

enum class Operation { Compress, Extract };

EngineResult RunEngine(Operation operation, ReadCallback read_callback, WriteCallback write_callback,
                       ThreadBlock* block, void* user_parameter) {
  if (operation == Operation::Compress) {
    return CompressStream(read_callback, write_callback, block->engine_area, user_parameter, &LibraryMode,
                          &LibraryDictionarySize);
  }
  return ExpandStream(read_callback, write_callback, block->engine_area, user_parameter);
}

uint32_t RunPipe(Operation operation, ReadCallback read_callback, WriteCallback write_callback,
                 void* user_parameter) {
  if (read_callback == nullptr) return ZelStatusNoCallback;
  if (write_callback == nullptr) return ZelStatusNoCallback;
  const BlockClaim claim = BeginCall();
  if (claim.status != ZelStatusOk) return claim.status;
  const EngineResult result = RunEngine(operation, read_callback, write_callback, claim.block, user_parameter);
  EndCall(claim.block);
  return StatusOf(result);
}

// The handles arrive already tested, in the order each export documents.
uint32_t RunFiles(Operation operation, ZelHandle input, ZelHandle output, uint32_t byte_count,
                  ZelProgressCallback progress) {
  if (byte_count == 0) return ZelStatusOk;
  const BlockClaim claim = BeginCall();
  if (claim.status != ZelStatusOk) return claim.status;
  ThreadBlock* block = claim.block;
  // A status latched by an earlier call is that call's; this one starts open.
  block->status = ZelStatusOk;
  block->progress_callback = progress;
  block->input_handle = input;
  block->output_handle = output;
  block->remaining_bytes = static_cast<int32_t>(byte_count);
  block->total_bytes = byte_count;
  const EngineResult result = RunEngine(operation, FileReader, FileWriter, block, nullptr);
  const uint32_t status = block->status != ZelStatusOk ? block->status : StatusOf(result);
  EndCall(block);
  return status;
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API void ZEL_CDECL GetCompressorVersion(uint32_t* major, uint32_t* minor) {
  if (major != nullptr) *major = ZelVersionMajor;
  if (minor != nullptr) *minor = ZelVersionMinor;
}

ZEL_API uint32_t ZEL_CDECL PipeCompress(ZelReadCallback read_callback, ZelWriteCallback write_callback,
                                        void* user_parameter) {
  return zel::RunPipe(zel::Operation::Compress, read_callback, write_callback, user_parameter);
}

ZEL_API uint32_t ZEL_CDECL PipeExtract(ZelReadCallback read_callback, ZelWriteCallback write_callback,
                                       void* user_parameter) {
  return zel::RunPipe(zel::Operation::Extract, read_callback, write_callback, user_parameter);
}

ZEL_API uint32_t ZEL_CDECL Compress(ZelHandle input, ZelHandle output, uint32_t byte_count,
                                    ZelProgressCallback progress) {
  // The uncompressed side first, then the compressed side, then the byte count.
  if (input == nullptr) return ZelStatusNoPlainHandle;
  if (output == nullptr) return ZelStatusNoPackedHandle;
  return zel::RunFiles(zel::Operation::Compress, input, output, byte_count, progress);
}

ZEL_API uint32_t ZEL_CDECL Extract(ZelHandle input, ZelHandle output, uint32_t byte_count,
                                   ZelProgressCallback progress) {
  if (output == nullptr) return ZelStatusNoPlainHandle;
  if (input == nullptr) return ZelStatusNoPackedHandle;
  return zel::RunFiles(zel::Operation::Extract, input, output, byte_count, progress);
}

}  // extern "C"
