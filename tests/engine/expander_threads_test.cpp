// expander_threads_test.cpp: a push session on one thread while ExpandStream runs on another, each in its own area.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "expand_session.h"
#include "expander.h"
#include "expander_corpus.h"

namespace {

using namespace zel;
using namespace zel_test;

// Expands one stream through the pull call on a second thread while the main thread pushes another
// through a session, four rounds each. Collect appends the session's output as its callback
// delivers it, and each side compares its result with its builder's expected bytes.
struct Collect {
  Bytes data;
  static void ZEL_CDECL Write(void* buffer, uint32_t* count, void* user) {
    auto* self = static_cast<Collect*>(user);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    self->data.insert(self->data.end(), bytes, bytes + *count);
  }
};

TEST(ExpandThreads, SessionBesidePullCall) {
  const StreamBuilder pulled = RandomItems(21, ModeBinary, 6, 200000);
  const StreamBuilder pushed = RandomItems(22, ModeText, 5, 200000);
  // Only the second thread touches this until the join, so a plain bool is enough.
  bool pull_ok = true;
  std::thread other([&] {
    for (int round = 0; round < 4; ++round) {
      const PullRun run = RunExpandStream(pulled.Stream(), RandomPieces(round));
      pull_ok = pull_ok && run.result == EngineOk && run.output == pulled.Output();
    }
  });
  for (int round = 0; round < 4; ++round) {
    auto session = std::make_unique<ExpandSession>();
    Collect out;
    BeginExpandSession(session.get(), &Collect::Write, &out);
    const Bytes in = pushed.Stream();
    // The last piece is cut to what remains: 1000 bytes would go in as 333, 333, 333 and 1.
    for (size_t offset = 0; offset < in.size(); offset += 333) {
      size_t used;
      FeedExpandSession(session.get(), in.data() + offset, std::min<size_t>(333, in.size() - offset), &used);
    }
    EXPECT_EQ(FinishExpandSession(session.get(), nullptr), EngineOk);
    EXPECT_EQ(out.data, pushed.Output());
  }
  // Must come before pull_ok is read; destroying a std::thread that is still joinable would
  // terminate the program.
  other.join();
  EXPECT_TRUE(pull_ok);
}

}  // namespace
