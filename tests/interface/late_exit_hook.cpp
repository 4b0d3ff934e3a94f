// late_exit_hook.cpp: a test library whose exit code runs after libZelCompress's, in a process the library has left.
//
// At exit the dynamic loader runs each library's exit code in the order the libraries were
// loaded, dependencies last; linked after libZelCompress and depending on nothing of it, this
// one comes after it. The test that registers a hook checks that this order held.
#include <atomic>

namespace {

std::atomic<void (*)()> late_hook{nullptr};

__attribute__((destructor)) void RunLateHook() {
  if (void (*hook)() = late_hook.load()) hook();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ZelTestRunAtLateExit(void (*hook)()) { late_hook = hook; }
