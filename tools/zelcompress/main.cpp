// main.cpp: zelcompress, the command-line tool: gzip's conventions over the ZelCompress library.
//
// Exit status: 0 when every file went well, 1 when any file failed (the others are still
// done), 2 for a usage error (nothing is done). A cancelled run ends the way the signal would
// end it, after removing its partial output.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compressor_api.h"
#include "file_system.h"
#include "progress.h"
#include "transfer.h"

namespace zelcli {
namespace {

constexpr const char* ToolName = "zelcompress";
constexpr const char* ToolVersion = "1.0.0";
constexpr const char* Suffix = ".zel";
constexpr const char* StdinName = "(stdin)";
constexpr const char* StdoutName = "(stdout)";

enum class Operation { Compress, Decompress, Test, List };

struct Options {
  Operation operation = Operation::Compress;
  bool to_stdout = false;
  bool force = false;
  bool remove_input = false;
  bool quiet = false;
  int verbosity = 0;
  std::string output_name;
  uint32_t mode = 0;
  uint32_t dictionary_size = 4096;
  std::vector<std::string> inputs;
};

void Message(const std::string& name, const std::string& text) {
  std::string line = std::string(ToolName) + ": " + (name.empty() ? "" : name + ": ") + text + "\n";
  int error = 0;
  WriteText(StandardError, line, &error);
}

// Windows names ignore case, so there FILE.ZEL has the suffix too.
bool SameSuffix(std::string_view a, std::string_view b) {
#if defined(_WIN32)
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
#else
  return a == b;
#endif
}

bool HasSuffix(const std::string& name, const std::string& suffix) {
  return name.size() > suffix.size() && SameSuffix(std::string_view(name).substr(name.size() - suffix.size()), suffix);
}

std::string Percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

std::string StatusText(const TransferResult& result) {
  std::string text = result.status == NoThreadStatus ? "no thread could be started for the library call"
                                                     : ZelStatusMessage(result.status);
  if (result.status == ZelStatusDiskFull) return text;
  if (result.os_error != 0) text += ": " + ErrorText(result.os_error);
  return text;
}

// What -l adds up over its files, for the totals line.
struct ListTotals {
  int files = 0;
  uint64_t packed_bytes = 0;
  uint64_t plain_bytes = 0;
  uint64_t stream_bytes = 0;
};
ListTotals list_totals;

// Whether anything of this run went to standard output, whose close is then checked at the end.
bool stdout_written = false;

// Where one file's output goes.
struct Destination {
  enum class Kind { Discard, Stdout, Device, NewFile } kind = Kind::Discard;
  std::string name;  // for messages and for the new file
};

class FileJob {
 public:
  FileJob(const Options& options, std::string input_name) : options_(options), input_name_(std::move(input_name)) {}
  ~FileJob() {
    if (input_fd_ > StandardError) CloseDescriptor(input_fd_);
    if (device_fd_ >= 0) CloseDescriptor(device_fd_);
  }

  // 0 on success, 1 after a failure (reported). Returns only if not cancelled.
  int Run() {
    if (!OpenInput()) return 1;
    std::optional<Destination> destination = ChooseDestination();
    if (!destination) return 1;
    return Transfer(*destination);
  }

 private:
  bool FromStdin() const { return input_name_ == "-"; }
  std::string InputLabel() const { return FromStdin() ? StdinName : input_name_; }
  bool Compressing() const { return options_.operation == Operation::Compress; }

  bool OpenInput() {
    if (FromStdin()) {
      if (StandardDescriptorClosed(StandardInput)) {
        Message(StdinName, "standard input is closed");
        return false;
      }
      input_fd_ = StandardInput;
      SetBinaryMode(StandardInput);
      if (RefusesTerminalInput(StandardInput, "")) return false;
      StatDescriptor(StandardInput, &input_info_);
      // A file on standard input may be read from its middle: only what lies ahead counts.
      int64_t position = input_info_.is_regular ? CurrentPosition(StandardInput) : 0;
      if (position > 0) {
        input_info_.size_bytes -= std::min<uint64_t>(input_info_.size_bytes, static_cast<uint64_t>(position));
      }
      return true;
    }
    int error = StatPath(input_name_, &input_info_);
    if (error == 0 && !input_info_.exists) error = ENOENT;
    if (error != 0) {
      // Quoted, an empty name still shows in the message.
      Message(input_name_.empty() ? "''" : input_name_, ErrorText(error));
      return false;
    }
    if (input_info_.is_directory) {
      Message(input_name_, "is a directory -- skipped");
      return false;
    }
    if (Compressing() && HasSuffix(input_name_, Suffix) && !options_.force && !options_.to_stdout &&
        options_.output_name.empty()) {
      Message(input_name_, std::string("already has the ") + Suffix + " suffix -- skipped (use -f to compress it again)");
      return false;
    }
    input_fd_ = OpenForReading(input_name_, &error);
    if (input_fd_ < 0) {
      Message(input_name_, ErrorText(error));
      return false;
    }
    StatDescriptor(input_fd_, &opened_info_);
    // A terminal named by its path (/dev/tty) is one all the same.
    return !RefusesTerminalInput(input_fd_, input_name_);
  }

  bool RefusesTerminalInput(int fd, const std::string& name) {
    if (Compressing() || options_.force || !IsTerminal(fd)) return false;
    Message(name, "compressed data not read from a terminal; use -f to force");
    return true;
  }

  bool RefusesTerminalOutput(int fd, const std::string& name, const char* advice) {
    if (!Compressing() || options_.force || !IsTerminal(fd)) return false;
    Message(name, std::string("compressed data not written to a terminal; ") + advice);
    return true;
  }

  // Whether file is what standard output is, and whether that is a regular file.
  static bool IsStdout(const FileInfo& file) {
    FileInfo output_info;
    return StatDescriptor(StandardOutput, &output_info) == 0 && SameInode(output_info, file);
  }
  static bool StdoutIsFile(const FileInfo& file) { return file.is_regular && IsStdout(file); }

  std::optional<Destination> ChooseDestination() {
    Destination destination;
    if (options_.operation == Operation::Test || options_.operation == Operation::List) return destination;
    bool to_stdout = options_.to_stdout || options_.output_name == "-" ||
                     (FromStdin() && options_.output_name.empty());
    if (to_stdout) {
      destination.kind = Destination::Kind::Stdout;
      destination.name = StdoutName;
      if (StandardDescriptorClosed(StandardOutput)) {
        Message(StdoutName, "standard output is closed");
        return std::nullopt;
      }
      SetBinaryMode(StandardOutput);
      if (RefusesTerminalOutput(StandardOutput, "", "use -f to force, or -o FILE")) return std::nullopt;
      // `zelcompress -c f >> f` would read its own output back and could grow the file without
      // end; with `>` the shell has already emptied it. Either way the input is lost.
      if (input_info_.is_regular && StdoutIsFile(input_info_)) {
        Message(StdoutName, "is the input file -- skipped");
        return std::nullopt;
      }
      return destination;
    }
    if (!options_.output_name.empty()) {
      destination.name = options_.output_name;
    } else if (Compressing()) {
      destination.name = input_name_ + Suffix;
    } else if (HasSuffix(input_name_, Suffix) && !SameSuffix(BaseNameOf(input_name_), Suffix)) {
      destination.name = input_name_.substr(0, input_name_.size() - std::string(Suffix).size());
    } else {
      Message(input_name_, std::string("unknown suffix (not ") + Suffix + ") -- use -o FILE or -c");
      return std::nullopt;
    }
    FileInfo existing;
    int error = StatPath(destination.name, &existing);
    if (error != 0) {
      Message(destination.name, ErrorText(error));
      return std::nullopt;
    }
    if (existing.exists) {
      // A name of standard output (/dev/stdout) leads to the placeholder that stands in for it.
      if (StandardDescriptorClosed(StandardOutput) && IsStdout(existing)) {
        Message(destination.name, "standard output is closed");
        return std::nullopt;
      }
      // The name as well: a file the system would not tell the identity of (on Windows, one that
      // another process holds unshared) has none to compare.
      bool same_file = SameInode(existing, input_info_) || destination.name == input_name_;
      // Standard input counts as well when the shell opened a file on it (`-f -o f < f`); a
      // device or pipe there holds nothing that replacing the name could lose.
      if (same_file && (!FromStdin() || input_info_.is_regular)) {
        Message(destination.name, "is the input file -- skipped");
        return std::nullopt;
      }
      if (existing.is_directory) {
        Message(destination.name, "is a directory -- skipped");
        return std::nullopt;
      }
      if (!existing.is_regular) {
        // A device or a FIFO: nothing to replace, so write straight into it.
        destination.kind = Destination::Kind::Device;
        return destination;
      }
      if (!options_.force) {
        Message(destination.name, "already exists; use -f to overwrite");
        return std::nullopt;
      }
      // A name of standard output itself (/dev/stdout, /proc/self/fd/1) redirected to a file:
      // renaming over the name would replace that link, not fill the file the shell opened. The
      // file's own name is replaced as any other: written through standard output, `-f f >> f.zel`
      // would append to the old f.zel.
      if (IsSymbolicLink(destination.name) && StdoutIsFile(existing)) {
        destination.kind = Destination::Kind::Stdout;
        SetBinaryMode(StandardOutput);
        return destination;
      }
    }
    destination.kind = Destination::Kind::NewFile;
    return destination;
  }

  int Transfer(const Destination& destination) {
    TempOutput temp;
    TransferRequest request;
    request.direction = Compressing() ? Direction::Compress : Direction::Expand;
    request.input_fd = input_fd_;
    request.input_is_regular = input_info_.is_regular;
    request.input_size_bytes = input_info_.size_bytes;
    request.mode = options_.mode;
    request.dictionary_size = options_.dictionary_size;
    switch (destination.kind) {
      case Destination::Kind::Discard: break;
      case Destination::Kind::Stdout:
        request.output_fd = StandardOutput;
        stdout_written = true;
        break;
      case Destination::Kind::Device: {
        int error = 0;
        device_fd_ = OpenExistingForWriting(destination.name, &error);
        if (device_fd_ < 0) {
          Message(destination.name, ErrorText(error));
          return 1;
        }
        if (RefusesTerminalOutput(device_fd_, destination.name, "use -f to force")) return 1;
        request.output_fd = device_fd_;
        break;
      }
      case Destination::Kind::NewFile: {
        int error = temp.Create(destination.name);
        if (error != 0) {
          Message(destination.name, "cannot create the output: " + ErrorText(error));
          return 1;
        }
        request.output_fd = temp.Descriptor();
        break;
      }
    }
    // No bar when the data itself goes to the same screen.
    bool data_on_screen = destination.kind == Destination::Kind::Stdout && IsTerminal(StandardOutput);
    ProgressMeter progress(BaseNameOf(InputLabel()), input_info_.size_bytes,
                           !options_.quiet && !data_on_screen && IsTerminal(StandardError));
    request.progress = &progress;
    TransferResult result = RunTransfer(request);
    progress.Finish();
    bool cancelled = result.status == ZelStatusCancelled || CancelRequested();
    // The temporary file is settled before anything more goes to standard error: a closed pipe
    // there ends the process (SIGPIPE), which would leave the file behind.
    int commit_error = 0;
    if (cancelled || result.status != ZelStatusOk) {
      temp.Discard();
    } else if (destination.kind == Destination::Kind::NewFile) {
      commit_error = temp.Commit(FromStdin() ? nullptr : &input_info_, options_.force, options_.output_name.empty());
    }
    if (options_.verbosity >= 2) Message(InputLabel(), std::string("through ") + RouteName(request.direction, result.route));

    if (cancelled) {
      // Standard output and devices cannot be taken back: say so rather than promise a clean slate.
      bool written_for_good =
          destination.kind == Destination::Kind::Stdout || destination.kind == Destination::Kind::Device;
      Message(InputLabel(), written_for_good ? "interrupted; what was written to " + destination.name + " stays there"
                                             : std::string("interrupted; no output was kept"));
      ExitForCancel();
    }
    if (result.status != ZelStatusOk) {
      bool output_side = IsOutputFailure(result.status);
      Message(output_side ? destination.name : InputLabel(), StatusText(result));
      return 1;
    }
    if (commit_error != 0) {
      Message(destination.name, commit_error == EEXIST ? std::string("already exists; use -f to overwrite")
                                                       : "cannot put the output in place: " + ErrorText(commit_error));
      return 1;
    }
    Report(destination, result);
    if (options_.remove_input && !FromStdin() && input_info_.is_regular) {
      if (result.trailing_bytes > 0) {
        // The output holds the stream only: removing the input would lose what follows it.
        if (!options_.quiet) Message(input_name_, "kept (--rm), since the bytes after its end marker are not in the output");
        return 0;
      }
      // A file still being written to (a log) holds more than was read, and the handle route
      // reads only the size it had at the start: what it gained is not in the output.
      if (ChangedSinceStat()) {
        if (!options_.quiet) Message(input_name_, "kept (--rm), since it changed while it was read");
        return 0;
      }
      CloseDescriptor(input_fd_);
      input_fd_ = -1;
      int error = RemovePath(input_name_);
      if (error != 0) {
        Message(input_name_, "cannot remove the input: " + ErrorText(error));
        return 1;
      }
    }
    return 0;
  }

  // Whether the open input's size is not the one the run went by, or its modification time not
  // the one it had when opened (or either can no longer be told). The times compared both come
  // from the descriptor, so no difference in how a name and a descriptor are looked at passes
  // for a change.
  bool ChangedSinceStat() const {
    FileInfo now;
    return !opened_info_.exists || StatDescriptor(input_fd_, &now) != 0 || now.size_bytes != input_info_.size_bytes ||
           now.size_bytes != opened_info_.size_bytes || now.modified_seconds != opened_info_.modified_seconds ||
           now.modified_nanoseconds != opened_info_.modified_nanoseconds;
  }

  void Report(const Destination& destination, const TransferResult& result) {
    // Expansion reads the whole input, stream and whatever follows it.
    uint64_t packed = Compressing() ? result.output_bytes : result.stream_bytes + result.trailing_bytes;
    uint64_t plain = Compressing() ? result.input_bytes : result.output_bytes;
    if (options_.operation == Operation::List) {
      PrintListRow(result, packed, plain);
      return;
    }
    if (result.trailing_bytes > 0 && !options_.quiet) {
      Message(InputLabel(), std::to_string(result.trailing_bytes) + " bytes after the end marker were ignored (the stream is " +
                                std::to_string(result.stream_bytes) + " bytes)");
    }
    if (options_.verbosity < 1) return;
    std::string text;
    if (options_.operation == Operation::Test) {
      text = "OK, " + std::to_string(plain) + " bytes";
    } else {
      text = Percent(packed, plain) + " (" + std::to_string(Compressing() ? plain : packed) + " -> " +
             std::to_string(Compressing() ? packed : plain) + " bytes)";
      if (destination.kind == Destination::Kind::NewFile) text += ", wrote " + destination.name;
    }
    Message(InputLabel(), text);
  }

  // A row names its file, so a console gets it as WriteText gives it, after what stdio holds.
  static void PutListLine(const std::string& line) {
    if (!IsTerminal(StandardOutput)) {
      std::fputs(line.c_str(), stdout);
      return;
    }
    std::fflush(stdout);
    int error = 0;
    WriteText(StandardOutput, line, &error);
  }

  void PrintListRow(const TransferResult& result, uint64_t packed, uint64_t plain) {
    const char* mode = result.header[0] == 0 ? "binary" : "text";
    unsigned dictionary = 1u << (result.header[1] + 6);
    // The name goes on after the fixed-width columns: a path may be longer than any buffer.
    char columns[128];
    std::snprintf(columns, sizeof columns, "%-6s %5u %12" PRIu64 " %12" PRIu64 " %7s %12" PRIu64 "  ", mode, dictionary,
                  packed, plain, Percent(packed, plain).c_str(), result.stream_bytes);
    PutListLine(columns + InputLabel() + "\n");
    ++list_totals.files;
    list_totals.packed_bytes += packed;
    list_totals.plain_bytes += plain;
    list_totals.stream_bytes += result.stream_bytes;
  }

  const Options& options_;
  std::string input_name_;
  FileInfo input_info_;
  FileInfo opened_info_;  // the named input's descriptor just after opening
  int input_fd_ = -1;
  int device_fd_ = -1;
};

// -l, -V and --help write through stdio, whose failures would otherwise go unseen at exit: a
// listing lost to a full disk must not end in success. The Windows runtime writes into a
// character device at once, inside printf, and a failure there only marks the stream: the flush
// that follows finds nothing to write, and what errno said is long gone.
int stdout_error = 0;
void FlushStandardOutput() {
  const bool flushed = std::fflush(stdout) == 0;
  if (stdout_error != 0) return;
  if (!flushed) {
    stdout_error = errno != 0 ? errno : EIO;
  } else if (std::ferror(stdout)) {
    stdout_error = EIO;
  }
}
int WithStandardOutputChecked(int exit_status) {
  FlushStandardOutput();
  // A file system over the network may report a write it could not store (a full disk, a quota)
  // only when the file is closed, and exit would drop that answer: the data is lost all the same.
  if (stdout_error == 0 && stdout_written && !StandardDescriptorClosed(StandardOutput)) {
    stdout_error = CloseReportingError(StandardOutput);
    if (stdout_error != 0 && CancelRequested()) ExitForCancel();
  }
  if (stdout_error == 0) return exit_status;
  if (StandardDescriptorClosed(StandardOutput)) {
    Message(StdoutName, "standard output is closed");
  } else {
    TransferResult failure;
    failure.status = stdout_error == ENOSPC ? ZelStatusDiskFull : ZelStatusWriteFailed;
    failure.os_error = stdout_error;
    Message(StdoutName, StatusText(failure));
  }
  return exit_status == 0 ? 1 : exit_status;
}

// "compressed" is the input's size, "stream" the stream's own length: they differ when other
// data follows the end marker.
void PrintListHeader() {
  std::printf("%-6s %5s %12s %12s %7s %12s  %s\n", "mode", "dict", "compressed", "expanded", "ratio", "stream", "name");
}

std::string VersionText() {
  uint32_t major = 0, minor = 0;
  GetCompressorVersion(&major, &minor);
  return std::string(ToolName) + " " + ToolVersion + ", ZelCompress library " + std::to_string(major) + "." +
         std::to_string(minor);
}

constexpr const char* Footer = R"(
With no FILE, or when FILE is -, read standard input and write standard output.
Compressing FILE writes FILE.zel; -d turns FILE.zel back into FILE. Inputs are kept unless --rm
is given, existing outputs are kept unless -f is given, and an output file appears only when it
is complete: after any failure or Ctrl-C none is left half made. What went to standard output or
a device before a failure stays there.

Exit status: 0 all went well, 1 a file failed (the others are still done), 2 usage error.)";

// Parses the command line; returns the exit status to end with, or -1 to go on.
int ParseArguments(int argc, char** argv, Options* options) {
  CLI::App app{"Compress or expand files in the ZelCompress stream format.", ToolName};
  app.footer(Footer);
  app.set_help_flag("-h,--help", "Show this help and exit");
  bool show_version = false, compress = false, decompress = false, test = false, list = false, keep = false;
  app.add_flag("-z,--compress", compress, "Compress (the default)");
  app.add_flag("-d,--decompress,--uncompress", decompress, "Expand FILE.zel to FILE");
  app.add_flag("-t,--test", test, "Check that each stream expands completely; write nothing");
  app.add_flag("-l,--list", list, "List mode, dictionary size, sizes, ratio and stream length");
  app.add_flag("-c,--stdout,--to-stdout", options->to_stdout, "Write to standard output; keep the input");
  app.add_option("-o,--output", options->output_name, "Write the output to FILE (one input only)")
      ->type_name("FILE");
  app.add_flag("-k,--keep", keep, "Keep the input (the default)");
  app.add_flag("--rm", options->remove_input, "Remove the input after a fully successful run");
  app.add_flag("-f,--force", options->force,
               "Overwrite outputs; write compressed data to a terminal or read it from one; compress FILE.zel again");
  app.add_flag("-v,--verbose", options->verbosity, "Report each file (twice: also how it was done)");
  app.add_flag("-q,--quiet", options->quiet, "No progress bar and no warnings");
  app.add_flag("-V,--version", show_version, "Show the tool's and the library's version and exit");
  std::string mode_name = "binary";
  app.add_option("--mode", mode_name, "Literal coding of new streams: binary (the default) or text")
      ->check(CLI::IsMember({"binary", "text"}).description(""))
      ->type_name("MODE");
  app.add_option("--dict", options->dictionary_size, "Dictionary size of new streams: 1024, 2048 or 4096 (the default)")
      ->check(CLI::IsMember({1024u, 2048u, 4096u}).description(""))
      ->type_name("BYTES");
  app.add_option("FILE", options->inputs, "Files to work on")->type_name("");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    stdout_written = true;
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    Message("", error.what());
    Message("", "try 'zelcompress --help' for more information");
    return 2;
  }
  // The parser takes "-9" or "-1.5" for a negative number, which lands among the files: a
  // gzip user's level would compress (and with --rm remove) the other files, then fail on it.
  // Only the value of an option that takes one may start so; "--" still opens the way to files.
  for (int a = 1; a < argc && std::string_view(argv[a]) != "--"; ++a) {
    std::string_view argument = argv[a];
    if (argument.size() >= 2 && argument[0] == '-' && argument[1] >= '0' && argument[1] <= '9') {
      Message("", "The following argument was not expected: " + std::string(argument));
      Message("", "try 'zelcompress --help' for more information");
      return 2;
    }
    bool value_follows = argument == "--output" || argument == "--mode" || argument == "--dict" ||
                         (argument.size() >= 2 && argument[0] == '-' && argument[1] != '-' &&
                          argument.find('o') == argument.size() - 1);
    if (value_follows) ++a;
  }
  options->mode = mode_name == "text" ? 1 : 0;
  if (show_version) {
    stdout_written = true;
    std::puts(VersionText().c_str());
    return 0;
  }
  auto usage_error = [](const std::string& text) {
    Message("", text);
    Message("", "try 'zelcompress --help' for more information");
    return 2;
  };
  if (compress + decompress + test + list > 1) return usage_error("choose one of -z, -d, -t and -l");
  if (decompress) options->operation = Operation::Decompress;
  if (test) options->operation = Operation::Test;
  if (list) options->operation = Operation::List;
  if (options->inputs.empty()) options->inputs.push_back("-");
  bool writes_output = options->operation == Operation::Compress || options->operation == Operation::Decompress;
  if (!writes_output && (options->to_stdout || !options->output_name.empty())) {
    return usage_error("-c and -o do not go with -t or -l");
  }
  if (!writes_output && options->remove_input) return usage_error("--rm does not go with -t or -l");
  // The name stands empty for no -o at all: `-o ''` must not pass for that. The parser reads
  // `--output=` with nothing after the sign as `--output` and takes the next argument for the
  // name, so `--output= f` would write f from standard input.
  const bool output_equals_nothing = [&] {
    for (int a = 1; a < argc && std::string_view(argv[a]) != "--"; ++a) {
      if (std::string_view(argv[a]) == "--output=") return true;
    }
    return false;
  }();
  if ((app.count("--output") > 0 && options->output_name.empty()) || output_equals_nothing) {
    return usage_error("the file name after -o is empty");
  }
  if (!options->output_name.empty() && options->to_stdout) return usage_error("-o and -c do not go together");
  if (!options->output_name.empty() && options->inputs.size() > 1) return usage_error("-o takes one input only");
  if (options->remove_input && (options->to_stdout || options->output_name == "-")) {
    return usage_error("--rm does not go with writing to standard output");
  }
  if (keep && options->remove_input) return usage_error("-k and --rm do not go together");
  bool parameters_given = app.count("--mode") > 0 || app.count("--dict") > 0;
  if (parameters_given && options->operation != Operation::Compress) {
    return usage_error("--mode and --dict choose how to compress; expanding reads them from the stream");
  }
  return -1;
}

}  // namespace
}  // namespace zelcli

int main(int argc, char** argv) {
  using namespace zelcli;
  ReserveStandardDescriptors();
  Options options;
  std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  std::vector<char*> argument_pointers;
  for (std::string& argument : arguments) argument_pointers.push_back(argument.data());
  int parsed = ParseArguments(static_cast<int>(argument_pointers.size()), argument_pointers.data(), &options);
  if (parsed >= 0) return WithStandardOutputChecked(parsed);
  InstallCancelHandlers();
  if (options.operation == Operation::List) {
    stdout_written = true;
    PrintListHeader();
  }
  int exit_status = 0;
  for (const std::string& input : options.inputs) {
    FileJob job(options, input);
    if (job.Run() != 0) exit_status = 1;
    FlushStandardOutput();
    // A Ctrl-C after a file was put in place still stops the run before the next one.
    if (CancelRequested()) ExitForCancel();
  }
  if (options.operation == Operation::List && list_totals.files > 1) {
    std::printf("%-12s %12" PRIu64 " %12" PRIu64 " %7s %12" PRIu64 "  (%d files)\n", "total", list_totals.packed_bytes,
                list_totals.plain_bytes, Percent(list_totals.packed_bytes, list_totals.plain_bytes).c_str(),
                list_totals.stream_bytes, list_totals.files);
  }
  return WithStandardOutputChecked(exit_status);
}
