// exports_test.cpp: the native libZelCompress.so's five exports over real files, pipes and sockets.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "interface_test_support.h"

namespace zel_test {
namespace {

const Bytes EmptyStream = BytesOf({0x00, 0x06, 0x01, 0xFF});

bool IsPrefix(const Bytes& prefix, const Bytes& whole) {
  return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// --- Argument tests -----------------------------------------------------------------------

TEST(ArgumentTests, FileExportsTestTheUncompressedSideThenTheCompressedSideThenTheCount) {
  const TempFile in_file(RandomBytes(100, 1)), out_file;
  const Fd in = in_file.Reader(), out = out_file.Writer();
  const ZelHandle a = in.handle(), b = out.handle();
  struct Case {
    const char* name;
    FileExport run;
    ZelHandle input, output;
    uint32_t byte_count;
    uint32_t status;
  } cases[] = {
      {"Compress both null", Compress, nullptr, nullptr, 100, ZelStatusNoPlainHandle},
      {"Compress input null, count 0", Compress, nullptr, b, 0, ZelStatusNoPlainHandle},
      {"Compress output null, count 0", Compress, a, nullptr, 0, ZelStatusNoPackedHandle},
      {"Compress count 0", Compress, a, b, 0, ZelStatusOk},
      {"Extract both null", Extract, nullptr, nullptr, 100, ZelStatusNoPlainHandle},
      {"Extract output null, count 0", Extract, a, nullptr, 0, ZelStatusNoPlainHandle},
      {"Extract input null, count 0", Extract, nullptr, b, 0, ZelStatusNoPackedHandle},
      {"Extract count 0", Extract, a, b, 0, ZelStatusOk},
  };
  for (const Case& c : cases) {
    ProgressHook hook;
    EXPECT_EQ(c.run(c.input, c.output, c.byte_count, RecordProgress), c.status) << c.name;
    EXPECT_TRUE(hook.reports.empty()) << c.name;
  }
  EXPECT_EQ(in.Position(), 0);
  EXPECT_TRUE(out_file.Contents().empty());
}

TEST(ArgumentTests, PipeExportsRefuseANullCallbackWithoutCallingTheOther) {
  for (PipeExport run : {PipeCompress, PipeExtract}) {
    MemoryPipe pipe(EmptyStream);
    EXPECT_EQ(run(nullptr, nullptr, &pipe), ZelStatusNoCallback);
    EXPECT_EQ(run(nullptr, MemoryPipe::Write, &pipe), ZelStatusNoCallback);
    EXPECT_EQ(run(MemoryPipe::Read, nullptr, &pipe), ZelStatusNoCallback);
    EXPECT_TRUE(pipe.log.events.empty());
  }
}

TEST(Version, IsOneZeroAndSkipsNullPointers) {
  uint32_t major = 7, minor = 7;
  GetCompressorVersion(&major, &minor);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 0u);
  major = minor = 7;
  GetCompressorVersion(nullptr, &minor);
  GetCompressorVersion(&major, nullptr);
  GetCompressorVersion(nullptr, nullptr);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 0u);
}

// --- Round trips and the stream itself -----------------------------------------------------

TEST(RoundTrip, FilesCompressToTheEngineStreamAndExtractBack) {
  const Bytes inputs[] = {BytesOf({0x61}),  RandomBytes(4095, 2),     RandomBytes(4096, 3),     TextLike(4097, 4),
                          TextLike(10000, 5), RandomBytes(70000, 6, 16), InputThatShowsTheArea()};
  for (const Bytes& input : inputs) {
    SCOPED_TRACE(input.size());
    // A new thread starts with a zero-filled block, so its first stream is the engine's own.
    const FileRun packed = OnNewThread([&] { return RunFileExport(Compress, input, 0xFFFFFFFF); });
    EXPECT_EQ(packed.status, ZelStatusOk);
    EXPECT_EQ(packed.output, ReferenceStream(input));
    EXPECT_EQ(packed.input_position, off_t(input.size()));
    const FileRun unpacked = RunFileExport(Extract, packed.output, uint32_t(packed.output.size()));
    EXPECT_EQ(unpacked.status, ZelStatusOk);
    EXPECT_EQ(unpacked.output, input);
    EXPECT_EQ(unpacked.input_position, off_t(packed.output.size()));
  }
}

TEST(RoundTrip, PipesHandTheUserParameterToEveryCallback) {
  const Bytes input = TextLike(30000, 7);
  const auto [packed_status, packed] = RunPipeExport(PipeCompress, input, RandomPieces(8));
  EXPECT_EQ(packed_status, ZelStatusOk);
  const auto [status, unpacked] = RunPipeExport(PipeExtract, packed, RandomPieces(9));
  EXPECT_EQ(status, ZelStatusOk);
  EXPECT_EQ(unpacked, input);
}

TEST(RoundTrip, ALaterCallOnTheThreadStillExpandsToItsInput) {
  // The second call starts with what the first left in the engine area.
  for (int call = 0; call < 3; ++call) {
    const Bytes input = TextLike(5000 + 1000 * call, 10 + call);
    const auto [status, packed] = RunPipeExport(PipeCompress, input);
    EXPECT_EQ(status, ZelStatusOk);
    EXPECT_EQ(RunPipeExport(PipeExtract, packed), std::make_pair(ZelStatusOk, input));
  }
}

TEST(EmptyInput, CompressWritesTheFourByteStreamAndExtractGivesItBack) {
  const FileRun packed = RunFileExport(Compress, {}, 10);
  EXPECT_EQ(packed.status, ZelStatusOk);
  EXPECT_EQ(packed.output, EmptyStream);
  EXPECT_EQ(RunPipeExport(PipeCompress, {}).second, EmptyStream);

  // Extracting it makes exactly one OS write, of 0 bytes.
  TempFile stream(EmptyStream);
  Fd in = stream.Reader();
  WriteRecorder out;
  EXPECT_EQ(Extract(in.handle(), out.handle(), 100, nullptr), ZelStatusOk);
  EXPECT_EQ(out.Sizes(), std::vector<uint32_t>{0});

  MemoryPipe pipe(EmptyStream);
  EXPECT_EQ(PipeExtract(MemoryPipe::Read, MemoryPipe::Write, &pipe), ZelStatusOk);
  EXPECT_EQ(pipe.log.Writes(), std::vector<uint32_t>{0});

  EXPECT_EQ(RunFileExport(Extract, {}, 100).status, ZelStatusBadData);
  EXPECT_EQ(RunPipeExport(PipeExtract, {}).first, ZelStatusBadData);
}

TEST(BadStreams, EachGivesItsStatusThroughFilesAndPipes) {
  const Bytes good = ReferenceStream(TextLike(3000, 11));
  struct Case {
    const char* name;
    Bytes stream;
    uint32_t byte_count;
    uint32_t status;
  } cases[] = {
      {"mode 2", BytesOf({2, 6, 0x12, 0x34, 0x56}), 100, ZelStatusInvalidMode},
      {"dictionary bits 7", BytesOf({0, 7, 0x12, 0x34, 0x56}), 100, ZelStatusInvalidDictionarySize},
      {"dictionary bits 3", BytesOf({1, 3, 0x12, 0x34, 0x56}), 100, ZelStatusInvalidDictionarySize},
      {"both bad: the dictionary is tested first", BytesOf({2, 7, 0x12, 0x34, 0x56}), 100,
       ZelStatusInvalidDictionarySize},
      {"three bytes", BytesOf({0, 6, 1}), 100, ZelStatusBadData},
      {"four bytes, no end marker", BytesOf({0, 6, 1, 0xFE}), 100, ZelStatusBadData},
      {"four bytes, bad mode", BytesOf({2, 7, 1, 0xFF}), 100, ZelStatusBadData},
      {"four bytes, the empty stream of another header", BytesOf({1, 4, 1, 0xFF}), 100, ZelStatusOk},
      {"count 1", good, 1, ZelStatusBadData},
      {"count 4", good, 4, ZelStatusBadData},
      {"count 5 of a longer stream", good, 5, ZelStatusTruncated},
      {"count one short", good, uint32_t(good.size() - 1), ZelStatusTruncated},
  };
  for (const Case& c : cases) {
    const FileRun run = RunFileExport(Extract, c.stream, c.byte_count);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << ZelStatusMessage(run.status);
    // The stream as the file export reads it, through a pipe.
    const Bytes seen(c.stream.begin(), c.stream.begin() + std::min<size_t>(c.byte_count, c.stream.size()));
    EXPECT_EQ(RunPipeExport(PipeExtract, seen).first, c.status) << c.name;
  }
}

TEST(BadStreams, ACutStreamKeepsWhatWasDecodedBeforeItsEnd) {
  const Bytes input = TextLike(20000, 12);
  const Bytes stream = ReferenceStream(input);
  const FileRun run = RunFileExport(Extract, stream, uint32_t(stream.size() * 3 / 4));
  EXPECT_EQ(run.status, ZelStatusTruncated);
  EXPECT_GT(run.output.size(), 4096u);
  EXPECT_LT(run.output.size(), input.size());
  EXPECT_TRUE(IsPrefix(run.output, input));
}

// --- Budget and progress -------------------------------------------------------------------

TEST(Budget, CompressReadsExactlyTheByteCountAndLeavesThePositionThere) {
  const Bytes input = RandomBytes(10000, 13);
  for (uint32_t budget : {1u, 4095u, 4096u, 5000u, 9999u}) {
    const FileRun run = RunFileExport(Compress, input, budget);
    EXPECT_EQ(run.status, ZelStatusOk);
    EXPECT_EQ(run.input_position, off_t(budget));
    EXPECT_EQ(RunPipeExport(PipeExtract, run.output),
              std::make_pair(ZelStatusOk, Bytes(input.begin(), input.begin() + budget)));
  }
}

TEST(Budget, ExtractReadsWholeRequestsUnlessTheCountStopsIt) {
  const Bytes input = TextLike(600, 14);
  Bytes stream = ReferenceStream(input);
  const size_t stream_bytes = stream.size();
  ASSERT_LT(stream_bytes, 2048u);
  const Bytes tail = RandomBytes(5000, 15);
  stream.insert(stream.end(), tail.begin(), tail.end());
  // The first request is for 2048 bytes and the expander ignores what follows its end marker.
  FileRun run = RunFileExport(Extract, stream, 0xFFFFFFFF);
  EXPECT_EQ(run.status, ZelStatusOk);
  EXPECT_EQ(run.output, input);
  EXPECT_EQ(run.input_position, 2048);
  run = RunFileExport(Extract, stream, uint32_t(stream_bytes));
  EXPECT_EQ(run.status, ZelStatusOk);
  EXPECT_EQ(run.input_position, off_t(stream_bytes));
}

TEST(Progress, ReportsComeBeforeEveryReadAndEndAtTheBudget) {
  ProgressHook hook;
  EXPECT_EQ(RunFileExport(Compress, RandomBytes(4096, 16), 4096, RecordProgress).status, ZelStatusOk);
  EXPECT_EQ(hook.reports, (std::vector<ProgressReport>{{0, 0, 4096}, {4096, 0, 4096}}));
}

TEST(Progress, ABudgetLargerThanTheFileEndsWithTheFileLength) {
  const Bytes input = TextLike(9000, 17);
  ProgressHook hook;
  EXPECT_EQ(RunFileExport(Compress, input, 50000, RecordProgress).status, ZelStatusOk);
  ASSERT_GE(hook.reports.size(), 3u);
  EXPECT_EQ(hook.reports.front(), (ProgressReport{0, 0, 50000}));
  EXPECT_EQ(hook.reports.back(), (ProgressReport{9000, 0, 50000}));
  for (size_t i = 1; i < hook.reports.size(); ++i) {
    EXPECT_GE(hook.reports[i].bytes_read, hook.reports[i - 1].bytes_read);
    EXPECT_EQ(hook.reports[i].reserved, 0u);
    EXPECT_EQ(hook.reports[i].total_bytes, 50000u);
  }
}

TEST(Progress, EachReportIsTheInputPositionAtThatMoment) {
  const Bytes stream = ReferenceStream(RandomBytes(9000, 17));
  TempFile in_file(stream), out_file;
  Fd in = in_file.Reader(), out = out_file.Writer();
  std::vector<off_t> positions;
  ProgressHook hook([&](const ProgressReport&) {
    positions.push_back(in.Position());
    return true;
  });
  EXPECT_EQ(Extract(in.handle(), out.handle(), 50000, RecordProgress), ZelStatusOk);
  ASSERT_EQ(hook.reports.size(), positions.size());
  ASSERT_GE(hook.reports.size(), stream.size() / 2048);
  for (size_t i = 0; i < positions.size(); ++i) {
    EXPECT_EQ(off_t(hook.reports[i].bytes_read), positions[i]);
    EXPECT_EQ(hook.reports[i].total_bytes, 50000u);
    // Reads ask for 2048 bytes, and the file gives what it has.
    if (i > 0) {
      EXPECT_EQ(hook.reports[i].bytes_read, std::min<uint32_t>(hook.reports[i - 1].bytes_read + 2048, stream.size()));
    }
  }
}

TEST(Cancel, AtTheFirstReportNothingIsReadOrWritten) {
  const Bytes plain = RandomBytes(9000, 18);
  const Bytes stream = ReferenceStream(plain);
  for (FileExport run : {Compress, Extract}) {
    ProgressHook hook([](const ProgressReport&) { return false; });
    TempFile in_file(run == Compress ? plain : stream);
    Fd in = in_file.Reader();
    WriteRecorder out;
    // For Extract too: the cancellation wins over the engine's view of an empty stream.
    EXPECT_EQ(run(in.handle(), out.handle(), 20000, RecordProgress), ZelStatusCancelled);
    EXPECT_EQ(in.Position(), 0);
    EXPECT_TRUE(out.Sizes().empty());
    EXPECT_EQ(hook.reports.size(), 1u);
  }
}

TEST(Cancel, AfterTheBudgetIsSpentTheRestOfTheOutputIsDropped) {
  const Bytes plain = RandomBytes(12000, 19);
  const Bytes stream = ReferenceStream(plain);
  auto cancel_when_spent = [](const ProgressReport& r) { return r.bytes_read < r.total_bytes; };
  {
    ProgressHook hook(cancel_when_spent);
    const FileRun result = RunFileExport(Compress, plain, uint32_t(plain.size()), RecordProgress);
    EXPECT_EQ(result.status, ZelStatusCancelled);
    EXPECT_EQ(result.input_position, off_t(plain.size()));
    ASSERT_FALSE(hook.reports.empty());
    EXPECT_EQ(hook.reports.back().bytes_read, uint32_t(plain.size()));
    // What went out before the cancellation is a true prefix; the stream's end never went out.
    EXPECT_TRUE(IsPrefix(result.output, stream));
    EXPECT_LT(result.output.size(), stream.size());
  }
  {
    // The expander asks again only when a byte count cuts its stream: the cancellation then
    // wins over the engine's own verdict of a truncated stream.
    ProgressHook hook(cancel_when_spent);
    const uint32_t budget = uint32_t(stream.size() - 1);
    const FileRun result = RunFileExport(Extract, stream, budget, RecordProgress);
    EXPECT_EQ(result.status, ZelStatusCancelled);
    EXPECT_EQ(result.input_position, off_t(budget));
    ASSERT_FALSE(hook.reports.empty());
    EXPECT_EQ(hook.reports.back().bytes_read, budget);
    EXPECT_TRUE(IsPrefix(result.output, plain));
    EXPECT_LT(result.output.size(), plain.size());
  }
}

// --- OS failures ---------------------------------------------------------------------------

TEST(Failures, AReadFailureStopsAllReadingAndWriting) {
  for (FileExport run : {Compress, Extract}) {
    TempFile in_file(ReferenceStream(RandomBytes(5000, 20)));
    Fd in = in_file.Open(O_WRONLY);  // reading it fails with EBADF
    WriteRecorder out;
    ProgressHook hook;
    EXPECT_EQ(run(in.handle(), out.handle(), 20000, RecordProgress), ZelStatusReadFailed);
    // Not even the engine's final write reaches the OS after the latch.
    EXPECT_TRUE(out.Sizes().empty());
    EXPECT_EQ(hook.reports.size(), 1u);
  }
}

TEST(Failures, ADiskFullIsToldApartFromOtherWriteFailures) {
  const Bytes plain = RandomBytes(60000, 21);
  const Bytes stream = ReferenceStream(plain);
  for (FileExport run : {Compress, Extract}) {
    const Bytes& input = run == Compress ? plain : stream;
    TempFile in_file(input);
    {
      Fd in = in_file.Reader();
      Fd full(open("/dev/full", O_WRONLY));
      ASSERT_GE(full.get(), 0);
      ProgressHook hook;
      EXPECT_EQ(run(in.handle(), full.handle(), uint32_t(input.size()), RecordProgress), ZelStatusDiskFull);
      // Reading stopped at the failed write: the input is far from read through, and every
      // report came before a read whose bytes are all the position shows.
      EXPECT_LT(in.Position(), off_t(input.size()) / 2);
      ASSERT_FALSE(hook.reports.empty());
      EXPECT_LE(hook.reports.back().bytes_read, uint32_t(in.Position()));
    }
    {
      TempFile out_file;
      Fd in = in_file.Reader(), read_only = out_file.Reader();  // writing it fails with EBADF
      EXPECT_EQ(run(in.handle(), read_only.handle(), uint32_t(input.size()), nullptr), ZelStatusWriteFailed);
      EXPECT_LT(in.Position(), off_t(input.size()) / 2);
    }
  }
}

TEST(FinalWrite, AFinalWriteOfZeroBytesReachesTheOs) {
  // 4096 bytes fill the expander's window once: one full write, then the final one of 0.
  const Bytes plain = TextLike(4096, 22);
  TempFile stream(ReferenceStream(plain));
  Fd in = stream.Reader();
  WriteRecorder out;
  EXPECT_EQ(Extract(in.handle(), out.handle(), 0xFFFFFFFF, nullptr), ZelStatusOk);
  EXPECT_EQ(out.Sizes(), (std::vector<uint32_t>{4096, 0}));
  EXPECT_EQ(out.Data(), plain);
}

TEST(FinalWrite, CompressWritesWholePiecesThenTheRest) {
  const Bytes plain = RandomBytes(9000, 23);
  TempFile in_file(plain);
  Fd in = in_file.Reader();
  WriteRecorder out;
  EXPECT_EQ(OnNewThread([&] { return Compress(in.handle(), out.handle(), 9000, nullptr); }), ZelStatusOk);
  const Bytes stream = ReferenceStream(plain);
  std::vector<uint32_t> expected(stream.size() / 2048, 2048);
  expected.push_back(uint32_t(stream.size() % 2048));
  EXPECT_EQ(out.Sizes(), expected);
  EXPECT_EQ(out.Data(), stream);
}

// --- Mended faults -------------------------------------------------------------------------

TEST(Mended, ALatchedStatusDoesNotOutliveItsCall) {
  const Bytes plain = TextLike(8000, 24);
  {
    ProgressHook hook([](const ProgressReport&) { return false; });
    EXPECT_EQ(RunFileExport(Compress, plain, 8000, RecordProgress).status, ZelStatusCancelled);
  }
  const FileRun packed = RunFileExport(Compress, plain, 8000);
  EXPECT_EQ(packed.status, ZelStatusOk);
  const FileRun unpacked = RunFileExport(Extract, packed.output, 100000);
  EXPECT_EQ(unpacked.status, ZelStatusOk);
  EXPECT_EQ(unpacked.output, plain);
}

// Calls every working export from inside a callback; each must be refused and touch nothing.
void CallEveryExportFromInside(const Fd& spare_in, const Fd& spare_out) {
  MemoryPipe pipe(EmptyStream);
  EXPECT_EQ(PipeCompress(MemoryPipe::Read, MemoryPipe::Write, &pipe), ZelStatusBusy);
  EXPECT_EQ(PipeExtract(MemoryPipe::Read, MemoryPipe::Write, &pipe), ZelStatusBusy);
  EXPECT_TRUE(pipe.log.events.empty());
  EXPECT_EQ(Compress(spare_in.handle(), spare_out.handle(), 100, nullptr), ZelStatusBusy);
  EXPECT_EQ(Extract(spare_in.handle(), spare_out.handle(), 100, nullptr), ZelStatusBusy);
  EXPECT_EQ(spare_in.Position(), 0);
  uint32_t major = 0;
  GetCompressorVersion(&major, nullptr);
  EXPECT_EQ(major, 1u);
}

struct ReentrantPipe {
  MemoryPipe pipe;
  const Fd* spare_in;
  const Fd* spare_out;
  int inner_calls = 0;
  static uint32_t ZEL_CDECL Read(void* buffer, uint32_t* requested, void* user) {
    auto* self = static_cast<ReentrantPipe*>(user);
    ++self->inner_calls;
    CallEveryExportFromInside(*self->spare_in, *self->spare_out);
    return MemoryPipe::Read(buffer, requested, &self->pipe);
  }
  static void ZEL_CDECL Write(void* buffer, uint32_t* count, void* user) {
    auto* self = static_cast<ReentrantPipe*>(user);
    CallEveryExportFromInside(*self->spare_in, *self->spare_out);
    MemoryPipe::Write(buffer, count, &self->pipe);
  }
};

TEST(Mended, ACallFromInsideACallbackIsBusyAndTheRunningCallGoesOn) {
  const Bytes plain = TextLike(12000, 25);
  const TempFile spare_in_file(ReferenceStream(plain)), spare_out_file;
  const Fd spare_in = spare_in_file.Reader(), spare_out = spare_out_file.Writer();
  // Pipe exports: the stream is the one a fresh block gives, so the engine area was not touched.
  Bytes packed = OnNewThread([&] {
    ReentrantPipe reentrant{MemoryPipe(plain), &spare_in, &spare_out};
    EXPECT_EQ(PipeCompress(ReentrantPipe::Read, ReentrantPipe::Write, &reentrant), ZelStatusOk);
    EXPECT_GT(reentrant.inner_calls, 2);
    return reentrant.pipe.sink.data;
  });
  EXPECT_EQ(packed, ReferenceStream(plain));
  ReentrantPipe reentrant{MemoryPipe(packed, PiecesOf(700)), &spare_in, &spare_out};
  EXPECT_EQ(PipeExtract(ReentrantPipe::Read, ReentrantPipe::Write, &reentrant), ZelStatusOk);
  EXPECT_EQ(reentrant.pipe.sink.data, plain);

  // File exports: a progress callback that calls in; budget, handles and result stay the outer call's.
  for (FileExport run : {Compress, Extract}) {
    const Bytes& input = run == Compress ? plain : packed;
    ProgressHook hook([&](const ProgressReport&) {
      CallEveryExportFromInside(spare_in, spare_out);
      return true;
    });
    const FileRun result = OnNewThread([&] { return RunFileExport(run, input, 0xFFFFFFF0, RecordProgress); });
    EXPECT_EQ(result.status, ZelStatusOk);
    EXPECT_EQ(result.output, run == Compress ? packed : plain);
  }
  EXPECT_TRUE(spare_out_file.Contents().empty());
}

// Runs from late_exit_hook.cpp's exit code, after the library's own.
extern "C" void ZelTestRunAtLateExit(void (*hook)());

std::atomic<bool> library_detached{false};
std::atomic<bool> worker_done{false};
std::atomic<bool> worker_in_call{false};
std::atomic<bool> worker_ok{false};

void LetTheRunningCallFinish() {
  // Only once the library's exit code has run does a call on this thread find no room for a
  // block; otherwise the call below would not have been cut short, and the test shows nothing.
  if (RunPipeExport(PipeCompress, BytesOf({1, 2, 3})).first != ZelStatusOutOfMemory) _exit(2);
  library_detached = true;
  for (int waited_ms = 0; waited_ms < 20000 && !worker_done; ++waited_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  _exit(!worker_done ? 4 : worker_ok ? 0 : 3);
}

TEST(Mended, ACallRunningWhileTheProcessExitsKeepsItsBlock) {
  // exit() on one thread runs the library's exit code while other threads still run: a call in
  // progress there must go on in its block, not find it gone at its next read or write.
  const Bytes plain = RandomBytes(20000, 27);
  const Bytes stream = ReferenceStream(plain);
  EXPECT_EXIT(
      {
        ZelTestRunAtLateExit(LetTheRunningCallFinish);
        std::thread([&plain, &stream] {
          ProgressHook hook([](const ProgressReport& report) {
            if (report.bytes_read == 0) return true;
            worker_in_call = true;
            while (!library_detached) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
          });
          const FileRun run = RunFileExport(Compress, plain, uint32_t(plain.size()), RecordProgress);
          worker_ok = run.status == ZelStatusOk && run.output == stream;
          worker_done = true;
        }).detach();
        while (!worker_in_call) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The exiting thread has a block too, which the library's exit code frees: the late
        // call on this thread must not find that block.
        if (RunPipeExport(PipeCompress, plain).first != ZelStatusOk) _exit(5);
        exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

// --- Platform services ---------------------------------------------------------------------

TEST(Handles, DescriptorZeroIsAHandleLikeAnyOther) {
  EXPECT_NE(ZelHandleFromFd(0), nullptr);
  for (int fd : {0, 1, 2, 1000}) EXPECT_EQ(ZelFdFromHandle(ZelHandleFromFd(fd)), fd);
}

std::atomic<int> interruptions{0};
void CountInterruption(int) { interruptions.fetch_add(1); }

TEST(Interrupts, ReadsAndWritesInterruptedBySignalsAreRetried) {
  struct sigaction action = {};
  action.sa_handler = CountInterruption;  // no SA_RESTART: a blocked read fails with EINTR
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  // A call that gives up early must fail the test, not leave the feeder blocked on a full pipe:
  // with the read end closed its next write fails (EPIPE, with SIGPIPE ignored meanwhile).
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous_pipe;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous_pipe), 0);

  int in_fds[2], out_fds[2];
  ASSERT_EQ(pipe(in_fds), 0);
  ASSERT_EQ(pipe(out_fds), 0);
  Fd in_read(in_fds[0]), in_write(in_fds[1]), out_read(out_fds[0]), out_write(out_fds[1]);
  const Bytes plain = RandomBytes(300000, 26);
  const pthread_t worker = pthread_self();
  std::atomic<bool> done{false};
  Bytes output;
  // The reader of the output starts late, so the library's writes block on a full pipe too.
  std::thread feeder([&] {
    for (size_t sent = 0; sent < plain.size();) {
      pthread_kill(worker, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const ssize_t n = write(in_write.get(), plain.data() + sent, std::min<size_t>(20000, plain.size() - sent));
      ASSERT_GT(n, 0) << "the library stopped reading: " << std::strerror(errno);
      sent += size_t(n);
    }
    in_write = Fd();
  });
  std::thread drain([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint8_t buffer[4096];
    ssize_t n;
    while ((n = read(out_read.get(), buffer, sizeof(buffer))) > 0) output.insert(output.end(), buffer, buffer + n);
  });
  std::thread poker([&] {
    while (!done) {
      pthread_kill(worker, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const uint32_t status = Compress(in_read.handle(), out_write.handle(), 0xFFFFFFFF, nullptr);
  done = true;
  in_read = Fd();  // see SIGPIPE above
  poker.join();
  feeder.join();
  out_write = Fd();
  drain.join();
  sigaction(SIGUSR1, &previous, nullptr);
  sigaction(SIGPIPE, &previous_pipe, nullptr);
  EXPECT_EQ(status, ZelStatusOk);
  EXPECT_GT(interruptions.load(), 0);
  EXPECT_EQ(RunPipeExport(PipeExtract, output), std::make_pair(ZelStatusOk, plain));
}

TEST(Interrupts, AWriteToASocketCutShortByASignalIsFollowedByTheRest) {
  // A stream socket takes a write in parts as room frees up; a signal that comes between two
  // parts ends the write with what was sent so far. Extract writes 4096 bytes at a time, more
  // than the smallest send buffer takes at once.
  struct sigaction action = {};
  action.sa_handler = CountInterruption;
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Fd out_write(fds[0]), out_read(fds[1]);
  const int smallest = 1;  // raised to the kernel's least
  ASSERT_EQ(setsockopt(out_write.get(), SOL_SOCKET, SO_SNDBUF, &smallest, sizeof(smallest)), 0);
  const Bytes plain = TextLike(200000, 29);
  TempFile in_file(ReferenceStream(plain));
  Fd in = in_file.Reader();
  const int interrupted_before = interruptions.load();
  const pthread_t worker = pthread_self();
  std::atomic<bool> done{false};
  Bytes output;
  // A slow reader, so that the writes wait for room.
  std::thread drain([&] {
    uint8_t buffer[512];
    ssize_t n;
    while ((n = read(out_read.get(), buffer, sizeof(buffer))) > 0) {
      output.insert(output.end(), buffer, buffer + n);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  std::thread poker([&] {
    while (!done) {
      pthread_kill(worker, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  const uint32_t status = Extract(in.handle(), out_write.handle(), 0xFFFFFFFF, nullptr);
  done = true;
  poker.join();
  out_write = Fd();
  drain.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(status, ZelStatusOk);
  EXPECT_GT(interruptions.load(), interrupted_before);
  EXPECT_EQ(output.size(), plain.size());
  EXPECT_TRUE(output == plain);
}

}  // namespace
}  // namespace zel_test
