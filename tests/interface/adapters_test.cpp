// adapters_test.cpp: the file adapters and the block's life, call by call, over the scripted platform layer.
#include <gtest/gtest.h>

#include "compressor.h"
#include "reference_stream.h"
#include "scripted_platform.h"
#include "stream_format.h"
#include "thread_block.h"

namespace zel_test {
namespace {

// Progress reports go into the OS call log, so their order against the reads shows.
uint32_t ZEL_CDECL LogProgress(uint32_t bytes_read, uint32_t reserved, uint32_t total_bytes) {
  EXPECT_EQ(reserved, 0u);
  // An entry is kind, count, result. For a read or write that is the bytes asked for and the bytes
  // moved; a report puts its bytes read and its total in the same two places, so {'P', 4096, 4096}
  // is a report made with the whole budget read.
  OsCalls().push_back({'P', bytes_read, total_bytes});
  // Nonzero lets the call go on; a callback that returns 0 cancels it, as the cancellation test
  // below does.
  return 1;
}

// Gives copies in log order, and an empty vector if no such call was made, so tests check the size
// before they index or take back().
std::vector<OsCall> CallsOf(char kind) {
  std::vector<OsCall> out;
  for (const OsCall& call : OsCalls())
    if (call.kind == kind) out.push_back(call);
  return out;
}

class Adapters : public ::testing::Test {
 protected:
  // The log is shared by all tests, so entries left by an earlier one would upset the exact
  // comparisons.
  void SetUp() override { OsCalls().clear(); }
  // The thread's block lives from its first call to here, as from attach to detach.
  void TearDown() override { zel::OnThreadDetach(); }
};

TEST_F(Adapters, EachReadFollowsItsProgressReportAndASpentBudgetReadsNothing) {
  ScriptedFile in{RandomBytes(4096, 1)}, out;
  EXPECT_EQ(Compress(in.handle(), out.handle(), 4096, LogProgress), ZelStatusOk);
  // Writes may come between them, as the compressor parses.
  std::vector<OsCall> reads_and_reports;
  for (const OsCall& call : OsCalls())
    if (call.kind != 'W') reads_and_reports.push_back(call);
  // The compressor asks for input twice. The first request reads all 4096 bytes; the second still
  // makes its report, but with nothing left of the budget no read follows it.
  EXPECT_EQ(reads_and_reports, (std::vector<OsCall>{{'P', 0, 4096}, {'R', 4096, 4096}, {'P', 4096, 4096}}));
  EXPECT_EQ(out.data, ReferenceStream(in.data));
}

TEST_F(Adapters, TheReadThatReachesTheBudgetIsCutToIt) {
  ScriptedFile in{RandomBytes(9000, 2)}, out;
  EXPECT_EQ(Compress(in.handle(), out.handle(), 4100, LogProgress), ZelStatusOk);
  const std::vector<OsCall> reads = CallsOf('R');
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0], (OsCall{'R', 4096, 4096}));
  // The first read leaves 4100 - 4096 = 4 bytes of budget, so the second asks the OS for just 4,
  // although the file still holds 4904. Checking the count, not only the result, shows that the
  // request itself was cut.
  EXPECT_EQ(reads[1].count, 4u);
  EXPECT_EQ(in.position, 4100u);
  ASSERT_FALSE(CallsOf('P').empty());
  EXPECT_EQ(CallsOf('P').back(), (OsCall{'P', 4100, 4100}));
}

// Both budgets have their top bit set and would be negative as signed 32-bit numbers. A plain
// signed comparison with the request size would take them for spent.
TEST_F(Adapters, ABudgetOfTwoToTheThirtyFirstOrMoreNeverShortensARead) {
  for (uint32_t budget : {0x80000000u, 0xFFFFFFFFu}) {
    OsCalls().clear();
    ScriptedFile in{RandomBytes(5000, 3)}, out;
    EXPECT_EQ(Compress(in.handle(), out.handle(), budget, nullptr), ZelStatusOk);
    const std::vector<OsCall> reads = CallsOf('R');
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads[0], (OsCall{'R', 4096, 4096}));
    // 5000 - 4096 = 904: this read is short because the file ends, not because of the budget. The
    // engine learns of the end from a later read that gives 0.
    EXPECT_EQ(reads[1].result, 904u);
    EXPECT_EQ(reads.back().result, 0u);
  }
}

TEST_F(Adapters, UnderABudgetOfTwoToTheThirtyFirstOrMoreProgressCountsTheBytesRead) {
  for (uint32_t budget : {0x80000000u, 0xFFFFFFFFu}) {
    OsCalls().clear();
    ScriptedFile in{RandomBytes(5000, 3)}, out;
    EXPECT_EQ(Compress(in.handle(), out.handle(), budget, LogProgress), ZelStatusOk);
    // The third report comes before the read that finds the end of the file, so it already counts
    // 4096 + 904 = 5000. The total is the caller's budget, passed on unchanged.
    EXPECT_EQ(CallsOf('P'), (std::vector<OsCall>{{'P', 0, budget}, {'P', 4096, budget}, {'P', 5000, budget}}));
  }
}

TEST_F(Adapters, AFailedReadLatchesAndNothingMoreReachesTheOs) {
  for (auto run : {Compress, Extract}) {
    OsCalls().clear();
    // The second read fails after delivering 100 bytes, which still go to the engine.
    ScriptedFile in{run == Compress ? RandomBytes(20000, 4) : ReferenceStream(RandomBytes(20000, 4))}, out;
    // Counted from 0, so the first read succeeds and the second one fails.
    in.failing_read = 1;
    in.failed_read_bytes = 100;
    EXPECT_EQ(run(in.handle(), out.handle(), 0xFFFFFFFF, LogProgress), ZelStatusReadFailed);
    ASSERT_FALSE(OsCalls().empty());
    // The two exports ask for different read sizes, so the count is taken from the entry itself
    // and only the kind and the 100 bytes are tested. A read as the last entry also rules out any
    // later report or write.
    EXPECT_EQ(OsCalls().back(), (OsCall{'R', OsCalls().back().count, 100}));
    EXPECT_EQ(CallsOf('R').size(), 2u);
  }
}

TEST_F(Adapters, AFailedWriteLatchesDiskFullOrWriteFailedAndNothingMoreReachesTheOs) {
  // Only error 112 becomes the disk-full status; 5 and 39 both come back as the general write
  // failure.
  const struct {
    uint32_t error;
    uint32_t status;
  } cases[] = {{112, ZelStatusDiskFull}, {5, ZelStatusWriteFailed}, {39, ZelStatusWriteFailed}};
  for (const auto& c : cases) {
    OsCalls().clear();
    ScriptedFile in{RandomBytes(40000, 5)}, out;
    out.failing_write = 0;
    out.write_error = c.error;
    EXPECT_EQ(Compress(in.handle(), out.handle(), 40000, LogProgress), c.status) << c.error;
    ASSERT_FALSE(OsCalls().empty());
    EXPECT_EQ(OsCalls().back(), (OsCall{'W', 2048, 0}));
    EXPECT_EQ(CallsOf('W').size(), 1u);
    // The input is not read to its end: a failed write stops the reads too, not just further
    // writes.
    EXPECT_LT(in.position, 40000u);
  }
}

TEST_F(Adapters, AShortWriteIsFollowedByWritesOfTheRest) {
  ScriptedFile in{RandomBytes(10000, 6)}, out;
  out.write_limit = 1000;
  EXPECT_EQ(Compress(in.handle(), out.handle(), 10000, nullptr), ZelStatusOk);
  EXPECT_EQ(out.data, ReferenceStream(in.data));
  const std::vector<OsCall> writes = CallsOf('W');
  ASSERT_GE(writes.size(), 3u);
  // Each write asks for what the one before left of the same 2048-byte piece: 2048 - 1000 = 1048,
  // then 1048 - 1000 = 48, which fits under the limit.
  EXPECT_EQ(writes[0], (OsCall{'W', 2048, 1000}));
  EXPECT_EQ(writes[1], (OsCall{'W', 1048, 1000}));
  EXPECT_EQ(writes[2], (OsCall{'W', 48, 48}));
}

TEST_F(Adapters, AWriteThatTakesNothingIsAFailedWrite) {
  ScriptedFile in{RandomBytes(10000, 7)}, out;
  out.write_limit = 0;
  EXPECT_EQ(Compress(in.handle(), out.handle(), 10000, nullptr), ZelStatusWriteFailed);
  // Going on with the rest after a write that took 0 bytes would repeat the same request for ever,
  // so the call must end after this one.
  EXPECT_EQ(CallsOf('W'), (std::vector<OsCall>{{'W', 2048, 0}}));
}

TEST_F(Adapters, AFinalWriteOfZeroBytesReachesTheOs) {
  ScriptedFile in{BytesOf({0x00, 0x06, 0x01, 0xFF})}, out;
  // Taking nothing of nothing is no failure.
  out.write_limit = 0;
  EXPECT_EQ(Extract(in.handle(), out.handle(), 100, nullptr), ZelStatusOk);
  EXPECT_EQ(CallsOf('W'), (std::vector<OsCall>{{'W', 0, 0}}));
}

TEST_F(Adapters, ACancellationAfterTheBudgetDropsTheRestOfTheStream) {
  ScriptedFile in{RandomBytes(4096, 8)}, out;
  // It captures nothing, so it converts to the plain function pointer the export takes. It returns
  // 1 at 0 of 4096 bytes and 0, which cancels, at 4096 of 4096.
  auto cancel_when_done = [](uint32_t bytes_read, uint32_t, uint32_t total_bytes) ZEL_CDECL -> uint32_t {
    OsCalls().push_back({'P', bytes_read, total_bytes});
    return bytes_read < total_bytes;
  };
  EXPECT_EQ(Compress(in.handle(), out.handle(), 4096, cancel_when_done), ZelStatusCancelled);
  // After the report that cancelled, the OS sees nothing: the stream's end is not written.
  ASSERT_FALSE(OsCalls().empty());
  EXPECT_EQ(OsCalls().back(), (OsCall{'P', 4096, 4096}));
  EXPECT_EQ(CallsOf('R').size(), 1u);
}

// --- The block -------------------------------------------------------------------------------

TEST_F(Adapters, AFreshBlockIsZeroButForItsBudgetAndLastsUntilDetach) {
  // The counters run on from test to test, so only differences from these values mean anything.
  const int allocations = AllocationCount(), releases = ReleaseCount();
  ASSERT_TRUE(zel::OnThreadAttach());
  const zel::ThreadBlock* block = zel::CurrentThreadBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->remaining_bytes, -1);
  EXPECT_EQ(block->status, 0u);
  EXPECT_EQ(block->input_handle, nullptr);
  EXPECT_EQ(block->output_handle, nullptr);
  EXPECT_EQ(block->total_bytes, 0u);
  EXPECT_EQ(block->progress_callback, nullptr);
  EXPECT_EQ(std::count(block->engine_area, block->engine_area + zel::EngineAreaSize, 0), ptrdiff_t(zel::EngineAreaSize));
  // Calls work in that block; none allocates another.
  ScriptedFile in{TextLike(5000, 9)}, out;
  EXPECT_EQ(Compress(in.handle(), out.handle(), 5000, nullptr), ZelStatusOk);
  MemoryPipe pipe(out.data);
  EXPECT_EQ(PipeExtract(MemoryPipe::Read, MemoryPipe::Write, &pipe), ZelStatusOk);
  EXPECT_EQ(pipe.sink.data, in.data);
  EXPECT_EQ(zel::CurrentThreadBlock(), block);
  // The one allocation is the attach; both exports found that block and used it.
  EXPECT_EQ(AllocationCount(), allocations + 1);
  zel::OnThreadDetach();
  EXPECT_EQ(ReleaseCount(), releases + 1);
  // From the detach on, the local pointer refers to freed memory and must not be read.
  EXPECT_EQ(zel::CurrentThreadBlock(), nullptr);
}

TEST_F(Adapters, AThreadWithoutABlockGetsOneAtFirstUseOrOutOfMemory) {
  FailAllocations(1);
  EXPECT_FALSE(zel::OnThreadAttach());  // the attach allocation fails: no block yet
  ScriptedFile in{TextLike(3000, 10)}, out;
  MemoryPipe pipe(in.data);
  // One failure for each of the four calls below: a call that fails leaves no block behind, so the
  // next one tries to allocate again.
  FailAllocations(4);
  EXPECT_EQ(PipeCompress(MemoryPipe::Read, MemoryPipe::Write, &pipe), ZelStatusOutOfMemory);
  EXPECT_EQ(PipeExtract(MemoryPipe::Read, MemoryPipe::Write, &pipe), ZelStatusOutOfMemory);
  EXPECT_EQ(Compress(in.handle(), out.handle(), 3000, LogProgress), ZelStatusOutOfMemory);
  EXPECT_EQ(Extract(in.handle(), out.handle(), 3000, LogProgress), ZelStatusOutOfMemory);
  EXPECT_TRUE(pipe.log.events.empty());
  EXPECT_TRUE(OsCalls().empty());
  // The argument tests and a count of 0 come before the block is looked for.
  const int allocations = AllocationCount();
  // Allocation would succeed again by now, so an unchanged count shows that these calls never
  // tried it. The plain side is Compress's input but Extract's output, hence the same status for
  // both.
  EXPECT_EQ(Compress(nullptr, out.handle(), 3000, nullptr), ZelStatusNoPlainHandle);
  EXPECT_EQ(Extract(in.handle(), nullptr, 3000, nullptr), ZelStatusNoPlainHandle);
  EXPECT_EQ(Compress(in.handle(), out.handle(), 0, nullptr), ZelStatusOk);
  EXPECT_EQ(PipeCompress(nullptr, MemoryPipe::Write, &pipe), ZelStatusNoCallback);
  EXPECT_EQ(AllocationCount(), allocations);
  EXPECT_EQ(zel::CurrentThreadBlock(), nullptr);
  // Once memory is there, the first call gets the block and works.
  EXPECT_EQ(Compress(in.handle(), out.handle(), 3000, nullptr), ZelStatusOk);
  EXPECT_EQ(AllocationCount(), allocations + 1);
  EXPECT_EQ(out.data, ReferenceStream(in.data));
}

// POSIX may find no room for the slot's value (ENOMEM): the block made for it must not be lost.
TEST_F(Adapters, ABlockWhoseSlotCannotBeStoredIsFreedAndTheCallIsOutOfMemory) {
  const int allocations = AllocationCount(), releases = ReleaseCount();
  MemoryPipe pipe(TextLike(3000, 11));
  FailSlotStores(1);
  EXPECT_EQ(PipeCompress(MemoryPipe::Read, MemoryPipe::Write, &pipe), ZelStatusOutOfMemory);
  EXPECT_TRUE(pipe.log.events.empty());
  EXPECT_EQ(AllocationCount(), allocations + 1);
  // One allocation matched by one release: the block was made, could not be stored and was given
  // back before the call returned.
  EXPECT_EQ(ReleaseCount(), releases + 1);
  EXPECT_EQ(zel::CurrentThreadBlock(), nullptr);
}

// What Windows' thread detach leaves: calls made on the thread after it each free their block.
TEST_F(Adapters, AfterTheThreadsEndEveryCallFreesTheBlockItTook) {
  ASSERT_TRUE(zel::OnThreadAttach());
  // Taken after the attach, so the first release counted is that of the attached block, freed by
  // the thread's end.
  const int allocations = AllocationCount(), releases = ReleaseCount();
  zel::OnThreadEnd();
  EXPECT_EQ(ReleaseCount(), releases + 1);
  const Bytes plain = InputThatShowsTheArea();
  for (int call = 1; call <= 2; ++call) {
    MemoryPipe pipe(plain);
    EXPECT_EQ(PipeCompress(MemoryPipe::Read, MemoryPipe::Write, &pipe), ZelStatusOk);
    // Each call's block is a fresh one, so each gives the reference stream.
    EXPECT_EQ(pipe.sink.data, ReferenceStream(plain));
    EXPECT_EQ(AllocationCount(), allocations + call);
    // The 1 is the attached block; each call then adds one release to match its own allocation.
    EXPECT_EQ(ReleaseCount(), releases + 1 + call);
    EXPECT_EQ(zel::CurrentThreadBlock(), nullptr);
  }
  MemoryPipe pipe(plain);
  FailAllocations(1);
  EXPECT_EQ(PipeCompress(MemoryPipe::Read, MemoryPipe::Write, &pipe), ZelStatusOutOfMemory);
  EXPECT_TRUE(pipe.log.events.empty());
}

TEST_F(Adapters, ProcessAttachGivesTheLoadingThreadItsBlockAndDetachFreesIt) {
  const int releases = ReleaseCount();
  ASSERT_TRUE(zel::OnProcessAttach(true));
  ASSERT_NE(zel::CurrentThreadBlock(), nullptr);
  EXPECT_EQ(zel::CurrentThreadBlock()->remaining_bytes, -1);
  zel::OnProcessDetach();
  EXPECT_EQ(ReleaseCount(), releases + 1);
  EXPECT_EQ(zel::CurrentThreadBlock(), nullptr);
  // The detach above left the thread without a block, so this attach has to allocate, and its
  // failure must show in the result.
  FailAllocations(1);
  EXPECT_FALSE(zel::OnProcessAttach(true));
}

}  // namespace
}  // namespace zel_test
