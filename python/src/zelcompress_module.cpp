// zelcompress_module.cpp: the zelcompress._zelcompress extension: the engine's push sessions behind Python's buffer protocol.
//
// Every call works on engine state of its own: the one-shot functions take a fresh session
// record per call, and each Compressor and Decompressor owns its record. That is what lets the
// GIL go while the engine runs: nothing the engine touches is shared with another call. The
// engine writes through a callback into a C++ buffer that belongs to the call or the object; the
// bytes become a Python object only after the GIL is back.
//
// An object may still be used from several threads at once; a mutex per object keeps its calls
// in order. It is only ever waited for without the GIL held by the waiter's engine work, and it
// is released before the GIL is taken back, so a thread holding the GIL never waits for a thread
// that waits for the GIL.
//
// Errors: a bad stream raises zelcompress.Error (a ValueError) whose status is the library's
// status code (ZelStatusEngineBase plus the engine result) and whose message is the library's
// message for it; a cut stream carries the bytes decoded so far in `partial`. Bad arguments raise
// the plain ValueError or TypeError that Python's own modules raise.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "compress_session.h"
#include "compressor_api.h"
#include "expand_session.h"

namespace py = pybind11;

namespace {

PyObject* ErrorType = nullptr;  // zelcompress.Error, made at import

uint32_t StatusOfEngine(zel::EngineResult result) { return ZelStatusEngineBase + result; }

// Lets the GIL go for a scope. py::gil_scoped_release takes it back in a destructor, which C++
// makes noexcept; but a daemon thread that asks for it back while the interpreter finalizes is
// ended there by pthread_exit, whose unwinding out of a noexcept destructor aborts the process.
// The unwinding passes this one. Python objects met on the way are left alone (gil_let_go says
// so): the thread does not hold the GIL, and the process is ending. PyGILState_Check cannot
// tell, nor may py::gil_scoped_acquire be used in the scope: late in finalization the first
// answers 1 to every thread, and the second finds no thread state and makes one.
thread_local PyThreadState* gil_let_go = nullptr;  // the thread's state while in the scope
thread_local bool ending_in_scope = false;          // ended while it took the GIL back in the scope

class GilRelease {
 public:
  GilRelease() { gil_let_go = PyEval_SaveThread(); }
  ~GilRelease() noexcept(false) {
    if (ending_in_scope) return;  // it must not ask again on its way out
    PyEval_RestoreThread(gil_let_go);
    gil_let_go = nullptr;
  }
  GilRelease(const GilRelease&) = delete;
  GilRelease& operator=(const GilRelease&) = delete;

  // The GIL for a moment inside the scope (an engine callback's), with the scope's thread state.
  class Moment {
   public:
    Moment() {
      ending_in_scope = true;  // until the GIL is had: Python may end the thread instead
      PyEval_RestoreThread(gil_let_go);
      ending_in_scope = false;
    }
    ~Moment() { PyEval_SaveThread(); }
    Moment(const Moment&) = delete;
    Moment& operator=(const Moment&) = delete;
  };
};

// py::bytes(data, size) reports a failed allocation as a RuntimeError; Python's MemoryError is what
// callers catch.
py::bytes ToBytes(std::string_view bytes) {
  PyObject* object = PyBytes_FromStringAndSize(bytes.data(), Py_ssize_t(bytes.size()));
  if (!object) throw py::error_already_set();
  return py::reinterpret_steal<py::bytes>(object);
}

[[noreturn]] void RaiseError(uint32_t status, std::string_view partial = {}) {
  py::object error = py::reinterpret_steal<py::object>(PyObject_CallFunction(ErrorType, "s", ZelStatusMessage(status)));
  if (!error) throw py::error_already_set();
  error.attr("status") = py::int_(status);
  error.attr("partial") = ToBytes(partial);
  PyErr_SetObject(ErrorType, error.ptr());
  throw py::error_already_set();
}

// A contiguous read-only view of any bytes-like object, held for one call. The exporter (a
// bytearray, say) cannot resize while the view is held, so the engine may read it without the GIL.
class InputView {
 public:
  explicit InputView(py::handle object) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  }
  ~InputView() {
    if (!gil_let_go) PyBuffer_Release(&view_);
  }
  InputView(const InputView&) = delete;
  InputView& operator=(const InputView&) = delete;

  const uint8_t* data() const { return static_cast<const uint8_t*>(view_.buf); }
  size_t size() const { return static_cast<size_t>(view_.len); }

 private:
  Py_buffer view_;
};

// Where the engine's output goes. The engine cannot be told that a write failed, so running out
// of memory is latched here, further output is dropped, and the caller raises MemoryError once
// the engine has returned.
struct Sink {
  std::string bytes;
  bool out_of_memory = false;
};

void ZEL_CDECL AppendToSink(void* buffer, uint32_t* count, void* user_parameter) {
  auto& sink = *static_cast<Sink*>(user_parameter);
  if (sink.out_of_memory) return;
  try {
    sink.bytes.append(static_cast<const char*>(buffer), *count);
  } catch (const std::bad_alloc&) {
    sink.out_of_memory = true;
  }
}

// Turns a streaming object's output, already taken out of its sink, into a bytes object. If that
// fails the output is lost, and a later call that went on would return a stream with a hole in
// it, so the sink is marked as when an engine write is lost and the object goes no further.
py::bytes HandOverOutput(std::string_view output, std::mutex& mutex, Sink& sink) {
  try {
    return ToBytes(output);
  } catch (const py::error_already_set&) {
    GilRelease no_gil;
    std::lock_guard lock(mutex);
    sink.out_of_memory = true;
    throw;
  }
}

uint32_t ParseMode(std::string_view mode) {
  if (mode == "binary") return zel::ModeBinary;
  if (mode == "text") return zel::ModeText;
  throw py::value_error("mode must be 'binary' or 'text', not '" + std::string(mode) + "'");
}

// An integer argument of any size, as Python's own functions take one (through __index__): a value
// beyond long long reports overflow as its sign instead of failing the call's signature.
long long IndexValue(py::handle number, int* overflow) {
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(number.ptr()));
  if (!index) throw py::error_already_set();
  const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), overflow);
  if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
  return value;
}

uint32_t ParseDictionarySize(py::handle dict_size) {
  int overflow = 0;
  const long long value = IndexValue(dict_size, &overflow);
  if (overflow == 0 && (value == 1024 || value == 2048 || value == 4096)) return static_cast<uint32_t>(value);
  throw py::value_error("dict_size must be 1024, 2048 or 4096, not " + py::str(dict_size).cast<std::string>());
}

// max_length: a negative value, or one beyond what memory could hold, sets no limit.
size_t ParseMaxLength(py::handle max_length) {
  int overflow = 0;
  const long long value = IndexValue(max_length, &overflow);
  if (overflow != 0 || value < 0 || static_cast<unsigned long long>(value) >= SIZE_MAX) return SIZE_MAX;
  return static_cast<size_t>(value);
}

// The one-shot calls' output goes straight into the bytes object they return: one buffer, no
// copy at the end, and pages touched only once. The object is not shared with anything while
// the engine fills it, so writing into it needs no GIL; growing it does, briefly.
class BytesSink {
 public:
  // Makes the object (with the GIL held) with room for expected_bytes. The guess only reserves
  // address space, but where that is short (a limit on it, or less memory than the guess) the
  // output may still fit: then the object starts with least_bytes and grows as it must.
  BytesSink(size_t expected_bytes, size_t least_bytes) : capacity_(expected_bytes) {
    PyObject* object = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(expected_bytes));
    if (!object && least_bytes < expected_bytes && PyErr_ExceptionMatches(PyExc_MemoryError)) {
      PyErr_Clear();
      object = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(least_bytes));
      capacity_ = least_bytes;
    }
    if (!object) throw py::error_already_set();
    bytes_ = py::reinterpret_steal<py::object>(object);
  }
  ~BytesSink() {
    if (gil_let_go) bytes_.release();
  }
  BytesSink(BytesSink&&) = default;

  static void ZEL_CDECL Append(void* buffer, uint32_t* count, void* user_parameter) {
    auto& sink = *static_cast<BytesSink*>(user_parameter);
    if (sink.out_of_memory_ || *count == 0) return;
    if (*count > sink.capacity_ - sink.size_ && !sink.Grow(sink.size_ + *count)) return;
    std::memcpy(PyBytes_AS_STRING(sink.bytes_.ptr()) + sink.size_, buffer, *count);
    sink.size_ += *count;
  }

  std::string_view View() const {
    return out_of_memory_ ? std::string_view() : std::string_view(PyBytes_AS_STRING(bytes_.ptr()), size_);
  }

  // The bytes written, as the object itself (GIL held). Raises MemoryError if a write was lost.
  py::bytes Take() {
    CheckMemory();
    PyObject* object = bytes_.release().ptr();
    if (_PyBytes_Resize(&object, Py_ssize_t(size_)) != 0) throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(object);
  }

  void CheckMemory() const {
    if (out_of_memory_) throw std::bad_alloc();
  }

 private:
  bool Grow(size_t needed_bytes) {
    const size_t capacity = std::max(needed_bytes, capacity_ * 2);
    GilRelease::Moment gil;
    PyObject* object = bytes_.release().ptr();
    if (_PyBytes_Resize(&object, Py_ssize_t(capacity)) != 0) {  // frees the object on failure
      PyErr_Clear();
      out_of_memory_ = true;
      return false;
    }
    bytes_ = py::reinterpret_steal<py::object>(object);
    capacity_ = capacity;
    return true;
  }

  py::object bytes_;
  size_t capacity_;
  size_t size_ = 0;
  bool out_of_memory_ = false;
};

// A compress session record that starts as zero memory, so the stream is the one a fresh
// working block gives (the library's and the command-line tool's), byte for byte.
std::unique_ptr<zel::CompressSession> NewCompressSession() { return std::make_unique<zel::CompressSession>(); }

// Compressor.__new__(Compressor) alone makes an object whose C++ constructor never ran, and
// pybind11 hands such an object's methods raw storage all the same. So the methods are bound
// through BoundMethod, which first checks that the object was constructed, and raises ValueError
// (as newer pybind11 does itself) when it was not.
template <class T>
py::detail::value_and_holder ValueAndHolder(py::handle self) {
  return reinterpret_cast<py::detail::instance*>(self.ptr())->get_value_and_holder(py::detail::get_type_info(typeid(T)));
}

template <class T>
T& ConstructedSelf(py::handle self) {
  const py::type type = py::type::of<T>();
  auto name = [&] { return type.attr("__name__").template cast<std::string>(); };
  if (!py::isinstance(self, type)) {
    throw py::type_error("a " + name() + " method needs a " + name() + " object, not " + Py_TYPE(self.ptr())->tp_name);
  }
  const py::detail::value_and_holder value = ValueAndHolder<T>(self);
  if (!value.holder_constructed()) throw py::value_error(name() + ".__init__() was not called");
  return *value.template value_ptr<T>();
}

template <class T, class Result, class... Args>
auto BoundMethod(Result (T::*method)(Args...)) {
  return [method](py::handle self, Args... args) -> Result { return (ConstructedSelf<T>(self).*method)(args...); };
}

// ---------------------------------------------------------------------------------------------
// One-shot functions

py::bytes CompressBytes(py::handle data, std::string_view mode, py::handle dict_size) {
  const uint32_t mode_value = ParseMode(mode);
  const uint32_t dictionary_size = ParseDictionarySize(dict_size);
  InputView input(data);
  // No item costs more bits per byte than a literal (9 bits, at most 14 in text mode), so the
  // stream never outgrows this; the pages past its end are never touched. The least is room
  // for text, which compresses to about a quarter.
  BytesSink sink(input.size() / 8 * (mode_value == zel::ModeBinary ? 9 : 14) + 64, input.size() / 4 + 64);
  {
    GilRelease no_gil;
    auto session = NewCompressSession();
    // Parameters are checked above, so the session starts.
    zel::BeginCompressSession(session.get(), BytesSink::Append, &sink, mode_value, dictionary_size);
    zel::FeedCompressSession(session.get(), input.data(), input.size());
    zel::EndCompressSession(session.get());
  }
  return sink.Take();
}

struct ExpandOutcome {
  zel::EngineResult result;
  uint64_t stream_bytes;
};

// Expands the stream at the start of input: the bytes after its EndMarker are left alone.
// Raises Error for a stream that is not complete.
ExpandOutcome ExpandAll(const InputView& input, BytesSink& sink) {
  ExpandOutcome outcome{};
  {
    GilRelease no_gil;
    auto session = std::make_unique<zel::ExpandSession>();
    zel::BeginExpandSession(session.get(), BytesSink::Append, &sink);
    size_t used_bytes = 0;
    zel::FeedExpandSession(session.get(), input.data(), input.size(), &used_bytes);
    outcome.result = zel::FinishExpandSession(session.get(), &outcome.stream_bytes);
  }
  sink.CheckMemory();
  if (outcome.result != zel::EngineOk) RaiseError(StatusOfEngine(outcome.result), sink.View());
  return outcome;
}

// Text expands to about four times its stream; a wrong guess costs a few reallocations. The
// least is room for the output of bytes that did not compress, which is shorter than its stream.
BytesSink ExpansionSink(const InputView& input) { return BytesSink(input.size() * 4 + 4096, input.size() + 4096); }

py::bytes DecompressBytes(py::handle data) {
  InputView input(data);
  BytesSink sink = ExpansionSink(input);
  ExpandAll(input, sink);
  return sink.Take();
}

py::tuple DecompressEmbedded(py::handle data) {
  InputView input(data);
  BytesSink sink = ExpansionSink(input);
  const ExpandOutcome outcome = ExpandAll(input, sink);
  return py::make_tuple(sink.Take(), py::int_(outcome.stream_bytes));
}

// The StreamHeader's parameters, tested in the expander's order (dictionary size first).
py::tuple HeaderInfo(py::handle data) {
  InputView input(data);
  if (input.size() < 2) RaiseError(ZelStatusBadData);
  const uint8_t mode = input.data()[0], dictionary_bits = input.data()[1];
  if (dictionary_bits < zel::MinDictionaryBits || dictionary_bits > zel::MaxDictionaryBits)
    RaiseError(ZelStatusInvalidDictionarySize);
  if (mode != zel::ModeBinary && mode != zel::ModeText) RaiseError(ZelStatusInvalidMode);
  return py::make_tuple(mode == zel::ModeBinary ? "binary" : "text", zel::DictionarySizeOf(dictionary_bits));
}

// ---------------------------------------------------------------------------------------------
// Compressor

class Compressor {
 public:
  Compressor(std::string_view mode, py::handle dict_size) : session_(NewCompressSession()) {
    const uint32_t mode_value = ParseMode(mode);
    const uint32_t dictionary_size = ParseDictionarySize(dict_size);
    zel::BeginCompressSession(session_.get(), AppendToSink, &sink_, mode_value, dictionary_size);
  }

  py::bytes Compress(py::handle data) {
    InputView input(data);
    return RunSessionStep([&] { zel::FeedCompressSession(session_.get(), input.data(), input.size()); }, false,
                          "Compressor.compress() called after flush()");
  }

  py::bytes Flush() {
    return RunSessionStep([&] { zel::EndCompressSession(session_.get()); }, true, "Compressor.flush() called twice");
  }

 private:
  // Runs one session step without the GIL and under the lock, unless flush() has already ended
  // the stream, and hands back what the step wrote.
  template <class Step>
  py::bytes RunSessionStep(Step&& step, bool ends_stream, const char* after_flush) {
    std::string output;
    bool finished, out_of_memory;
    {
      GilRelease no_gil;
      std::lock_guard lock(mutex_);
      finished = finished_;
      if (!finished) {
        step();
        finished_ = ends_stream;
        output.swap(sink_.bytes);
      }
      out_of_memory = sink_.out_of_memory;  // a lost write spoils the stream for good
    }
    if (finished) throw py::value_error(after_flush);
    if (out_of_memory) throw std::bad_alloc();
    return HandOverOutput(output, mutex_, sink_);
  }

  std::mutex mutex_;
  std::unique_ptr<zel::CompressSession> session_;
  Sink sink_;
  bool finished_ = false;
};

// ---------------------------------------------------------------------------------------------
// Decompressor
//
// Input given to decompress() is fed to the session at once, unless max_length asks for less
// output: then it is fed a slice at a time until enough output stands ready, and the rest waits
// in the object (needs_input is False). Output beyond max_length waits likewise.
//
// A feed reports the end as soon as the byte holding the EndMarker's last bit is in (that marker
// needs no look-ahead behind it), so `eof` is True once the whole stream has been given and its
// output taken, as with zlib.

class Decompressor {
 public:
  Decompressor() : session_(std::make_unique<zel::ExpandSession>()) {
    zel::BeginExpandSession(session_.get(), AppendToSink, &sink_);
  }

  py::bytes Decompress(py::handle data, py::handle max_length) {
    const size_t limit = ParseMaxLength(max_length);
    InputView input(data);
    std::string output;
    uint32_t failed_status = 0;
    bool out_of_memory;
    {
      GilRelease no_gil;
      std::lock_guard lock(mutex_);
      if (phase_ != Phase::Failed) Run(input.data(), input.size(), limit);
      if (phase_ == Phase::Failed) {
        failed_status = status_;
      } else {
        output = TakeOutput(limit);
      }
      out_of_memory = sink_.out_of_memory;  // output was lost: the object cannot go on
    }
    if (out_of_memory) throw std::bad_alloc();
    if (failed_status != 0) RaiseError(failed_status);
    return HandOverOutput(output, mutex_, sink_);
  }

  // Ends the input: returns every byte not yet returned, or raises for an incomplete stream.
  py::bytes Flush() {
    std::string output;
    uint32_t failed_status = 0;
    bool out_of_memory;
    {
      GilRelease no_gil;
      std::lock_guard lock(mutex_);
      if (phase_ == Phase::Failed) {
        failed_status = status_;
      } else {
        if (phase_ == Phase::Running) {
          Run(nullptr, 0, SIZE_MAX);
          if (phase_ == Phase::Running) {
            const zel::EngineResult result = zel::FinishExpandSession(session_.get(), nullptr);
            if (result == zel::EngineOk) {
              EndStream();
            } else {
              phase_ = Phase::Failed;
              status_ = StatusOfEngine(result);
            }
          }
        }
        output = TakeOutput(SIZE_MAX);
        if (phase_ == Phase::Failed) failed_status = status_;
      }
      out_of_memory = sink_.out_of_memory;
    }
    if (out_of_memory) throw std::bad_alloc();
    if (failed_status != 0) RaiseError(failed_status, output);
    return HandOverOutput(output, mutex_, sink_);
  }

  // The properties wait for a call in another thread as the calls do, without the GIL: the
  // engine may hold the lock for a long while.
  //
  // eof waits for the output that max_length holds back, too: a reader that stops at eof, as
  // readers of zlib's, bz2's and lzma's objects do, would lose it.
  bool Eof() {
    GilRelease no_gil;
    std::lock_guard lock(mutex_);
    return phase_ == Phase::Ended && sink_.bytes.size() == output_start_;
  }

  bool NeedsInput() {
    GilRelease no_gil;
    std::lock_guard lock(mutex_);
    return phase_ == Phase::Running && pending_input_.size() == pending_input_start_ &&
           sink_.bytes.size() == output_start_;
  }

  py::bytes UnusedData() {
    std::string unused_data;
    {
      GilRelease no_gil;
      std::lock_guard lock(mutex_);
      unused_data = unused_data_;
    }
    return ToBytes(unused_data);
  }

 private:
  enum class Phase { Running, Ended, Failed };
  static constexpr size_t LimitedSlice = 4096;  // input fed at a time while output is limited

  // Feeds what waits and then input, until the stream ends or fails, everything is fed, or
  // max_length bytes of output stand ready. New input is fed straight from the caller's buffer
  // and copied only if some of it must wait.
  void Run(const uint8_t* input, size_t input_bytes, size_t max_length) {
    if (phase_ == Phase::Ended) {
      if (input_bytes != 0) unused_data_.append(reinterpret_cast<const char*>(input), input_bytes);
      return;
    }
    const bool from_pending = pending_input_start_ < pending_input_.size();
    if (from_pending && input_bytes != 0) pending_input_.append(reinterpret_cast<const char*>(input), input_bytes);
    const auto* begin = from_pending ? reinterpret_cast<const uint8_t*>(pending_input_.data()) + pending_input_start_ : input;
    const uint8_t* const end = from_pending ? reinterpret_cast<const uint8_t*>(pending_input_.data()) + pending_input_.size()
                                            : input + input_bytes;
    const uint8_t* next = begin;
    while (phase_ == Phase::Running && next != end && sink_.bytes.size() - output_start_ < max_length) {
      const size_t left = static_cast<size_t>(end - next);
      const size_t slice = max_length == SIZE_MAX ? left : std::min(left, LimitedSlice);
      size_t used_bytes = 0;
      const zel::ExpandSessionStatus status = zel::FeedExpandSession(session_.get(), next, slice, &used_bytes);
      next += used_bytes;
      if (status == zel::ExpandStreamEnded) {
        phase_ = Phase::Ended;
        unused_data_.assign(reinterpret_cast<const char*>(next), static_cast<size_t>(end - next));
      } else if (status == zel::ExpandFailed) {
        phase_ = Phase::Failed;
        status_ = StatusOfEngine(zel::FinishExpandSession(session_.get(), nullptr));
      }
    }

    if (phase_ != Phase::Running || next == end) {
      ReleaseInput();
    } else if (from_pending) {
      pending_input_start_ = static_cast<size_t>(next - reinterpret_cast<const uint8_t*>(pending_input_.data()));
      // A caller that keeps feeding while some input waits would otherwise make the object keep
      // every byte of the stream; dropping the fed bytes once they are half of it costs O(1) a byte.
      if (pending_input_start_ > pending_input_.size() / 2) {
        pending_input_.erase(0, pending_input_start_);
        pending_input_start_ = 0;
      }
    } else {
      pending_input_.assign(reinterpret_cast<const char*>(next), static_cast<size_t>(end - next));
      pending_input_start_ = 0;
    }
  }

  // The stream ended at Flush, with every byte fed taken by it.
  void EndStream() {
    phase_ = Phase::Ended;
    unused_data_.clear();
  }

  void ReleaseInput() {
    pending_input_.clear();
    pending_input_.shrink_to_fit();
    pending_input_start_ = 0;
  }

  std::string TakeOutput(size_t max_length) {
    const size_t ready = sink_.bytes.size() - output_start_;
    const size_t take = std::min(ready, max_length);
    if (take == ready) {
      // The buffer goes with its bytes (or is dropped), or the object would keep memory the
      // size of the largest output it ever returned.
      std::string output = output_start_ == 0 ? std::move(sink_.bytes) : sink_.bytes.substr(output_start_);
      sink_.bytes.clear();
      sink_.bytes.shrink_to_fit();
      output_start_ = 0;
      return output;
    }
    std::string output(sink_.bytes, output_start_, take);
    output_start_ += take;
    if (output_start_ > sink_.bytes.size() / 2) {
      sink_.bytes.erase(0, output_start_);
      output_start_ = 0;
    }
    return output;
  }

  std::mutex mutex_;
  std::unique_ptr<zel::ExpandSession> session_;
  Sink sink_;                // output; bytes before output_start_ are returned already
  size_t output_start_ = 0;
  std::string pending_input_;  // bytes before pending_input_start_ are fed already
  size_t pending_input_start_ = 0;
  std::string unused_data_;
  Phase phase_ = Phase::Running;
  uint32_t status_ = 0;  // the library status of a failed stream
};

}  // namespace

PYBIND11_MODULE(_zelcompress, module) {
  module.doc() = "The engine behind the zelcompress package; use the package, not this module.";
  // The docstrings carry their own signatures, in Python's words (pybind11's say "handle").
  py::options options;
  options.disable_function_signatures();

  ErrorType = PyErr_NewExceptionWithDoc(
      "zelcompress.Error",
      "A stream could not be expanded (or its header read).\n\n"
      "The message is the library's plain-words message for `status`, the library's status code\n"
      "(STATUS_ENGINE_BASE plus the engine's result: STATUS_INVALID_DICTIONARY_SIZE,\n"
      "STATUS_INVALID_MODE, STATUS_BAD_DATA or STATUS_TRUNCATED). For a stream cut short,\n"
      "`partial` holds the bytes decoded before the input ended (b\"\" otherwise).",
      PyExc_ValueError, nullptr);
  if (!ErrorType) throw py::error_already_set();
  py::handle error_type(ErrorType);
  error_type.attr("status") = py::none();
  error_type.attr("partial") = py::bytes();
  module.add_object("Error", error_type);

  module.attr("STATUS_ENGINE_BASE") = ZelStatusEngineBase;
  module.attr("STATUS_INVALID_DICTIONARY_SIZE") = ZelStatusInvalidDictionarySize;
  module.attr("STATUS_INVALID_MODE") = ZelStatusInvalidMode;
  module.attr("STATUS_BAD_DATA") = ZelStatusBadData;
  module.attr("STATUS_TRUNCATED") = ZelStatusTruncated;
  module.attr("VERSION") = py::make_tuple(static_cast<int>(ZelVersionMajor), static_cast<int>(ZelVersionMinor));

  module.def("status_message", [](uint32_t status) { return std::string(ZelStatusMessage(status)); },
             py::arg("status"), "The library's plain-words message for a status code.");

  module.def("compress", &CompressBytes, py::arg("data"), py::kw_only(), py::arg("mode") = "binary",
             py::arg("dict_size") = 4096,
             "compress(data, *, mode='binary', dict_size=4096) -> bytes\n\n"
             "Compresses a bytes-like object into one stream. mode is 'binary' (literals as plain\n"
             "bytes) or 'text' (literals coded for ASCII text); dict_size, how far back matches\n"
             "reach, is 1024, 2048 or 4096. The output is fixed to the bit: the same input and\n"
             "parameters always give the same bytes, those of the command-line tool. Raises\n"
             "ValueError for another mode or dict_size.");
  module.def("decompress", &DecompressBytes, py::arg("data"),
             "decompress(data) -> bytes\n\n"
             "Expands the stream at the start of a bytes-like object; the mode and dictionary\n"
             "size come from its header. Bytes after the stream's end marker are ignored (use\n"
             "decompress_embedded to learn where it ends). Raises zelcompress.Error for a bad\n"
             "header, for data too short to be a stream, and for a stream cut short (with the\n"
             "bytes decoded so far in the exception's `partial`).");
  module.def("decompress_embedded", &DecompressEmbedded, py::arg("data"),
             "decompress_embedded(data) -> (bytes, consumed)\n\n"
             "Expands a stream that other bytes may follow, as in a container file that does not\n"
             "record the compressed size: consumed is the number of bytes the stream occupies,\n"
             "up to and including the byte holding its end marker's last bit, so what follows it\n"
             "starts at data[consumed:]. Raises zelcompress.Error like decompress.");
  module.def("_header_info", &HeaderInfo, py::arg("data"));
  // Whether a Compressor or Decompressor has been through __init__, for the package's guard
  // against a second one.
  module.def("_initialized", [](py::handle self) {
    if (py::isinstance<Compressor>(self)) return ValueAndHolder<Compressor>(self).holder_constructed();
    if (py::isinstance<Decompressor>(self)) return ValueAndHolder<Decompressor>(self).holder_constructed();
    throw py::type_error("not a Compressor or Decompressor");
  });

  py::class_<Compressor> compressor(module, "Compressor",
                                    "Compressor(mode='binary', dict_size=4096)\n\n"
                                    "Compresses data given in pieces, like zlib.compressobj: the stream is the one\n"
                                    "compress() gives for all the pieces together, whatever their sizes. Output\n"
                                    "leaves in multiples of 2048 bytes as 4096-byte blocks of input fill; the\n"
                                    "format has no way to flush in the middle of a stream.");
  compressor.def(py::init<std::string_view, py::handle>(), py::arg("mode") = "binary", py::arg("dict_size") = 4096,
                 "Compressor(mode='binary', dict_size=4096): mode and dict_size as for compress().")
      .def("compress", BoundMethod(&Compressor::Compress), py::arg("data"),
           "compress(data) -> bytes\n\n"
           "Adds a bytes-like object to the input; returns the compressed bytes that are ready\n"
           "(often b\"\"). Raises ValueError after flush().")
      .def("flush", BoundMethod(&Compressor::Flush),
           "flush() -> bytes\n\n"
           "Ends the stream: returns the rest of it, end marker included. The object takes no more\n"
           "data afterwards.");

  py::class_<Decompressor> decompressor(module, "Decompressor",
                                        "Decompressor()\n\n"
                                        "Expands a stream given in pieces of any size, like zlib.decompressobj. Output\n"
                                        "comes out as soon as it is decoded. Bytes after the stream's end marker are\n"
                                        "kept in unused_data.");
  decompressor.def(py::init<>(), "Decompressor(): a fresh decompressor for one stream.")
      .def("decompress", BoundMethod(&Decompressor::Decompress), py::arg("data"), py::arg("max_length") = -1,
           "decompress(data, max_length=-1) -> bytes\n\n"
           "Adds a bytes-like object to the stream and returns the bytes decoded so far. With\n"
           "max_length >= 0 at most that many bytes come back; the rest of the output and of the\n"
           "input wait in the object (needs_input is then False) for the next call, which may pass\n"
           "b\"\". Data given after the end of the stream goes to unused_data. Raises\n"
           "zelcompress.Error for a bad header, and again on every later call.")
      .def("flush", BoundMethod(&Decompressor::Flush),
           "flush() -> bytes\n\n"
           "Says that the input has ended and returns every decoded byte not returned yet. Raises\n"
           "zelcompress.Error when the stream was not complete: STATUS_TRUNCATED (the bytes\n"
           "decoded at the end are in `partial`) or STATUS_BAD_DATA for too few bytes to be one.")
      .def_property_readonly("eof", BoundMethod(&Decompressor::Eof),
                             "True once the end of the stream has been reached and all of its output returned.")
      .def_property_readonly("needs_input", BoundMethod(&Decompressor::NeedsInput),
                             "False while output or input held back by max_length is waiting, or after the "
                             "end of the stream.")
      .def_property_readonly("unused_data", BoundMethod(&Decompressor::UnusedData),
                             "The bytes given after the end of the stream (b\"\" until it has ended).");

  // They are the package's classes, and say so in their reprs.
  compressor.attr("__module__") = "zelcompress";
  decompressor.attr("__module__") = "zelcompress";
}
