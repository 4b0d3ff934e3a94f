// dll_test.cpp: ZelCompress.dll as an application meets it: LoadLibrary, exports by name and by ordinal, real files.
//
// The program loads the DLL at run time, after it has started one thread of its own, so that
// thread ran before the library was there. Every test runs twice: through the function pointers
// GetProcAddress gives for the export names, and through those it gives for the ordinals.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compressor.h"
#include "compressor_api.h"
#include "export_test_helpers.h"
#include "heap_blocks.h"
#include "memory_callbacks.h"
#include "reference_stream.h"
#include "stream_format.h"

namespace zel_test {
namespace {

using VersionFunction = void(__cdecl*)(uint32_t*, uint32_t*);
using PipeFunction = uint32_t(__cdecl*)(ZelReadCallback, ZelWriteCallback, void*);
using FileFunction = uint32_t(__cdecl*)(ZelHandle, ZelHandle, uint32_t, ZelProgressCallback);

struct Exports {
  const char* how;
  VersionFunction get_version = nullptr;
  PipeFunction pipe_compress = nullptr, pipe_extract = nullptr;
  FileFunction compress = nullptr, extract = nullptr;
};

HMODULE library = nullptr;
Exports by_name{"by name"}, by_ordinal{"by ordinal"};

template <class F>
F Lookup(const char* name_or_ordinal) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name_or_ordinal)));
}

bool LoadExports() {
  library = LoadLibraryA("ZelCompress.dll");
  if (library == nullptr) return false;
  by_name.get_version = Lookup<VersionFunction>("GetCompressorVersion");
  by_name.pipe_compress = Lookup<PipeFunction>("PipeCompress");
  by_name.pipe_extract = Lookup<PipeFunction>("PipeExtract");
  by_name.compress = Lookup<FileFunction>("Compress");
  by_name.extract = Lookup<FileFunction>("Extract");
  by_ordinal.get_version = Lookup<VersionFunction>(MAKEINTRESOURCEA(1));
  by_ordinal.pipe_compress = Lookup<PipeFunction>(MAKEINTRESOURCEA(2));
  by_ordinal.pipe_extract = Lookup<PipeFunction>(MAKEINTRESOURCEA(3));
  by_ordinal.compress = Lookup<FileFunction>(MAKEINTRESOURCEA(4));
  by_ordinal.extract = Lookup<FileFunction>(MAKEINTRESOURCEA(5));
  return true;
}

// The thread that was running before LoadLibrary; it waits for its test to give it work.
HANDLE early_go = nullptr;
std::thread early_thread;
std::function<void()> early_work;

const Bytes EmptyStream = BytesOf({0x00, 0x06, 0x01, 0xFF});

bool IsPrefix(const Bytes& prefix, const Bytes& whole) {
  return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// --- Files -----------------------------------------------------------------------------------

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  uint32_t Position() const { return SetFilePointer(handle_, 0, nullptr, FILE_CURRENT); }

 private:
  HANDLE handle_;
};

class TempFile {
 public:
  explicit TempFile(const Bytes& contents = {}) {
    char dir[MAX_PATH], path[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    GetTempFileNameA(dir, "zel", 0, path);
    path_ = path;
    Handle file = Open(GENERIC_WRITE, CREATE_ALWAYS);
    DWORD written = 0;
    if (!contents.empty()) WriteFile(file.get(), contents.data(), DWORD(contents.size()), &written, nullptr);
    EXPECT_EQ(written, contents.size());
  }
  TempFile(const TempFile&) = delete;
  ~TempFile() { DeleteFileA(path_.c_str()); }

  Handle Open(DWORD access, DWORD disposition = OPEN_EXISTING) const {
    Handle file(CreateFileA(path_.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file.valid()) << path_;
    return file;
  }
  Handle Reader() const { return Open(GENERIC_READ); }
  Handle Writer() const { return Open(GENERIC_WRITE, TRUNCATE_EXISTING); }
  Bytes Contents() const {
    Handle file = Reader();
    Bytes out;
    uint8_t buffer[65536];
    DWORD n = 0;
    while (ReadFile(file.get(), buffer, sizeof(buffer), &n, nullptr) && n > 0) out.insert(out.end(), buffer, buffer + n);
    return out;
  }

 private:
  std::string path_;
};

struct FileRun {
  uint32_t status;
  Bytes output;
  uint32_t input_position;
};

FileRun RunFile(FileFunction run, const Bytes& input, uint32_t byte_count, ZelProgressCallback progress = nullptr) {
  TempFile in_file(input), out_file;
  Handle in = in_file.Reader(), out = out_file.Writer();
  const uint32_t status = run(in.get(), out.get(), byte_count, progress);
  const uint32_t position = in.Position();
  out = Handle();
  return {status, out_file.Contents(), position};
}

std::pair<uint32_t, Bytes> RunPipe(PipeFunction run, const Bytes& input, DeliveryPlan plan = WholeRequests()) {
  MemoryPipe pipe(input, std::move(plan));
  const uint32_t status = run(MemoryPipe::Read, MemoryPipe::Write, &pipe);
  return {status, pipe.sink.data};
}

// --- Progress --------------------------------------------------------------------------------

thread_local std::vector<ProgressReport>* progress_reports = nullptr;
thread_local uint32_t cancel_at_report = 0xFFFFFFFF;  // index of the report that cancels

uint32_t __cdecl RecordProgress(uint32_t bytes_read, uint32_t reserved, uint32_t total_bytes) {
  const size_t index = progress_reports->size();
  progress_reports->push_back({bytes_read, reserved, total_bytes});
  return index == cancel_at_report ? 0 : 1;
}
uint32_t __cdecl CancelWhenSpent(uint32_t bytes_read, uint32_t reserved, uint32_t total_bytes) {
  RecordProgress(bytes_read, reserved, total_bytes);
  return bytes_read < total_bytes;
}

struct ProgressHook {
  std::vector<ProgressReport> reports;
  explicit ProgressHook(uint32_t cancel_at = 0xFFFFFFFF) {
    progress_reports = &reports;
    cancel_at_report = cancel_at;
  }
  ~ProgressHook() {
    progress_reports = nullptr;
    cancel_at_report = 0xFFFFFFFF;
  }
};

// How many bytes of arguments a function removed from the stack when called with `count` zero
// words: 0 for cdecl, where the caller removes them.
uint32_t BytesRemovedByCallee(const void* function, uint32_t count) {
  uint32_t removed;
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "movl %[count], %%ecx\n\t"
      "1:\n\t"
      "pushl $0\n\t"
      "loop 1b\n\t"
      "movl %%esp, %%edi\n\t"
      "call *%[function]\n\t"
      "movl %%esp, %%eax\n\t"
      "subl %%edi, %%eax\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(removed)
      : [function] "b"(function), [count] "m"(count)
      : "ecx", "edx", "esi", "edi", "memory", "cc");
  return removed;
}

// --- Tests -----------------------------------------------------------------------------------

class Dll : public ::testing::TestWithParam<const Exports*> {
 protected:
  const Exports& api() const { return *GetParam(); }
};

TEST(DllLoad, NamesAndOrdinalsGiveTheSameFiveFunctions) {
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(by_name.get_version, by_ordinal.get_version);
  EXPECT_EQ(by_name.pipe_compress, by_ordinal.pipe_compress);
  EXPECT_EQ(by_name.pipe_extract, by_ordinal.pipe_extract);
  EXPECT_EQ(by_name.compress, by_ordinal.compress);
  EXPECT_EQ(by_name.extract, by_ordinal.extract);
  for (const void* f : {(const void*)by_name.get_version, (const void*)by_name.pipe_compress,
                        (const void*)by_name.pipe_extract, (const void*)by_name.compress, (const void*)by_name.extract})
    EXPECT_NE(f, nullptr);
  EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCEA(6)), nullptr);
}

TEST(DllLoad, EveryExportLeavesItsArgumentsToTheCaller) {
  // Null arguments make each return at once (a null version pointer is skipped).
  EXPECT_EQ(BytesRemovedByCallee(reinterpret_cast<const void*>(by_name.get_version), 2), 0u);
  EXPECT_EQ(BytesRemovedByCallee(reinterpret_cast<const void*>(by_name.pipe_compress), 3), 0u);
  EXPECT_EQ(BytesRemovedByCallee(reinterpret_cast<const void*>(by_name.pipe_extract), 3), 0u);
  EXPECT_EQ(BytesRemovedByCallee(reinterpret_cast<const void*>(by_name.compress), 4), 0u);
  EXPECT_EQ(BytesRemovedByCallee(reinterpret_cast<const void*>(by_name.extract), 4), 0u);
}

TEST_P(Dll, VersionIsOneZeroAndNullPointersAreSkipped) {
  uint32_t major = 9, minor = 9;
  api().get_version(&major, &minor);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 0u);
  api().get_version(nullptr, nullptr);
  major = 9;
  api().get_version(&major, nullptr);
  EXPECT_EQ(major, 1u);
}

TEST_P(Dll, ArgumentsAreTestedInTheirOrderBeforeAnyWork) {
  TempFile in_file(RandomBytes(100, 1)), out_file;
  Handle in = in_file.Reader(), out = out_file.Writer();
  const ZelHandle a = in.get(), b = out.get();
  ProgressHook hook;
  EXPECT_EQ(api().compress(nullptr, nullptr, 100, RecordProgress), ZelStatusNoPlainHandle);
  EXPECT_EQ(api().compress(nullptr, b, 0, RecordProgress), ZelStatusNoPlainHandle);
  EXPECT_EQ(api().compress(a, nullptr, 0, RecordProgress), ZelStatusNoPackedHandle);
  EXPECT_EQ(api().compress(a, b, 0, RecordProgress), ZelStatusOk);
  EXPECT_EQ(api().extract(nullptr, nullptr, 100, RecordProgress), ZelStatusNoPlainHandle);
  EXPECT_EQ(api().extract(a, nullptr, 0, RecordProgress), ZelStatusNoPlainHandle);
  EXPECT_EQ(api().extract(nullptr, b, 0, RecordProgress), ZelStatusNoPackedHandle);
  EXPECT_EQ(api().extract(a, b, 0, RecordProgress), ZelStatusOk);
  EXPECT_TRUE(hook.reports.empty());
  EXPECT_EQ(in.Position(), 0u);
  MemoryPipe pipe(EmptyStream);
  for (PipeFunction run : {api().pipe_compress, api().pipe_extract}) {
    EXPECT_EQ(run(nullptr, nullptr, &pipe), ZelStatusNoCallback);
    EXPECT_EQ(run(nullptr, MemoryPipe::Write, &pipe), ZelStatusNoCallback);
    EXPECT_EQ(run(MemoryPipe::Read, nullptr, &pipe), ZelStatusNoCallback);
  }
  EXPECT_TRUE(pipe.log.events.empty());
}

TEST_P(Dll, FilesRoundTripAndAFreshThreadWritesTheEngineStream) {
  const Bytes inputs[] = {BytesOf({0x61}), RandomBytes(4096, 2), TextLike(10000, 3), RandomBytes(70000, 4, 16),
                          InputThatShowsTheArea()};
  for (const Bytes& input : inputs) {
    SCOPED_TRACE(input.size());
    // A thread started after the load gets a zero-filled block at its attach notification.
    const FileRun packed = OnNewThread([&] { return RunFile(api().compress, input, 0xFFFFFFFF); });
    EXPECT_EQ(packed.status, ZelStatusOk);
    EXPECT_EQ(packed.output, ReferenceStream(input));
    EXPECT_EQ(packed.input_position, input.size());
    const FileRun unpacked = RunFile(api().extract, packed.output, uint32_t(packed.output.size()));
    EXPECT_EQ(unpacked.status, ZelStatusOk);
    EXPECT_EQ(unpacked.output, input);
  }
  const Bytes text = TextLike(30000, 5);
  const auto [status, packed] = RunPipe(api().pipe_compress, text, RandomPieces(6));
  EXPECT_EQ(status, ZelStatusOk);
  EXPECT_EQ(RunPipe(api().pipe_extract, packed, RandomPieces(7)), std::make_pair(ZelStatusOk, text));
}

TEST_P(Dll, TheStatusTable) {
  const Bytes good = ReferenceStream(TextLike(3000, 8));
  EXPECT_EQ(RunFile(api().compress, {}, 10).output, EmptyStream);
  const struct {
    const char* name;
    Bytes stream;
    uint32_t byte_count;
    uint32_t status;
  } cases[] = {
      {"empty input's stream", EmptyStream, 100, ZelStatusOk},
      {"empty file", {}, 100, ZelStatusBadData},
      {"mode 2", BytesOf({2, 6, 0x12, 0x34, 0x56}), 100, ZelStatusInvalidMode},
      {"dictionary bits 7", BytesOf({2, 7, 0x12, 0x34, 0x56}), 100, ZelStatusInvalidDictionarySize},
      {"count 4", good, 4, ZelStatusBadData},
      {"count one short", good, uint32_t(good.size() - 1), ZelStatusTruncated},
  };
  for (const auto& c : cases) {
    const FileRun run = RunFile(api().extract, c.stream, c.byte_count);
    EXPECT_EQ(run.status, c.status) << c.name;
    const Bytes seen(c.stream.begin(), c.stream.begin() + std::min<size_t>(c.byte_count, c.stream.size()));
    EXPECT_EQ(RunPipe(api().pipe_extract, seen).first, c.status) << c.name;
  }
}

TEST_P(Dll, BudgetAndProgress) {
  const Bytes input = RandomBytes(10000, 9);
  const FileRun cut = RunFile(api().compress, input, 5000);
  EXPECT_EQ(cut.status, ZelStatusOk);
  EXPECT_EQ(cut.input_position, 5000u);
  EXPECT_EQ(RunPipe(api().pipe_extract, cut.output),
            std::make_pair(ZelStatusOk, Bytes(input.begin(), input.begin() + 5000)));
  {
    ProgressHook hook;
    EXPECT_EQ(RunFile(api().compress, Bytes(input.begin(), input.begin() + 4096), 4096, RecordProgress).status,
              ZelStatusOk);
    EXPECT_EQ(hook.reports, (std::vector<ProgressReport>{{0, 0, 4096}, {4096, 0, 4096}}));
  }
  {
    ProgressHook hook;
    EXPECT_EQ(RunFile(api().compress, input, 50000, RecordProgress).status, ZelStatusOk);
    ASSERT_FALSE(hook.reports.empty());
    EXPECT_EQ(hook.reports.back(), (ProgressReport{10000, 0, 50000}));
  }
}

TEST_P(Dll, Cancellation) {
  const Bytes plain = RandomBytes(12000, 10);
  const Bytes stream = ReferenceStream(plain);
  for (FileFunction run : {api().compress, api().extract}) {
    ProgressHook hook(0);
    const FileRun result = RunFile(run, run == api().compress ? plain : stream, 20000, RecordProgress);
    EXPECT_EQ(result.status, ZelStatusCancelled);
    EXPECT_EQ(result.input_position, 0u);
    EXPECT_TRUE(result.output.empty());
  }
  ProgressHook hook;
  const FileRun result = RunFile(api().compress, plain, uint32_t(plain.size()), CancelWhenSpent);
  EXPECT_EQ(result.status, ZelStatusCancelled);
  EXPECT_EQ(result.input_position, plain.size());
  EXPECT_TRUE(IsPrefix(result.output, stream));
  EXPECT_LT(result.output.size(), stream.size());
  // The latched status was that call's only.
  EXPECT_EQ(RunFile(api().compress, plain, uint32_t(plain.size())).status, ZelStatusOk);
}

TEST_P(Dll, DiskFullReadFailureAndOtherWriteFailures) {
  const Bytes plain = RandomBytes(60000, 11);
  TempFile in_file(plain);
  {
    Handle in = in_file.Reader();
    Handle full(CreateFileA("Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(full.valid());
    EXPECT_EQ(api().compress(in.get(), full.get(), uint32_t(plain.size()), nullptr), ZelStatusDiskFull);
    EXPECT_LT(in.Position(), plain.size() / 2);
  }
  {
    TempFile out_file;
    Handle in = in_file.Reader(), read_only = out_file.Reader();
    EXPECT_EQ(api().compress(in.get(), read_only.get(), uint32_t(plain.size()), nullptr), ZelStatusWriteFailed);
  }
  {
    TempFile out_file;
    Handle write_only = in_file.Open(GENERIC_WRITE), out = out_file.Writer();
    EXPECT_EQ(api().compress(write_only.get(), out.get(), 100, nullptr), ZelStatusReadFailed);
    EXPECT_EQ(api().extract(write_only.get(), out.get(), 100, nullptr), ZelStatusReadFailed);
    out = Handle();
    EXPECT_TRUE(out_file.Contents().empty());
  }
}

// Every read that fails is a failed read, whatever the error: only the end of a pipe is not.
TEST_P(Dll, EachKindOfFailedReadIsAReadFailure) {
  char dir[MAX_PATH];
  ASSERT_NE(GetTempPathA(MAX_PATH, dir), 0u);
  Handle directory(CreateFileA(dir, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(directory.valid());
  Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event.valid());
  const struct {
    const char* name;
    HANDLE handle;
  } cases[] = {{"a directory", directory.get()}, {"an event", event.get()}};
  for (const auto& c : cases) {
    for (FileFunction run : {api().compress, api().extract}) {
      TempFile out_file;
      Handle out = out_file.Writer();
      EXPECT_EQ(run(c.handle, out.get(), 100, nullptr), ZelStatusReadFailed) << c.name;
      out = Handle();
      EXPECT_TRUE(out_file.Contents().empty()) << c.name;
    }
  }
}

TEST_P(Dll, APipeThatEndsIsTheEndOfTheInput) {
  HANDLE read_end, write_end;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  Handle reader(read_end), writer(write_end);
  const Bytes plain = TextLike(100000, 12);
  // A call that stops reading early must fail the test, not leave the feeder blocked on a full
  // pipe: once the call returns the read end is closed, and a write that fails ends the feeder.
  std::thread feeder([&] {
    for (size_t sent = 0; sent < plain.size();) {
      DWORD n = 0;
      if (!WriteFile(writer.get(), plain.data() + sent, DWORD(std::min<size_t>(7000, plain.size() - sent)), &n, nullptr))
        break;
      sent += n;
    }
    writer = Handle();
  });
  TempFile out_file;
  Handle out = out_file.Writer();
  const uint32_t status = api().compress(reader.get(), out.get(), 0xFFFFFFFF, nullptr);
  reader = Handle();
  feeder.join();
  EXPECT_EQ(status, ZelStatusOk);
  out = Handle();
  EXPECT_EQ(RunPipe(api().pipe_extract, out_file.Contents()), std::make_pair(ZelStatusOk, plain));
}

// A message-mode pipe of this process, named after `tag`: the server end writes, the client end
// reads whole messages (setting its read mode needs FILE_WRITE_ATTRIBUTES). `ready` when both
// ends opened and the mode was set.
struct MessagePipe {
  Handle server, client;
  bool ready = false;
};
MessagePipe OpenMessagePipe(const char* tag) {
  const std::string name = std::string("\\\\.\\pipe\\zel-dll-test-") + tag + std::to_string(GetCurrentProcessId());
  MessagePipe pipe;
  pipe.server = Handle(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 65536,
                                        65536, 0, nullptr));
  EXPECT_TRUE(pipe.server.valid());
  pipe.client =
      Handle(CreateFileA(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(pipe.client.valid());
  DWORD mode = PIPE_READMODE_MESSAGE;
  const bool mode_set = SetNamedPipeHandleState(pipe.client.get(), &mode, nullptr, nullptr) != 0;
  EXPECT_TRUE(mode_set);
  pipe.ready = pipe.server.valid() && pipe.client.valid() && mode_set;
  return pipe;
}

// A read of a message-mode pipe that gets part of a message fails with ERROR_MORE_DATA; the rest
// of the message comes with the next read. The pipe holds `contents` in messages of 10000 bytes
// (the last one shorter), its write end already closed.
Handle MessagePipeHolding(const Bytes& contents) {
  MessagePipe pipe = OpenMessagePipe("");
  for (size_t sent = 0; sent < contents.size(); sent += 10000) {
    const DWORD count = DWORD(std::min<size_t>(10000, contents.size() - sent));
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(pipe.server.get(), contents.data() + sent, count, &n, nullptr));
    EXPECT_EQ(n, count);
  }
  return std::move(pipe.client);
}

TEST_P(Dll, AMessageLongerThanAReadIsReadInParts) {
  const Bytes plain = TextLike(30000, 14);
  TempFile packed_file;
  {
    Handle in = MessagePipeHolding(plain), out = packed_file.Writer();
    EXPECT_EQ(api().compress(in.get(), out.get(), 0xFFFFFFFF, nullptr), ZelStatusOk);
  }
  EXPECT_EQ(RunPipe(api().pipe_extract, packed_file.Contents()), std::make_pair(ZelStatusOk, plain));
  const auto [packed_status, packed] = RunPipe(api().pipe_compress, plain);
  ASSERT_EQ(packed_status, ZelStatusOk);
  ASSERT_GT(packed.size(), 2048u);
  TempFile plain_file;
  {
    Handle in = MessagePipeHolding(packed), out = plain_file.Writer();
    EXPECT_EQ(api().extract(in.get(), out.get(), 0xFFFFFFFF, nullptr), ZelStatusOk);
  }
  EXPECT_EQ(plain_file.Contents(), plain);
}

// A pipe in no-wait mode whose buffer is full takes nothing and says so with success: a write
// that takes nothing of a nonzero count is a failed write, not one to count as done.
TEST_P(Dll, AWriteThatTakesNothingIsAFailedWrite) {
  const std::string name = "\\\\.\\pipe\\zel-dll-test-no-wait-" + std::to_string(GetCurrentProcessId());
  Handle server(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0,
                                 nullptr));
  ASSERT_TRUE(server.valid());
  Handle client(CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(client.valid());
  const Bytes plain = RandomBytes(60000, 16);
  TempFile in_file(plain);
  Handle in = in_file.Reader();
  // Nothing reads the pipe, so it is full long before the stream's end.
  EXPECT_EQ(api().compress(in.get(), server.get(), uint32_t(plain.size()), nullptr), ZelStatusWriteFailed);
  EXPECT_LT(in.Position(), plain.size());
}

// A message-mode pipe keeps each write, also one of 0 bytes, as one message: the OS sees every
// write the engine makes, the final one of 0 bytes too.
TEST_P(Dll, AFinalWriteOfZeroBytesReachesTheOs) {
  MessagePipe pipe = OpenMessagePipe("writes-");
  ASSERT_TRUE(pipe.ready);
  Handle& server = pipe.server;
  const Handle& client = pipe.client;
  // 4096 bytes fill the expander's window once: one full write, then the final one of 0.
  const Bytes plain = TextLike(4096, 15);
  TempFile packed_file(ReferenceStream(plain));
  Handle in = packed_file.Reader();
  EXPECT_EQ(api().extract(in.get(), server.get(), 0xFFFFFFFF, nullptr), ZelStatusOk);
  server = Handle();  // the client's next read after the messages fails: the pipe has ended
  std::vector<DWORD> sizes;
  Bytes output;
  uint8_t buffer[8192];
  for (DWORD n = 0; ReadFile(client.get(), buffer, sizeof(buffer), &n, nullptr);) {
    sizes.push_back(n);
    output.insert(output.end(), buffer, buffer + n);
  }
  EXPECT_EQ(sizes, (std::vector<DWORD>{4096, 0}));
  EXPECT_EQ(output, plain);
}

struct ReentrantPipe {
  MemoryPipe pipe;
  const Exports* api;
  HANDLE spare_in, spare_out;
  int busy = 0;
  void CallIn() {
    MemoryPipe inner(EmptyStream);
    busy += api->pipe_compress(MemoryPipe::Read, MemoryPipe::Write, &inner) == ZelStatusBusy;
    busy += api->pipe_extract(MemoryPipe::Read, MemoryPipe::Write, &inner) == ZelStatusBusy;
    busy += api->compress(spare_in, spare_out, 100, nullptr) == ZelStatusBusy;
    busy += api->extract(spare_in, spare_out, 100, nullptr) == ZelStatusBusy;
    EXPECT_TRUE(inner.log.events.empty());
  }
  static uint32_t __cdecl Read(void* buffer, uint32_t* requested, void* user) {
    auto* self = static_cast<ReentrantPipe*>(user);
    self->CallIn();
    return MemoryPipe::Read(buffer, requested, &self->pipe);
  }
  static void __cdecl Write(void* buffer, uint32_t* count, void* user) {
    auto* self = static_cast<ReentrantPipe*>(user);
    self->CallIn();
    MemoryPipe::Write(buffer, count, &self->pipe);
  }
};

TEST_P(Dll, ACallFromInsideACallbackIsBusy) {
  const Bytes plain = TextLike(12000, 13);
  TempFile spare_in_file(EmptyStream), spare_out_file;
  Handle spare_in = spare_in_file.Reader(), spare_out = spare_out_file.Writer();
  const Bytes packed = OnNewThread([&] {
    ReentrantPipe reentrant{MemoryPipe(plain), &api(), spare_in.get(), spare_out.get()};
    EXPECT_EQ(api().pipe_compress(ReentrantPipe::Read, ReentrantPipe::Write, &reentrant), ZelStatusOk);
    EXPECT_GE(reentrant.busy, 12);
    EXPECT_EQ(reentrant.busy % 4, 0);
    return reentrant.pipe.sink.data;
  });
  EXPECT_EQ(packed, ReferenceStream(plain));
  EXPECT_EQ(spare_in.Position(), 0u);
}

TEST_P(Dll, ThreadsStartedAfterTheLoadWorkAtOnce) {
  constexpr int ThreadCount = 12;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; ++t) {
    threads.emplace_back([&, t] {
      const Bytes plain = t % 2 ? TextLike(20000 + 1000 * t, t) : RandomBytes(15000 + 999 * t, t, 8);
      const FileRun packed = RunFile(api().compress, plain, 0xFFFFFFFF);
      const FileRun unpacked = RunFile(api().extract, packed.output, 0xFFFFFFFF);
      const auto [status, piped] = RunPipe(api().pipe_extract, packed.output, RandomPieces(t));
      if (packed.status != ZelStatusOk || unpacked.status != ZelStatusOk || unpacked.output != plain ||
          status != ZelStatusOk || piped != plain)
        failures.fetch_add(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

struct WaitingThreads {
  HANDLE go;
  std::atomic<int>* started;
};

DWORD WINAPI WaitForGo(void* parameter) {
  auto* threads = static_cast<WaitingThreads*>(parameter);
  threads->started->fetch_add(1);
  WaitForSingleObject(threads->go, INFINITE);
  return 0;
}

TEST(DllLoad, EachThreadHasItsBlockFromAttachToDetach) {
  constexpr int ThreadCount = 10;
  const int before = ThreadSizedHeapBlocks();
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> started{0};
  WaitingThreads context{go, &started};
  std::vector<HANDLE> threads;
  for (int t = 0; t < ThreadCount; ++t) threads.push_back(CreateThread(nullptr, 0, WaitForGo, &context, 0, nullptr));
  while (started.load() < ThreadCount) Sleep(1);
  // Each new thread got its block at its attach notification, before it ran. (The process may
  // run threads of its own besides ours, so the counts are bounds.)
  const int during = ThreadSizedHeapBlocks();
  EXPECT_GE(during, before + ThreadCount);
  SetEvent(go);
  // A thread's handle is signalled once it has ended, after its detach notifications.
  WaitForMultipleObjects(ThreadCount, threads.data(), TRUE, INFINITE);
  EXPECT_LE(ThreadSizedHeapBlocks(), during - ThreadCount);
  for (HANDLE thread : threads) CloseHandle(thread);
  CloseHandle(go);
}

DWORD WINAPI EndAtOnce(void*) { return 0; }

TEST(DllLoad, ACallBeforeTheThreadsAttachNotificationKeepsItsBlock) {
  HMODULE caller = GetModuleHandleA("zel_test_attach_caller.dll");
  ASSERT_NE(caller, nullptr);
  const auto call_at_attach = reinterpret_cast<void(__cdecl*)(PipeFunction, DWORD)>(
      reinterpret_cast<void*>(GetProcAddress(caller, "ZelTestCallAtAttach")));
  const auto call_status = reinterpret_cast<uint32_t(__cdecl*)(uint32_t*)>(
      reinterpret_cast<void*>(GetProcAddress(caller, "ZelTestAttachCallStatus")));
  ASSERT_NE(call_at_attach, nullptr);
  ASSERT_NE(call_status, nullptr);
  const int before = ThreadSizedHeapBlocks();
  for (int t = 0; t < 6; ++t) {
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, EndAtOnce, nullptr, CREATE_SUSPENDED, &id);
    call_at_attach(by_name.pipe_compress, id);
    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    uint32_t written = 0;
    EXPECT_EQ(call_status(&written), ZelStatusOk);
    EXPECT_EQ(written, EmptyStream.size());
  }
  call_at_attach(nullptr, 0);
  // The block of the early call served the thread to its end, and its detach freed it.
  EXPECT_LE(ThreadSizedHeapBlocks(), before);
}

// The program's own thread-detach callback runs after the library's detach notification, as the
// runtimes that run a thread's thread_local destructors from such a callback do. `late_caller` is
// the one thread whose end calls the library there, twice, as more than one destructor may;
// each such call counts when it gives the stream a fresh block gives.
std::atomic<DWORD> late_caller{0};
std::atomic<int> late_calls_right{0};
const Bytes* late_plain = nullptr;
const Bytes* late_reference = nullptr;

void NTAPI CallAtThreadDetach(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_DETACH || late_caller.load() != GetCurrentThreadId()) return;
  for (int call = 0; call < 2; ++call) {
    MemoryPipe pipe(*late_plain);
    if (by_name.pipe_compress(MemoryPipe::Read, MemoryPipe::Write, &pipe) == ZelStatusOk &&
        pipe.sink.data == *late_reference)
      late_calls_right.fetch_add(1);
  }
}
extern "C" __attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK zel_test_call_at_thread_detach =
    CallAtThreadDetach;

DWORD WINAPI CallAtItsEnd(void*) {
  late_caller = GetCurrentThreadId();
  return 0;
}

TEST(DllLoad, ACallAfterTheThreadsDetachNotificationLeavesNoBlockBehind) {
  constexpr int ThreadCount = 6;
  const Bytes plain = InputThatShowsTheArea();
  const Bytes reference = ReferenceStream(plain);
  late_plain = &plain;
  late_reference = &reference;
  late_calls_right = 0;
  const int before = ThreadSizedHeapBlocks();
  for (int t = 0; t < ThreadCount; ++t) {
    HANDLE thread = CreateThread(nullptr, 0, CallAtItsEnd, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  late_caller = 0;
  EXPECT_EQ(late_calls_right.load(), 2 * ThreadCount);
  EXPECT_LE(ThreadSizedHeapBlocks(), before);
}

// A thread may end from inside a callback (ExitThread): its call never returns, and its block,
// still marked busy, must be freed at the thread's detach all the same.
uint32_t __cdecl EndInsideARead(void*, uint32_t*, void*) { ExitThread(0); }

DWORD WINAPI CallAndEndInside(void*) {
  MemoryPipe pipe(Bytes{});
  by_name.pipe_compress(EndInsideARead, MemoryPipe::Write, &pipe);
  return 1;
}

TEST(DllLoad, AThreadThatEndsInsideACallbackFreesItsBlock) {
  constexpr int ThreadCount = 6;
  const int before = ThreadSizedHeapBlocks();
  for (int t = 0; t < ThreadCount; ++t) {
    HANDLE thread = CreateThread(nullptr, 0, CallAndEndInside, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
  }
  EXPECT_LE(ThreadSizedHeapBlocks(), before);
}

INSTANTIATE_TEST_SUITE_P(Exports, Dll, ::testing::Values(&by_name, &by_ordinal),
                         [](const auto& info) { return std::string(info.param == &by_name ? "ByName" : "ByOrdinal"); });

TEST(DllLoad, AThreadThatRanBeforeTheLoadGetsItsBlockAtFirstUse) {
  ASSERT_TRUE(early_thread.joinable());
  const Bytes plain = TextLike(20000, 14);
  // Text comes out the same from any area; this input's stream shows what the block held.
  const Bytes tie = InputThatShowsTheArea();
  FileRun first{}, packed{}, unpacked{};
  early_work = [&] {
    first = RunFile(by_ordinal.compress, tie, 0xFFFFFFFF);
    packed = RunFile(by_ordinal.compress, plain, 0xFFFFFFFF);
    unpacked = RunFile(by_name.extract, packed.output, 0xFFFFFFFF);
  };
  SetEvent(early_go);
  early_thread.join();
  EXPECT_EQ(first.status, ZelStatusOk);
  // Its block is as fresh as one from an attach notification.
  EXPECT_EQ(first.output, ReferenceStream(tie));
  EXPECT_EQ(packed.status, ZelStatusOk);
  EXPECT_EQ(packed.output, ReferenceStream(plain));
  EXPECT_EQ(unpacked.status, ZelStatusOk);
  EXPECT_EQ(unpacked.output, plain);
}

}  // namespace
}  // namespace zel_test

int main(int argc, char** argv) {
  using namespace zel_test;
  // Before the library, so that it is notified of new threads first.
  LoadLibraryA("zel_test_attach_caller.dll");
  early_go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The thread must be running before the load: one that has not started yet gets the attach
  // notification when it does, and with it a block, like any thread started after the load.
  std::atomic<bool> early_running{false};
  early_thread = std::thread([&early_running] {
    early_running = true;
    WaitForSingleObject(early_go, INFINITE);
    if (early_work) early_work();
  });
  while (!early_running) Sleep(1);
  if (!LoadExports()) {
    std::fprintf(stderr, "LoadLibrary(\"ZelCompress.dll\") failed: error %lu\n", GetLastError());
    SetEvent(early_go);
    early_thread.join();
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (early_thread.joinable()) {
    SetEvent(early_go);
    early_thread.join();
  }
  FreeLibrary(library);
  return result;
}
