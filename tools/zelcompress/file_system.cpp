// file_system.cpp: files, descriptors, terminals and signals for the tool, on POSIX and on Windows.
#if !defined(_WIN32) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE 1  // renameat2
#endif

#include "file_system.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <winioctl.h>
#include <winternl.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelcli {
namespace {

volatile std::sig_atomic_t cancel_signal = 0;
bool standard_descriptor_closed[3] = {};

extern "C" void OnCancelSignal(int signal_number) { cancel_signal = signal_number; }

// A backslash divides a Windows path but is an ordinary character of a POSIX file name.
#if defined(_WIN32)
constexpr const char* PathSeparators = "/\\";
constexpr char PreferredSeparator = '\\';
#else
constexpr const char* PathSeparators = "/";
constexpr char PreferredSeparator = '/';
#endif

// The length of a leading drive ("C:"), after which a Windows path may go on without a
// separator: "C:name" is name in drive C's current directory. 0 on POSIX, and where there is none.
size_t DriveLength(const std::string& path) {
#if defined(_WIN32)
  const char letter = static_cast<char>(path.empty() ? 0 : path[0] | 0x20);
  if (path.size() >= 2 && path[1] == ':' && letter >= 'a' && letter <= 'z') return 2;
#endif
  static_cast<void>(path);
  return 0;
}

}  // namespace

bool CancelRequested() { return cancel_signal != 0; }
bool StandardDescriptorClosed(int fd) { return standard_descriptor_closed[fd]; }

std::string ErrorText(int error) { return std::strerror(error); }

// A root ("/", "C:\\") keeps its separator; a bare drive ("C:") is a directory of its own.
std::string DirectoryOf(const std::string& path) {
  const size_t drive = DriveLength(path);
  size_t slash = path.find_last_of(PathSeparators);
  if (slash == std::string::npos || slash < drive) return drive != 0 ? path.substr(0, drive) : ".";
  if (slash == drive) return path.substr(0, drive + 1);
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  size_t slash = path.find_last_of(PathSeparators);
  return path.substr(slash == std::string::npos ? DriveLength(path) : slash + 1);
}

namespace {

// The system refuses a thread when a process limit is reached; std::thread throws then, and
// uncaught that would abort the tool over its temporary output.
int StartThread(std::thread* worker, const std::function<void()>& work) {
  try {
    *worker = std::thread(work);
  } catch (const std::system_error& failure) {
    return failure.code().value() != 0 ? failure.code().value() : EAGAIN;
  }
  return 0;
}

// The temporary file is named after the output, cut so that the dot and the random suffix still
// fit where the output's own name does (255 bytes is the usual limit of one name).
std::string TempStem(const std::string& final_path) {
  constexpr size_t MaxStemBytes = 255 - 1 - 11;  // "." + the stem + ".tmp-XXXXXX"
  std::string stem = BaseNameOf(final_path);
  if (stem.size() > MaxStemBytes) stem.resize(MaxStemBytes);
  return stem;
}

// The temporary file's name, beside the output: "." + its stem + suffix. A root directory ("/",
// "\\") ends in its separator already; on Windows a doubled one would make a network path of it.
// A bare drive ("C:") takes none either: with one it would be that drive's root, not its current
// directory.
std::string TempNameBeside(const std::string& final_path, const char* suffix) {
  std::string directory = DirectoryOf(final_path);
  const bool bare_drive = directory.size() == DriveLength(directory) && !directory.empty();
  if (!bare_drive && directory.find_last_of(PathSeparators) + 1 != directory.size()) directory += PreferredSeparator;
  return directory + "." + TempStem(final_path) + suffix;
}

}  // namespace

int64_t ReadSome(int fd, void* buffer, size_t count, int* error) {
  for (;;) {
#if defined(_WIN32)
    int result = _read(fd, buffer, static_cast<unsigned>(count));
#else
    ssize_t result = read(fd, buffer, count);
#endif
    if (result >= 0) return result;
    if (errno == EINTR && !CancelRequested()) continue;
    *error = errno;
    return -1;
  }
}

bool WriteAll(int fd, const void* buffer, size_t count, int* error) {
  const char* next = static_cast<const char*>(buffer);
  while (count > 0) {
#if defined(_WIN32)
    int result = _write(fd, next, static_cast<unsigned>(count));
#else
    ssize_t result = write(fd, next, count);
#endif
    if (result < 0) {
      if (errno == EINTR && !CancelRequested()) continue;
      *error = errno;
      return false;
    }
    if (result == 0) {
      *error = EIO;
      return false;
    }
    next += result;
    count -= static_cast<size_t>(result);
  }
  return true;
}

#if defined(_WIN32)

namespace {

std::wstring Widen(const std::string& text) {
  int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), count);
  return wide;
}

std::string Narrow(const wchar_t* wide) {
  int count = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(count > 0 ? count - 1 : 0), '\0');
  if (count > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), count, nullptr, nullptr);
  return text;
}

void FillInfo(const struct _stat64& st, FileInfo* info) {
  info->exists = true;
  info->is_regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  info->is_directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
  info->size_bytes = info->is_regular ? static_cast<uint64_t>(st.st_size) : 0;
  info->permissions = 0;
  info->modified_seconds = st.st_mtime;
  info->modified_nanoseconds = 0;
  info->device = static_cast<uint64_t>(st.st_dev);
  info->inode = 0;
}

// A FILETIME counts 100 ns ticks from 1601; the runtime's times count seconds from 1970.
constexpr uint64_t TicksPerSecond = 10000000;
constexpr uint64_t TicksBefore1970 = 11644473600ull * TicksPerSecond;

// The runtime's stat has no inode, so the volume and file index stand in for device and inode:
// only they tell that two spellings of a name (a.txt, .\A.TXT), or a name and a redirected
// standard handle, are one file. Left at 0 when the system cannot say.
void FillIdentity(HANDLE handle, FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION identity;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &identity)) return;
  info->device = identity.dwVolumeSerialNumber;
  info->inode = (static_cast<uint64_t>(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow;
  // The runtime's stat gives whole seconds, the system 100 ns: an output whose time was cut to the
  // second would be older than its input, out of date to make.
  const uint64_t ticks = (static_cast<uint64_t>(identity.ftLastWriteTime.dwHighDateTime) << 32) |
                         identity.ftLastWriteTime.dwLowDateTime;
  if (ticks < TicksBefore1970) return;
  info->modified_seconds = static_cast<int64_t>((ticks - TicksBefore1970) / TicksPerSecond);
  info->modified_nanoseconds = static_cast<int64_t>((ticks - TicksBefore1970) % TicksPerSecond * 100);
}

// The time of a FileInfo as the system keeps it.
FILETIME FileTimeOf(const FileInfo& info) {
  const uint64_t ticks = static_cast<uint64_t>(info.modified_seconds) * TicksPerSecond + TicksBefore1970 +
                         static_cast<uint64_t>(info.modified_nanoseconds) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

void ReserveStandardDescriptors() {
  const DWORD handles[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = StandardInput; fd <= StandardError; ++fd) {
    HANDLE handle = GetStdHandle(handles[fd]);
    standard_descriptor_closed[fd] = handle == nullptr || handle == INVALID_HANDLE_VALUE;
  }
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

namespace {

// Whether path is a reserved device name (NUL, CON, COM1, ...), which names a device in every
// directory but has no directory entry for the runtime's stat to find. The system spells such a
// name's full path \\.\NAME; a path given in that namespace already is left alone, since it may
// name a disk file as well.
bool IsReservedDeviceName(const std::wstring& path) {
  if (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/')) return false;
  wchar_t full[64];
  DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
  if (length < 5 || length >= std::size(full)) return false;
  std::wstring_view full_path(full, length);
  return full_path.substr(0, 4) == L"\\\\.\\" && full_path.find_first_of(L"\\/", 4) == std::wstring_view::npos;
}

}  // namespace

int StatPath(const std::string& path, FileInfo* info) {
  *info = FileInfo{};
  struct _stat64 st;
  std::wstring wide = Widen(path);
  if (_wstat64(wide.c_str(), &st) != 0) {
    int error = errno;
    // A device: there, not a regular file, so the output goes straight into it.
    if (IsReservedDeviceName(wide)) {
      info->exists = true;
      return 0;
    }
    return error == ENOENT ? 0 : error;
  }
  FillInfo(st, info);
  // Only a disk file is opened to ask: opening a pipe's name would connect to it. No access is
  // asked for and all sharing allowed, so no other opener of the file is in the way.
  if (info->is_regular) {
    HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    FillIdentity(handle, info);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  return 0;
}

int StatDescriptor(int fd, FileInfo* info) {
  *info = FileInfo{};
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0) return errno;
  FillInfo(st, info);
  if (info->is_regular) FillIdentity(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), info);
  return 0;
}

bool IsSymbolicLink(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int OpenForReading(const std::string& path, int* error) {
  int fd = _wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) *error = errno;
  return fd;
}

int OpenExistingForWriting(const std::string& path, int* error) {
  int fd = _wopen(Widen(path).c_str(), _O_WRONLY | _O_BINARY);
  if (fd < 0) *error = errno;
  return fd;
}

void CloseDescriptor(int fd) { _close(fd); }
int CloseReportingError(int fd) { return _close(fd) == 0 ? 0 : errno; }
// _isatty is true for every character device, NUL included; only a console is a terminal. Its
// mode is read only through a handle with read access, which the console opened for writing by
// name lacks (-o CON, or cmd's `> CON` on standard output); the device type tells it then.
bool IsTerminal(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD console_mode;
  if (GetConsoleMode(handle, &console_mode) != 0) return true;
  if (GetFileType(handle) != FILE_TYPE_CHAR) return false;
  IO_STATUS_BLOCK status;
  FILE_FS_DEVICE_INFORMATION device{};
  return NtQueryVolumeInformationFile(handle, &status, &device, sizeof device, FileFsDeviceInformation) >= 0 &&
         device.DeviceType == FILE_DEVICE_CONSOLE;
}
bool WriteText(int fd, const std::string& text, int* error) {
  if (IsTerminal(fd)) {
    std::wstring wide = Widen(text);
    DWORD written = 0;
    if (WriteConsoleW(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), wide.data(), static_cast<DWORD>(wide.size()),
                      &written, nullptr)) {
      return true;
    }
  }
  return WriteAll(fd, text.data(), text.size(), error);
}
void SetBinaryMode(int fd) { _setmode(fd, _O_BINARY); }
ZelHandle HandleOfDescriptor(int fd) { return reinterpret_cast<ZelHandle>(_get_osfhandle(fd)); }
// A handle with FILE_APPEND_DATA but not FILE_WRITE_DATA (Go's and Rust's append modes open such
// a one) writes at the end of the file, whatever its position said before.
bool PositionCountsWrites(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (GetFileType(handle) != FILE_TYPE_DISK) return false;
  IO_STATUS_BLOCK status;
  FILE_ACCESS_INFORMATION access{};
  return NtQueryInformationFile(handle, &status, &access, sizeof access, FileAccessInformation) >= 0 &&
         (access.AccessFlags & FILE_WRITE_DATA) != 0;
}
int64_t CurrentPosition(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }
// Windows refuses to remove a read-only file, where POSIX asks only whether the directory may be
// written; as gzip and zstd do there, the attribute is cleared first (and put back if the file
// stays).
int RemovePath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (_wunlink(wide.c_str()) == 0) return 0;
  int error = errno;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (error != EACCES || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      !SetFileAttributesW(wide.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
    return error;
  }
  if (_wunlink(wide.c_str()) == 0) return 0;
  error = errno;
  SetFileAttributesW(wide.c_str(), attributes);
  return error;
}

int TempOutput::Create(const std::string& final_path) {
  final_path_ = final_path;
  std::string stem = TempNameBeside(final_path, ".tmp-");
  unsigned seed = static_cast<unsigned>(GetTickCount()) ^ (static_cast<unsigned>(_getpid()) << 16);
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 1103515245u + 12345u;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06x", (seed >> 8) & 0xFFFFFFu);
    std::string candidate = stem + suffix;
    int fd = _wopen(Widen(candidate).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      fd_ = fd;
      temp_path_ = candidate;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int TempOutput::Commit(const FileInfo* like, bool replace, bool take_owner) {
  static_cast<void>(take_owner);  // files here have no owner the tool copies
  int result = 0;
  if (_close(fd_) != 0) result = errno;
  fd_ = -1;
  if (result == 0 && like != nullptr && like->modified_seconds >= 0) {
    // A time that cannot be kept is no reason to fail.
    HANDLE handle = CreateFileW(Widen(temp_path_).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      const FILETIME time = FileTimeOf(*like);
      SetFileTime(handle, nullptr, &time, &time);
      CloseHandle(handle);
    }
  }
  if (result == 0) {
    DWORD flags = MOVEFILE_COPY_ALLOWED | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(Widen(temp_path_).c_str(), Widen(final_path_).c_str(), flags)) {
      switch (GetLastError()) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: result = EEXIST; break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: result = ENOENT; break;
        case ERROR_ACCESS_DENIED: result = EACCES; break;
        case ERROR_SHARING_VIOLATION: result = EBUSY; break;
        case ERROR_DISK_FULL: result = ENOSPC; break;
        default: result = EIO; break;
      }
    }
  }
  if (result != 0) _wunlink(Widen(temp_path_).c_str());
  temp_path_.clear();
  return result;
}

void TempOutput::Discard() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) _wunlink(Widen(temp_path_).c_str());
  temp_path_.clear();
}

void InstallCancelHandlers() {
  std::signal(SIGINT, OnCancelSignal);
  std::signal(SIGBREAK, OnCancelSignal);
  std::signal(SIGTERM, OnCancelSignal);
}

void ExitForCancel() { std::_Exit(128 + SIGINT); }

// The console's control handler runs on a thread of its own, and reads and writes are not
// interrupted: the work polls the flag either way.
int RunOnNewThread(const std::function<void()>& work) {
  std::thread worker;
  int error = StartThread(&worker, work);
  if (error == 0) worker.join();
  return error;
}

#else  // POSIX

void ReserveStandardDescriptors() {
  for (int fd = StandardInput; fd <= StandardError; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    standard_descriptor_closed[fd] = true;
    int placeholder = socket(AF_UNIX, SOCK_STREAM, 0);  // the lowest free number: fd itself
    if (placeholder >= 0 && placeholder != fd) {
      dup2(placeholder, fd);
      close(placeholder);
    }
  }
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

namespace {

void FillInfo(const struct stat& st, FileInfo* info) {
  info->exists = true;
  info->is_regular = S_ISREG(st.st_mode);
  info->is_directory = S_ISDIR(st.st_mode);
  info->size_bytes = info->is_regular ? static_cast<uint64_t>(st.st_size) : 0;
  info->permissions = st.st_mode & 07777;
  info->owner = st.st_uid;
  info->group = st.st_gid;
  info->modified_seconds = st.st_mtim.tv_sec;
  info->modified_nanoseconds = st.st_mtim.tv_nsec;
  info->device = st.st_dev;
  info->inode = st.st_ino;
}

}  // namespace

int StatPath(const std::string& path, FileInfo* info) {
  *info = FileInfo{};
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  FillInfo(st, info);
  return 0;
}

int StatDescriptor(int fd, FileInfo* info) {
  *info = FileInfo{};
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  FillInfo(st, info);
  return 0;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int OpenForReading(const std::string& path, int* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) *error = errno;
  return fd;
}

int OpenExistingForWriting(const std::string& path, int* error) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) *error = errno;
  return fd;
}

void CloseDescriptor(int fd) { close(fd); }
int CloseReportingError(int fd) { return close(fd) == 0 ? 0 : errno; }
bool IsTerminal(int fd) { return isatty(fd) != 0; }
bool WriteText(int fd, const std::string& text, int* error) { return WriteAll(fd, text.data(), text.size(), error); }
void SetBinaryMode(int) {}
ZelHandle HandleOfDescriptor(int fd) { return ZelHandleFromFd(fd); }
bool PositionCountsWrites(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return false;
  int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_APPEND) == 0 && lseek(fd, 0, SEEK_CUR) != -1;
}
int64_t CurrentPosition(int fd) { return lseek(fd, 0, SEEK_CUR); }
int RemovePath(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

int TempOutput::Create(const std::string& final_path) {
  final_path_ = final_path;
  std::string name = TempNameBeside(final_path, ".tmp-XXXXXX");
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  fd_ = fd;
  temp_path_ = name;
  return 0;
}

int TempOutput::Commit(const FileInfo* like, bool replace, bool take_owner) {
  int result = 0;
  mode_t permissions;
  if (like != nullptr && like->exists) {
    permissions = like->permissions & 0777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    permissions = 0666 & ~mask;
  }
  // Root compressing a user's file must not leave the output root's, above all under --rm. The
  // owner goes before the mode, which a change of owner may clear. Anyone else may give only a
  // group of their own; what cannot be given is no reason to fail. Only an output beside its
  // input takes the owner: a place named with -o is the caller's choice, and root expanding a
  // user's file into it must not hand that user a file there.
  if (take_owner && like != nullptr && like->exists && fchown(fd_, like->owner, like->group) != 0) {
    int group_only = fchown(fd_, static_cast<uid_t>(-1), like->group);
    static_cast<void>(group_only);
  }
  if (fchmod(fd_, permissions) != 0) result = errno;
  if (result == 0 && like != nullptr && like->exists) {
    // tv_nsec is a long, 32 bits on 32-bit targets even where tv_sec is 64; what stat gave fits.
    struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(like->modified_seconds),
                                                 static_cast<long>(like->modified_nanoseconds)}};
    futimens(fd_, times);  // a time that cannot be kept is no reason to fail
  }
  if (close(fd_) != 0 && result == 0) result = errno;
  fd_ = -1;
  if (result == 0) {
    if (replace) {
      if (rename(temp_path_.c_str(), final_path_.c_str()) != 0) result = errno;
    } else if (renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, final_path_.c_str(), RENAME_NOREPLACE) != 0) {
      result = errno;
      if (result == EINVAL || result == ENOSYS) {
        // A file system without no-replace renames: a hard link fails just as well on an
        // existing name.
        result = link(temp_path_.c_str(), final_path_.c_str()) == 0 ? 0 : errno;
      }
    }
  }
  unlink(temp_path_.c_str());  // after a rename the name is gone already; after a link it must go
  temp_path_.clear();
  return result;
}

void TempOutput::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  temp_path_.clear();
}

// The signals that cancel a run: InstallCancelHandlers catches them, and RunOnNewThread sends
// them to the thread doing the work.
constexpr int CancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

void InstallCancelHandlers() {
  for (int signal_number : CancelSignals) {
    struct sigaction old_action;
    if (sigaction(signal_number, nullptr, &old_action) == 0 && old_action.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a read blocked on a pipe or terminal returns at once
    sigaction(signal_number, &action, nullptr);
  }
  // A file grown past RLIMIT_FSIZE must fail its write (EFBIG) and be cleaned up, not kill us.
  signal(SIGXFSZ, SIG_IGN);
}

int RunOnNewThread(const std::function<void()>& work) {
  sigset_t cancel_signals, old_mask;
  sigemptyset(&cancel_signals);
  for (int signal_number : CancelSignals) sigaddset(&cancel_signals, signal_number);
  // The worker starts with the mask held and takes back the one the tool had; the waiting thread
  // keeps it held until the worker is done. A signal that comes in between stays pending and is
  // taken when the mask is restored.
  pthread_sigmask(SIG_BLOCK, &cancel_signals, &old_mask);
  std::thread worker;
  int error = StartThread(&worker, [&] {
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    work();
  });
  if (error == 0) worker.join();
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return error;
}

void ExitForCancel() {
  int signal_number = cancel_signal != 0 ? cancel_signal : SIGINT;
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  _exit(128 + signal_number);
}

#endif

}  // namespace zelcli
