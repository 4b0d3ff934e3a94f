// dll_exit_test.cpp: a process that ends while its other threads use the process heap, with ZelCompress.dll loaded.
//
// ExitProcess stops the other threads wherever they are, perhaps holding the heap's lock, and
// then notifies the libraries; one that frees memory then waits for that lock forever (on
// Windows the process is cut short instead, before the other libraries' notifications).
// The program runs itself as a child many times over and fails when a child does not end.
// It links no C runtime, whose own exit code would wait for the heap just the same:
// KERNEL32 and ZelCompress.dll are all the child has.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

constexpr int ChildRuns = 20;
constexpr DWORD ChildTimeoutMs = 5000;

DWORD WINAPI UseTheHeap(void*) {
  HANDLE heap = GetProcessHeap();
  for (;;) HeapFree(heap, 0, HeapAlloc(heap, 0, 30000));
}

// Loads the library, starts the threads and ends the process under them.
[[noreturn]] void RunChild() {
  if (LoadLibraryA("ZelCompress.dll") == nullptr) ExitProcess(2);
  for (int t = 0; t < 8; ++t) CreateThread(nullptr, 0, UseTheHeap, nullptr, 0, nullptr);
  Sleep(5);
  ExitProcess(0);
}

void Print(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, DWORD(lstrlenA(text)), &written, nullptr);
}

// Counts here are below 100.
void PrintCount(const char* label, int count) {
  const char text[3] = {count < 10 ? char('0' + count) : char('0' + count / 10), count < 10 ? '\0' : char('0' + count % 10),
                        '\0'};
  Print(label);
  Print(text);
}

}  // namespace

extern "C" [[noreturn]] void __stdcall ExitTestStart() {
  const char* command = GetCommandLineA();
  for (const char* c = command; *c != 0; ++c) {
    if (c[0] == ' ' && c[1] == '-' && c[2] == '-' && c[3] == 'c') RunChild();
  }
  char path[MAX_PATH];
  char child_command[MAX_PATH + 16];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  lstrcpyA(child_command, "\"");
  lstrcatA(child_command, path);
  lstrcatA(child_command, "\" --child");

  int hung = 0, failed = 0;
  for (int run = 0; run < ChildRuns; ++run) {
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    PROCESS_INFORMATION child;
    if (!CreateProcessA(nullptr, child_command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
      ++failed;
      continue;
    }
    if (WaitForSingleObject(child.hProcess, ChildTimeoutMs) == WAIT_TIMEOUT) {
      ++hung;
      TerminateProcess(child.hProcess, 3);
      WaitForSingleObject(child.hProcess, INFINITE);
    } else {
      DWORD code = 1;
      GetExitCodeProcess(child.hProcess, &code);
      if (code != 0) ++failed;
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  PrintCount("children that did not end: ", hung);
  PrintCount(", that failed: ", failed);
  PrintCount(", of ", ChildRuns);
  Print(hung == 0 && failed == 0 ? ": ok\n" : ": FAILED\n");
  ExitProcess(hung == 0 && failed == 0 ? 0 : 1);
}
