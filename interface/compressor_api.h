/* compressor_api.h: the ZelCompress library's public contract: five exports, callback types, status codes.
 *
 * ZelCompress compresses and expands byte streams in one fixed format (LZ77 over a window of
 * 1, 2 or 4 KB, fixed prefix codes). The library always compresses in binary mode with a 4096-byte
 * dictionary, and expands every stream of the format. Its output is fixed to the bit: the same
 * input gives the same bytes.
 *
 * Threads: every thread has its own working block of about 37 KB; calls on different threads
 * share nothing, take no lock and may run at once. A thread gets its block when it starts (on
 * Windows, for threads started after the library was loaded) or at its first call of a working
 * export, and loses it when it ends; an unload of the library (dlclose, FreeLibrary) frees only
 * the unloading thread's block, and every other thread that has one keeps it unfreed. All
 * callbacks run on the calling thread, synchronously, before the export returns. One call per
 * thread at a time: a callback that calls one of the four working exports on its own thread
 * gets ZelStatusBusy and the running call goes on untouched. Every callback must return to the
 * library: a call left by longjmp or by an exception thrown through it stays running as far as
 * the library can tell, so every later working call on that thread gets ZelStatusBusy. The
 * 32-bit DLL carries no unwind tables that a table-driven unwinder finds (the one mingw-w64's
 * g++ uses): there an exception thrown in a callback cannot leave through the library at all
 * and ends the program (std::terminate). The library creates no threads and allocates nothing
 * but the blocks.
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

/* C89 has no inline; every C compiler still takes __inline. */
#ifndef ZEL_INLINE
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define ZEL_INLINE inline
#else
#define ZEL_INLINE __inline
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library version that GetCompressorVersion reports (CMake reads it from this line). */
enum { ZelVersionMajor = 1, ZelVersionMinor = 0 };

/* An open OS file handle, for Compress and Extract. On Windows it is the file's HANDLE, opened
 * for synchronous I/O (no FILE_FLAG_OVERLAPPED). Elsewhere turn a file descriptor into one with
 * ZelHandleFromFd and back with ZelFdFromHandle: the null handle is refused, so descriptor 0
 * (standard input) must not be passed as a bare 0, and the -1 of a failed open() becomes the
 * null handle and is refused as such. The library neither opens, seeks nor closes
 * a handle; it reads and writes from the current position on. */
typedef void* ZelHandle;

#if !defined(_WIN32)
static ZEL_INLINE ZelHandle ZelHandleFromFd(int fd) { return (ZelHandle)(intptr_t)(fd + 1); }
static ZEL_INLINE int ZelFdFromHandle(ZelHandle handle) { return (int)((intptr_t)handle - 1); }
#endif

/* Input for PipeCompress and PipeExtract. Place at most *requested_bytes bytes at the start of
 * buffer and return how many were placed; 0 means there is no more input (the library asks no
 * further). Fewer bytes than asked are fine, as a pipe or socket gives them. The library sets
 * *requested_bytes before every call and ignores what the callback leaves there; a result
 * above the request counts as the request. user_parameter is the value given to the export. */
typedef uint32_t(ZEL_CDECL* ZelReadCallback)(void* buffer, uint32_t* requested_bytes, void* user_parameter);

/* Output for PipeCompress and PipeExtract. Take the first *count bytes of buffer; the buffer is
 * the library's and is reused after the call returns. Read the bytes but do not change them,
 * not even to transform them in place: PipeExtract hands out its window, whose bytes later
 * matches copy again, so a changed byte corrupts the rest of the output without any error.
 * The last call of a run may have a count of 0. There is no way to refuse: a callback that
 * cannot store the bytes records that itself (and can make its ReadCallback return 0 so that
 * the work ends soon). */
typedef void(ZEL_CDECL* ZelWriteCallback)(void* buffer, uint32_t* count, void* user_parameter);

/* Progress and cancellation for Compress and Extract, called on the calling thread before every
 * read of the input handle with the bytes read so far in the call, the constant 0 and the call's
 * byte_count. So the first report is (0, 0, byte_count); the call that finds the byte budget
 * spent reports (byte_count, 0, byte_count); when the file ends first, the report before the
 * read that finds its end is the file's length. Compress reads until then; Extract stops reading
 * once it has the stream's end marker, so its last report can be lower than the bytes it read
 * (it is the count before its last read, for instance when more data follows the stream).
 * Return nonzero to go on, 0 to cancel: nothing more is then read or written and
 * the export returns ZelStatusCancelled (also when all input had been read already). */
typedef uint32_t(ZEL_CDECL* ZelProgressCallback)(uint32_t bytes_read, uint32_t reserved, uint32_t total_bytes);

/* Library status codes, returned by the four working exports. The values never change. */
#define ZelStatusOk 0x00000000u              /* success; also the answer to a byte count of 0 */
#define ZelStatusNoPlainHandle 0xEFE30001u   /* null handle on the uncompressed side: Compress's input, Extract's output */
#define ZelStatusNoPackedHandle 0xEFE30002u  /* null handle on the compressed side: Compress's output, Extract's input */
#define ZelStatusNoCallback 0xEFE30003u      /* null ReadCallback or WriteCallback */
#define ZelStatusReadFailed 0xEFE30004u      /* an OS read on the input handle failed */
#define ZelStatusWriteFailed 0xEFE30005u     /* an OS write failed (not for a full disk), or took no bytes */
#define ZelStatusCancelled 0xEFE30006u       /* the ProgressCallback returned 0 */
#define ZelStatusDiskFull 0xEFE30007u        /* an OS write failed because the disk is full (ERROR_DISK_FULL, ENOSPC) */
#define ZelStatusOutOfMemory 0xEFE30008u     /* the calling thread's working block could not be allocated */
#define ZelStatusBusy 0xEFE30009u            /* called from a callback of a call running on the same thread */
#define ZelStatusEngineBase 0xEFE3000Au      /* never returned itself; plus a nonzero engine result: */
#define ZelStatusInvalidDictionarySize 0xEFE3000Bu /* not a stream: header byte 1 is not 4, 5 or 6 */
#define ZelStatusInvalidMode 0xEFE3000Cu     /* not a stream: header byte 0 is neither 0 nor 1 */
#define ZelStatusBadData 0xEFE3000Du         /* not a stream: 4 bytes or fewer, and not an empty input's stream (header, 01 FF) */
#define ZelStatusTruncated 0xEFE3000Eu       /* the stream's input ended before its end marker */

/* Writes the version, 1 through major and 0 through minor. Either pointer may be null; it is
 * then skipped. Works on any thread at any time, also inside a callback. */
ZEL_API void ZEL_CDECL GetCompressorVersion(uint32_t* major, uint32_t* minor);

/* Compresses everything read_callback delivers, until it returns 0, into one stream handed to
 * write_callback in pieces of 2048 bytes and one final piece of 0 to 2048 bytes; the empty
 * input gives the 4-byte stream 00 06 01 FF. Reads ask for at most 4096 bytes. user_parameter
 * reaches every callback call unchanged; the library gives it no meaning (null is fine).
 * Tests, in order: read_callback null -> ZelStatusNoCallback; write_callback null ->
 * ZelStatusNoCallback (no callback is called). Then ZelStatusOutOfMemory or ZelStatusBusy
 * before any callback call, else ZelStatusOk.
 * The output is fixed for a given input, with one exception: the thread's working block keeps
 * what the previous call left, which can decide between two equally long matches at the end of
 * the input, so two compressions of the same input on one thread may differ in their bytes.
 * Both expand to the input. */
ZEL_API uint32_t ZEL_CDECL PipeCompress(ZelReadCallback read_callback, ZelWriteCallback write_callback,
                                        void* user_parameter);

/* Expands one stream read through read_callback (requests of up to 2048 bytes; bytes after the
 * end marker are ignored) and hands the bytes to write_callback in pieces of 4096 and one final
 * piece, also of 0 bytes. Tests, in order: read_callback null, then write_callback null ->
 * ZelStatusNoCallback; then ZelStatusOutOfMemory or ZelStatusBusy. A bad stream gives
 * ZelStatusInvalidDictionarySize, ZelStatusInvalidMode, ZelStatusBadData or ZelStatusTruncated;
 * what was written before the fault was found stays written (no data is taken back). */
ZEL_API uint32_t ZEL_CDECL PipeExtract(ZelReadCallback read_callback, ZelWriteCallback write_callback,
                                       void* user_parameter);

/* Compresses at most byte_count bytes from the input handle (reading stops earlier at the end of
 * the file) into a stream written to the output handle, both from their current positions; the
 * input position ends just after the last byte read. progress may be null.
 * Tests, in order, before anything is read or written: input null -> ZelStatusNoPlainHandle;
 * output null -> ZelStatusNoPackedHandle; byte_count 0 -> ZelStatusOk (nothing read or
 * written, progress not called); then ZelStatusOutOfMemory or ZelStatusBusy.
 * During the work: ZelStatusReadFailed, ZelStatusWriteFailed, ZelStatusDiskFull or
 * ZelStatusCancelled. After such a failure nothing more is read or written and the stream is
 * left unfinished; what was written stays (the output is neither truncated nor rewound).
 * Each read is one OS read straight into the library's buffer; writes are of 2048 bytes, then
 * a final one of 0 to 2048 bytes, which reaches the OS even when it is of 0 bytes. A short OS
 * write is followed by writes of the rest. */
ZEL_API uint32_t ZEL_CDECL Compress(ZelHandle input, ZelHandle output, uint32_t byte_count,
                                    ZelProgressCallback progress);

/* Expands the stream read from the input handle (at most byte_count bytes of it) into the output
 * handle. Tests, in order: output null -> ZelStatusNoPlainHandle; input null ->
 * ZelStatusNoPackedHandle; byte_count 0 -> ZelStatusOk; then ZelStatusOutOfMemory or
 * ZelStatusBusy. During the work: the statuses of Compress, or for a bad stream
 * ZelStatusInvalidDictionarySize, ZelStatusInvalidMode, ZelStatusBadData or ZelStatusTruncated
 * (a byte_count that cuts the stream short gives ZelStatusTruncated, or ZelStatusBadData when it
 * is 1 to 4). A failure of the handles or a cancellation is reported in place of what the
 * stream would have given. Input is read in pieces of 2048 bytes, so up to 2048 bytes past the
 * stream's end may be consumed from the handle: the rest of the piece holding the end marker,
 * or a whole further piece when the stream ends on a piece's last byte (limit byte_count to
 * the stream's size to prevent it). Output goes out in pieces of 4096 bytes and a final piece, also of 0 bytes. */
ZEL_API uint32_t ZEL_CDECL Extract(ZelHandle input, ZelHandle output, uint32_t byte_count,
                                   ZelProgressCallback progress);

/* A plain-words description of a status, for messages: never null, never freed. */
static ZEL_INLINE const char* ZelStatusMessage(uint32_t status) {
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
