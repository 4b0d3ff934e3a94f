// no_exceptions_test.cpp: the C++ layer's file helpers in a program built without exceptions.
//
// Here any throw ends the program, so a failure the layer leaves to a stream that throws shows
// as a crash rather than as a status. Exit status 0 when every case gave its status.
#include <cstdio>
#include <filesystem>
#include <string>

#include "process_tag.h"
#include "zelcompress.hpp"

int main() {
  namespace fs = std::filesystem;
  const fs::path directory = fs::temp_directory_path() / ("zel_no_exceptions_" + zel_test::ProcessTag());
  const fs::path input_directory = directory / "a-directory", output = directory / "out";
  fs::create_directories(input_directory);

  struct Case {
    const char* name;
    uint32_t status;
  };
  const Case cases[] = {
      {"CompressFile", zelcompress::CompressFile(input_directory, output).status},
      {"ExpandFile", zelcompress::ExpandFile(input_directory, output).status},
  };
  int failures = 0;
  for (const Case& c : cases) {
    if (c.status != ZelStatusReadFailed) {
      std::fprintf(stderr, "%s of a directory: %s (0x%08X)\n", c.name, ZelStatusMessage(c.status), unsigned(c.status));
      ++failures;
    }
  }
  if (fs::exists(output)) {
    std::fprintf(stderr, "an output was left behind\n");
    ++failures;
  }
  fs::remove_all(directory);
  return failures == 0 ? 0 : 1;
}
