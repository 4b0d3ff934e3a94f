// process_tag.h: a tag that keeps a test's temporary files apart from other runs of it at the same time.
#pragma once

#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace zel_test {

inline std::string ProcessTag() {
#ifdef _WIN32
  return std::to_string(_getpid());
#else
  return std::to_string(getpid());
#endif
}

}  // namespace zel_test
