// file_system.h: the few OS services the tool needs (files, descriptors, terminals, signals), one name for both platforms.
//
// Paths are UTF-8 everywhere; on Windows they are widened for the OS, so every file name works,
// not only those of the ANSI code page.
//
// Everything here works on C runtime descriptors: POSIX descriptors on Linux, the runtime's
// _open descriptors on Windows (whose OS handle _get_osfhandle gives). Errors come back as
// errno values, turned into words by ErrorText.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compressor_api.h"

namespace zelcli {

inline constexpr int StandardInput = 0;
inline constexpr int StandardOutput = 1;
inline constexpr int StandardError = 2;

// Run once, before anything is opened. A standard descriptor that is closed (`zelcompress -c f
// >&-`) gets a placeholder on POSIX, a socket connected to nothing, which no path opens and on
// which every read and write fails: otherwise the first file the tool opened would take its
// number and pass for standard output or input. On Windows only the standard handles are
// looked at: a missing one counts as closed.
void ReserveStandardDescriptors();
// Whether fd (0, 1 or 2) was closed when the tool started.
bool StandardDescriptorClosed(int fd);

// The command line as UTF-8 strings: on Windows taken from the wide command line, elsewhere argv
// as it is.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

struct FileInfo {
  bool exists = false;
  bool is_regular = false;
  bool is_directory = false;
  uint64_t size_bytes = 0;
  uint32_t permissions = 0;  // the low 12 mode bits on POSIX; unused on Windows
  uint32_t owner = 0;        // user and group on POSIX; unused on Windows
  uint32_t group = 0;
  int64_t modified_seconds = 0;
  int64_t modified_nanoseconds = 0;
  uint64_t device = 0;  // the volume serial number on Windows
  uint64_t inode = 0;  // the file index on Windows; 0 when unknown: same-file tests then compare names only
};

// Fills *info for path (following symbolic links). Returns 0, or the errno value; a path that
// does not exist is not an error: info->exists is false.
int StatPath(const std::string& path, FileInfo* info);
int StatDescriptor(int fd, FileInfo* info);
// Whether path itself, not followed, is a symbolic link (on Windows, a reparse point).
bool IsSymbolicLink(const std::string& path);
// Whether a and b are one file by device and inode (on Windows volume and file index); false
// where the identity is unknown.
inline bool SameInode(const FileInfo& a, const FileInfo& b) {
  return a.inode != 0 && a.device == b.device && a.inode == b.inode;
}

// Opens path for reading in binary mode; returns the descriptor, or -1 with *error set.
int OpenForReading(const std::string& path, int* error);
// An existing device or FIFO, opened for writing without truncation.
int OpenExistingForWriting(const std::string& path, int* error);
void CloseDescriptor(int fd);
// Closes fd; 0, or the errno value of a close that failed (the descriptor is gone either way).
int CloseReportingError(int fd);

// Reads at most count bytes; returns the count (0 at the end of the input) or -1 with *error
// set. An interrupted read is retried unless a cancellation was requested, in which case it
// returns -1 with *error = EINTR.
int64_t ReadSome(int fd, void* buffer, size_t count, int* error);
// Writes all count bytes, retrying short and interrupted writes; false with *error set.
bool WriteAll(int fd, const void* buffer, size_t count, int* error);

bool IsTerminal(int fd);
// Writes text for a person to read (messages, the listing) as WriteAll does, except that a
// Windows console gets it as UTF-16: its code page is not UTF-8, and a name outside ASCII would
// show as other characters.
bool WriteText(int fd, const std::string& text, int* error);
// Puts a standard descriptor into binary mode (Windows translates line ends otherwise).
void SetBinaryMode(int fd);
// The library's handle for a descriptor.
ZelHandle HandleOfDescriptor(int fd);
// Whether each write to fd moves its position by what was written, so the library's handle
// route can count its output by position. Not so for pipes, for devices such as /dev/null that
// accept a seek but keep no position, nor for files opened for appending, whose position jumps
// to the end of what was there before.
bool PositionCountsWrites(int fd);
int64_t CurrentPosition(int fd);

std::string ErrorText(int error);
// The directory part of path ("." when there is none) and the last component.
std::string DirectoryOf(const std::string& path);
std::string BaseNameOf(const std::string& path);
int RemovePath(const std::string& path);

// A new output file, made under a temporary name in the directory of its final path and put in
// place by Commit only when everything has been written. Until then the final path is never
// touched; a TempOutput that is destroyed uncommitted removes its temporary file.
class TempOutput {
 public:
  TempOutput() = default;
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;
  ~TempOutput() { Discard(); }

  // Creates the temporary file beside final_path; 0 or the errno value.
  int Create(const std::string& final_path);
  int Descriptor() const { return fd_; }
  const std::string& TemporaryPath() const { return temp_path_; }
  // Gives the file the permissions and modification time of the input (where known) and, with
  // take_owner, its owner and group (as far as the process may give them), closes it and renames
  // it to the final path. Without replace an existing final path is an error (EEXIST) and stays
  // as it was. 0 or the errno value; on failure the temporary file is gone.
  int Commit(const FileInfo* like, bool replace, bool take_owner);
  void Discard();

 private:
  int fd_ = -1;
  std::string temp_path_;
  std::string final_path_;
};

// Ctrl-C, SIGTERM and SIGHUP set a flag that the running work polls; blocking reads return
// early. Signals that were ignored when the tool started stay ignored (as for background jobs).
void InstallCancelHandlers();
bool CancelRequested();
// Ends the process the way the cancelling signal would have, after clean-up.
[[noreturn]] void ExitForCancel();
// Runs work on a new thread and waits for it. The cancelling signals go to that thread, not to
// the one waiting in the join: only there do they cut short a write blocked on a pipe whose
// reader has stopped, which would otherwise hold the run until the reader went on. Returns 0,
// or the errno value when no thread could be started (a process limit reached): work did not run.
int RunOnNewThread(const std::function<void()>& work);

}  // namespace zelcli
