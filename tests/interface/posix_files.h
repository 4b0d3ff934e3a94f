// posix_files.h: real files, descriptors and write-recording sockets for the native interface tests.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "compressor_api.h"
#include "memory_callbacks.h"

namespace zel_test {

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  ZelHandle handle() const { return ZelHandleFromFd(fd_); }
  off_t Position() const { return lseek(fd_, 0, SEEK_CUR); }

 private:
  int fd_;
};

// A file in the temporary directory, removed at the end of the test.
class TempFile {
 public:
  explicit TempFile(const Bytes& contents = {}) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr ? dir : "/tmp") + "/zel_interface_XXXXXX";
    const int fd = mkstemp(path_.data());
    EXPECT_GE(fd, 0);
    if (!contents.empty()) {
      EXPECT_EQ(write(fd, contents.data(), contents.size()), ssize_t(contents.size()));
    }
    close(fd);
  }
  TempFile(const TempFile&) = delete;
  ~TempFile() { unlink(path_.c_str()); }

  Fd Open(int flags) const { return Fd(open(path_.c_str(), flags)); }
  Fd Reader() const { return Open(O_RDONLY); }
  Fd Writer() const { return Open(O_WRONLY | O_TRUNC); }
  Bytes Contents() const {
    Bytes out;
    Fd fd = Reader();
    uint8_t buffer[65536];
    ssize_t n;
    while ((n = read(fd.get(), buffer, sizeof(buffer))) > 0) out.insert(out.end(), buffer, buffer + n);
    return out;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// An output handle that sees every OS write as it was made: a datagram socket keeps each
// write(), also one of 0 bytes, as one datagram, which a drain thread collects.
class WriteRecorder {
 public:
  WriteRecorder() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, fds), 0);
    write_end_ = Fd(fds[0]);
    read_end_ = Fd(fds[1]);
    drain_ = std::thread([this] {
      std::vector<uint8_t> buffer(1 << 17);
      for (;;) {
        const ssize_t n = recv(read_end_.get(), buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        // Finish's end mark: longer than any write the library makes (at most 4096 bytes).
        if (n == EndMarkBytes) return;
        sizes_.push_back(uint32_t(n));
        data_.insert(data_.end(), buffer.begin(), buffer.begin() + n);
      }
    });
  }
  ~WriteRecorder() { Finish(); }

  ZelHandle handle() const { return write_end_.handle(); }

  // Ends the recording; the sizes and bytes are complete afterwards.
  void Finish() {
    if (!drain_.joinable()) return;
    const std::vector<uint8_t> end_mark(EndMarkBytes);
    EXPECT_EQ(send(write_end_.get(), end_mark.data(), end_mark.size(), 0), ssize_t(EndMarkBytes));
    drain_.join();
  }
  const std::vector<uint32_t>& Sizes() {
    Finish();
    return sizes_;
  }
  const Bytes& Data() {
    Finish();
    return data_;
  }

 private:
  static constexpr size_t EndMarkBytes = 5000;
  Fd write_end_, read_end_;
  std::vector<uint32_t> sizes_;
  Bytes data_;
  std::thread drain_;
};

}  // namespace zel_test
