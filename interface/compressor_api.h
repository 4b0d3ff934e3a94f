/* compressor_api.h: the ZelCompress library's public contract: five exports, callback types, status codes.
 *
 * ZelCompress compresses and expands byte streams in one fixed format (LZ77 over a window of
 * 1, 2 or 4 KB, fixed prefix codes). The library always compresses in binary mode with a 4096-byte
 * dictionary, and expands every stream of the format. Its output is fixed to the bit: the same
 * input gives the same bytes.
 *
 * Threads: every thread has its own working block; calls on different threads share nothing and
 * may run at once. All callbacks run on the calling thread, synchronously, before the export
 * returns. One call per thread at a time: a callback that calls one of the four working exports
 * on its own thread gets ZelStatusBusy and the running call goes on untouched.
 *
 * Usable from C and C++. On 32-bit Windows every function and callback is cdecl.
 */
#ifndef ZELCOMPRESS_COMPRESSOR_API_H
#define ZELCOMPRESS_COMPRESSOR_API_H

#include <stdint.h>

#ifndef ZEL_CDECL
#if defined(_WIN32) && !defined(_WIN64)
#define ZEL_CDECL __cdecl
#else
#define ZEL_CDECL
#endif
#endif

#ifndef ZEL_API
#if defined(_WIN32)
#define ZEL_API
#else
#define ZEL_API __attribute__((visibility("default")))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library version that GetCompressorVersion reports. */
enum { ZelVersionMajor = 1, ZelVersionMinor = 0 };

/* An open OS file handle. On Windows it is the HANDLE of the file; elsewhere turn a file
 * descriptor into one with ZelHandleFromFd (a null handle is refused, so descriptor 0, standard
 * input, cannot be passed as a bare 0). */
typedef void* ZelHandle;

#if !defined(_WIN32)
static inline ZelHandle ZelHandleFromFd(int fd) { return (ZelHandle)(intptr_t)(fd + 1); }
static inline int ZelFdFromHandle(ZelHandle handle) { return (int)((intptr_t)handle - 1); }
#endif

/* Places at most *requested_bytes bytes at the start of buffer and returns how many it placed;
 * 0 means no more input. The library sets *requested_bytes before every call and ignores what
 * the callback leaves there; a result above the request counts as the request. */
typedef uint32_t(ZEL_CDECL* ZelReadCallback)(void* buffer, uint32_t* requested_bytes, void* user_parameter);

/* Takes the first *count bytes of buffer (the count may be 0 for the last call of a run). */
typedef void(ZEL_CDECL* ZelWriteCallback)(void* buffer, uint32_t* count, void* user_parameter);

/* Called before every read of Compress and Extract with the bytes read so far in the call, the
 * constant 0 and the call's byte count. Return nonzero to go on, 0 to cancel. */
typedef uint32_t(ZEL_CDECL* ZelProgressCallback)(uint32_t bytes_read, uint32_t reserved, uint32_t total_bytes);

/* Library status codes. The values never change. */
#define ZelStatusOk 0x00000000u              /* success; also the answer to a byte count of 0 */
#define ZelStatusNoPlainHandle 0xEFE30001u   /* null handle on the uncompressed side */
#define ZelStatusNoPackedHandle 0xEFE30002u  /* null handle on the compressed side */
#define ZelStatusNoCallback 0xEFE30003u      /* null ReadCallback or WriteCallback */
#define ZelStatusReadFailed 0xEFE30004u      /* an OS read on the input handle failed */
#define ZelStatusWriteFailed 0xEFE30005u     /* an OS write failed (not disk full), or made no progress */
#define ZelStatusCancelled 0xEFE30006u       /* the ProgressCallback returned 0 */
#define ZelStatusDiskFull 0xEFE30007u        /* an OS write failed with ERROR_DISK_FULL (112) */
#define ZelStatusOutOfMemory 0xEFE30008u     /* the calling thread's working block could not be allocated */
#define ZelStatusBusy 0xEFE30009u            /* called from a callback of a running call on the same thread */
#define ZelStatusEngineBase 0xEFE3000Au      /* plus a nonzero engine result: */
#define ZelStatusInvalidDictionarySize 0xEFE3000Bu /* stream header byte 1 is not 4, 5 or 6 */
#define ZelStatusInvalidMode 0xEFE3000Cu     /* stream header byte 0 is neither 0 nor 1 */
#define ZelStatusBadData 0xEFE3000Du         /* too short to be a stream (4 bytes or fewer, not the empty stream) */
#define ZelStatusTruncated 0xEFE3000Eu       /* the input ended before the end marker */

/* Writes 1 through major and 0 through minor. A null pointer is skipped. Any thread. */
ZEL_API void ZEL_CDECL GetCompressorVersion(uint32_t* major, uint32_t* minor);

/* Compresses everything read_callback delivers and hands the stream to write_callback in pieces
 * of 2048 bytes and one final piece of 0 to 2048 bytes. user_parameter reaches every callback
 * call unchanged. Returns ZelStatusOk, ZelStatusNoCallback (either callback null; no callback is
 * called), ZelStatusOutOfMemory or ZelStatusBusy. */
ZEL_API uint32_t ZEL_CDECL PipeCompress(ZelReadCallback read_callback, ZelWriteCallback write_callback,
                                        void* user_parameter);

/* Expands one stream read through read_callback (requests of 2048 bytes) and hands the bytes to
 * write_callback in pieces of 4096 and one final piece (also of 0 bytes). Returns ZelStatusOk,
 * ZelStatusNoCallback, ZelStatusOutOfMemory, ZelStatusBusy, or ZelStatusEngineBase plus the
 * engine result for a bad stream (ZelStatusInvalidDictionarySize, ZelStatusInvalidMode,
 * ZelStatusBadData, ZelStatusTruncated). What was written before a failure stays written. */
ZEL_API uint32_t ZEL_CDECL PipeExtract(ZelReadCallback read_callback, ZelWriteCallback write_callback,
                                       void* user_parameter);

/* Compresses at most byte_count bytes from input (reading stops earlier at the end of the file)
 * into output, from the handles' current positions; neither is rewound. progress may be null.
 * Tests, in order: input null -> ZelStatusNoPlainHandle; output null -> ZelStatusNoPackedHandle;
 * byte_count 0 -> ZelStatusOk with nothing read or written. Then ZelStatusReadFailed,
 * ZelStatusWriteFailed, ZelStatusDiskFull, ZelStatusCancelled, ZelStatusOutOfMemory or
 * ZelStatusBusy; after a failure nothing more is read or written, and what was written stays. */
ZEL_API uint32_t ZEL_CDECL Compress(ZelHandle input, ZelHandle output, uint32_t byte_count,
                                    ZelProgressCallback progress);

/* Expands the stream read from input (at most byte_count bytes) into output. Tests, in order:
 * output null -> ZelStatusNoPlainHandle; input null -> ZelStatusNoPackedHandle; byte_count 0 ->
 * ZelStatusOk. Then the statuses of Compress, or ZelStatusEngineBase plus the engine result for a
 * bad stream. Input is read in pieces of 2048 bytes, so up to 2047 bytes past the stream's end
 * may be consumed from the handle. */
ZEL_API uint32_t ZEL_CDECL Extract(ZelHandle input, ZelHandle output, uint32_t byte_count,
                                   ZelProgressCallback progress);

/* A plain-words description of a status, for messages: never null, never freed. */
static inline const char* ZelStatusMessage(uint32_t status) {
  switch (status) {
    case ZelStatusOk: return "success";
    case ZelStatusNoPlainHandle: return "no handle given for the uncompressed data";
    case ZelStatusNoPackedHandle: return "no handle given for the compressed data";
    case ZelStatusNoCallback: return "no read or write callback given";
    case ZelStatusReadFailed: return "reading the input failed";
    case ZelStatusWriteFailed: return "writing the output failed";
    case ZelStatusCancelled: return "cancelled";
    case ZelStatusDiskFull: return "the disk is full";
    case ZelStatusOutOfMemory: return "out of memory for the thread's working block";
    case ZelStatusBusy: return "a call is already running on this thread";
    case ZelStatusInvalidDictionarySize: return "not a compressed stream: bad dictionary size in the header";
    case ZelStatusInvalidMode: return "not a compressed stream: bad mode in the header";
    case ZelStatusBadData: return "not a compressed stream: too short";
    case ZelStatusTruncated: return "stream is truncated: the input ended before the end marker";
    default: return "unknown status";
  }
}

#ifdef __cplusplus
}
#endif

#endif
