/* append_stdout.c: runs a command with its standard output opened on FILE for appending only.
 *
 *   zel_test_append_stdout FILE PROGRAM [ARGUMENT...]
 *
 * The handle has FILE_APPEND_DATA without FILE_WRITE_DATA, as Go's and Rust's append modes open
 * it: every write lands at the end whatever the handle's position says. Exits with PROGRAM's
 * status, or 125 when it cannot be run. */
#include <windows.h>
#include <stdio.h>

/* The rest of the command line after `count` arguments, quoted as the caller quoted them. */
static wchar_t* SkipArguments(wchar_t* line, int count) {
  for (int i = 0; i < count; ++i) {
    int quoted = 0;
    while (*line == L' ' || *line == L'\t') ++line;
    for (; *line != 0 && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
      if (*line == L'"') quoted = !quoted;
    }
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

int main(void) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == NULL || count < 3) {
    fprintf(stderr, "usage: zel_test_append_stdout FILE PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE output = CreateFileW(arguments[1], FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (output == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "zel_test_append_stdout: cannot open the output: error %lu\n", GetLastError());
    return 125;
  }
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  if (!CreateProcessW(arguments[2], SkipArguments(GetCommandLineW(), 2), NULL, NULL, TRUE, 0, NULL, NULL, &startup,
                      &process)) {
    fprintf(stderr, "zel_test_append_stdout: cannot run the program: error %lu\n", GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  return (int)status;
}
