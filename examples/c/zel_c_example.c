/* zel_c_example.c: compresses and extracts a file through ZelCompress's five exports.
 *
 *   zel_c_example FILE
 *
 * writes FILE.zel with Compress (file handle to file handle), expands it to FILE.out with
 * Extract, checks that FILE.out equals FILE, and does the same round trip in memory through
 * PipeCompress and PipeExtract with callbacks of its own. Exit status 0 when all went well.
 */
#include <compressor_api.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

/* ---- Files through Compress and Extract: the library reads and writes the OS handles. */

#ifdef _WIN32
static ZelHandle OpenHandle(const char* name, int for_writing) {
  HANDLE handle = for_writing ? CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL)
                              : CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  return handle == INVALID_HANDLE_VALUE ? NULL : handle;
}
static void CloseHandleOf(ZelHandle handle) { CloseHandle(handle); }
#else
/* A descriptor is not a handle: descriptor 0 would be the null handle, so convert it. */
static ZelHandle OpenHandle(const char* name, int for_writing) {
  int fd = for_writing ? open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644) : open(name, O_RDONLY);
  return fd < 0 ? NULL : ZelHandleFromFd(fd);
}
static void CloseHandleOf(ZelHandle handle) { close(ZelFdFromHandle(handle)); }
#endif

/* Called before every read of the input; returning 0 would cancel the work. */
static uint32_t ZEL_CDECL CountReads(uint32_t bytes_read, uint32_t reserved, uint32_t total_bytes) {
  (void)bytes_read;
  (void)reserved;
  (void)total_bytes;
  return 1;
}

typedef uint32_t(ZEL_CDECL* FileOperation)(ZelHandle, ZelHandle, uint32_t, ZelProgressCallback);

static int RunOnFiles(FileOperation operation, const char* what, const char* input_name, const char* output_name) {
  ZelHandle input = OpenHandle(input_name, 0);
  ZelHandle output = input != NULL ? OpenHandle(output_name, 1) : NULL;
  if (input == NULL || output == NULL) {
    fprintf(stderr, "%s: cannot open %s\n", what, input == NULL ? input_name : output_name);
    if (input != NULL) CloseHandleOf(input);
    return 0;
  }
  /* The byte count is the most input to read; reading also stops at the end of the file, so
   * the largest count reads the whole file if it holds at most UINT32_MAX bytes, 4 GiB less one
   * (a file of 4 GiB or more loses its end: such files need the Pipe exports). */
  uint32_t status = operation(input, output, UINT32_MAX, CountReads);
  CloseHandleOf(input);
  CloseHandleOf(output);
  if (status != ZelStatusOk) {
    fprintf(stderr, "%s %s: %s (0x%08X)\n", what, input_name, ZelStatusMessage(status), (unsigned)status);
    return 0;
  }
  return 1;
}

/* ---- Memory through PipeCompress and PipeExtract: the library pulls input and pushes output
 * through callbacks; both get the one user parameter, here a pair of buffers. */

struct Buffer {
  unsigned char* data;
  size_t size;
  size_t capacity;
  int failed;
};

struct Transfer {
  const struct Buffer* source;
  size_t read_position;
  struct Buffer* sink;
};

static uint32_t ZEL_CDECL ReadFromSource(void* destination, uint32_t* requested_bytes, void* user_parameter) {
  struct Transfer* transfer = (struct Transfer*)user_parameter;
  size_t left = transfer->source->size - transfer->read_position;
  size_t bytes = left < *requested_bytes ? left : *requested_bytes;
  if (bytes > 0) memcpy(destination, transfer->source->data + transfer->read_position, bytes);
  transfer->read_position += bytes;
  return (uint32_t)bytes; /* 0: no more input */
}

static void Append(struct Buffer* sink, const void* bytes, size_t count) {
  if (sink->failed || count == 0) return;
  if (sink->size + count > sink->capacity) {
    size_t capacity = (sink->size + count) * 2;
    unsigned char* grown = (unsigned char*)realloc(sink->data, capacity);
    if (grown == NULL) {
      sink->failed = 1;
      return;
    }
    sink->data = grown;
    sink->capacity = capacity;
  }
  memcpy(sink->data + sink->size, bytes, count);
  sink->size += count;
}

/* A WriteCallback cannot refuse bytes: a sink that runs out of memory remembers it, and the
 * caller reports it after the call. */
static void ZEL_CDECL WriteToSink(void* bytes, uint32_t* count, void* user_parameter) {
  Append(((struct Transfer*)user_parameter)->sink, bytes, *count);
}

typedef uint32_t(ZEL_CDECL* PipeOperation)(ZelReadCallback, ZelWriteCallback, void*);

static int RunInMemory(PipeOperation operation, const char* what, const struct Buffer* input, struct Buffer* output) {
  struct Transfer transfer = {input, 0, output};
  uint32_t status = operation(ReadFromSource, WriteToSink, &transfer);
  if (status == ZelStatusOk && output->failed) status = ZelStatusOutOfMemory;
  if (status != ZelStatusOk) {
    fprintf(stderr, "%s: %s (0x%08X)\n", what, ZelStatusMessage(status), (unsigned)status);
    return 0;
  }
  return 1;
}

static int ReadWholeFile(const char* name, struct Buffer* buffer) {
  FILE* file = fopen(name, "rb");
  unsigned char piece[65536];
  size_t got;
  if (file == NULL) return 0;
  while ((got = fread(piece, 1, sizeof piece, file)) > 0) Append(buffer, piece, got);
  fclose(file);
  return !buffer->failed;
}

static int SameBytes(const struct Buffer* a, const struct Buffer* b) {
  return a->size == b->size && (a->size == 0 || memcmp(a->data, b->data, a->size) == 0);
}

int main(int argc, char** argv) {
  uint32_t major = 0, minor = 0;
  struct Buffer original = {0}, packed = {0}, copy = {0}, from_file = {0};
  char packed_name[4096], copy_name[4096];
  int ok = 1;

  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  GetCompressorVersion(&major, &minor);
  printf("ZelCompress library %u.%u\n", (unsigned)major, (unsigned)minor);
  snprintf(packed_name, sizeof packed_name, "%s.zel", argv[1]);
  snprintf(copy_name, sizeof copy_name, "%s.out", argv[1]);

  /* Files: FILE -> FILE.zel -> FILE.out. */
  ok = RunOnFiles(Compress, "Compress", argv[1], packed_name) && RunOnFiles(Extract, "Extract", packed_name, copy_name);
  if (ok && (!ReadWholeFile(argv[1], &original) || !ReadWholeFile(copy_name, &from_file))) ok = 0;
  if (ok && !SameBytes(&original, &from_file)) {
    fprintf(stderr, "%s differs from %s\n", copy_name, argv[1]);
    ok = 0;
  }
  if (ok) printf("files:  %s: %zu bytes -> %s -> %s: identical\n", argv[1], original.size, packed_name, copy_name);

  /* Memory: the same bytes through the callbacks. */
  if (ok) ok = RunInMemory(PipeCompress, "PipeCompress", &original, &packed) &&
               RunInMemory(PipeExtract, "PipeExtract", &packed, &copy);
  if (ok && !SameBytes(&copy, &original)) {
    fprintf(stderr, "the round trip in memory went wrong\n");
    ok = 0;
  }
  if (ok) printf("memory: %zu bytes -> %zu bytes (%.1f%%) -> %zu bytes: identical\n", original.size, packed.size,
                 original.size ? 100.0 * (double)packed.size / (double)original.size : 0.0, copy.size);
  free(original.data);
  free(packed.data);
  free(copy.data);
  free(from_file.data);
  return ok ? 0 : 1;
}
