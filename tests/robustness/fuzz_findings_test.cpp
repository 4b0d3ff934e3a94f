// fuzz_findings_test.cpp: faults the fuzz targets found, each pinned by the smallest case that shows it.
#include <gtest/gtest.h>

#include "expand_session.h"
#include "memory_callbacks.h"

namespace zel_test {
namespace {

// session target: a piece that showed a bad header was only taken as far as the session's input
// block (2048 bytes), though the contract says a failed session takes every byte of that piece;
// later pieces are not taken at all.
TEST(FuzzFindings, ExpandSessionTakesTheWholePieceThatShowsABadHeaderAndNothingAfter) {
  TestEngineArea area(0x0B);
  auto* session = reinterpret_cast<zel::ExpandSession*>(area.get());
  MemorySink sink;
  for (const Bytes& header : {BytesOf({0x00, 0x00}), BytesOf({0x02, 0x06})}) {
    Bytes piece = header;
    piece.resize(5000, 0xFF);
    zel::BeginExpandSession(session, MemorySink::Write, &sink);
    size_t used = 0;
    EXPECT_EQ(zel::FeedExpandSession(session, piece.data(), piece.size(), &used), zel::ExpandFailed);
    EXPECT_EQ(used, piece.size());
    EXPECT_EQ(zel::FeedExpandSession(session, piece.data(), 10, &used), zel::ExpandFailed);
    EXPECT_EQ(used, 0u);
    uint64_t stream_bytes = 1;
    EXPECT_NE(zel::FinishExpandSession(session, &stream_bytes), zel::EngineOk);
    EXPECT_EQ(stream_bytes, 0u);
  }
  EXPECT_TRUE(sink.data.empty());
}

}  // namespace
}  // namespace zel_test
