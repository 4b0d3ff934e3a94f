"""zelcompress: compress and expand the ZelCompress stream format, in the manner of zlib and gzip.

The format: a two-byte header (literal mode, dictionary size) and a bit stream of literals and
matches over a window of 1024, 2048 or 4096 bytes, closed by an end marker. The output of the
compressor is fixed to the bit. There is no checksum and no length field: a cut stream is
detected, a damaged byte in the middle of one is not.

    data = zelcompress.compress(raw)                      # mode="binary", dict_size=4096
    raw = zelcompress.decompress(data)
    raw, consumed = zelcompress.decompress_embedded(blob)  # a stream with other bytes after it
    zelcompress.info(data)                                # StreamInfo(mode='binary', dict_size=4096)

    with zelcompress.open("big.zel", "wb") as f:           # streams: never the whole file in memory
        f.write(chunk)
    with zelcompress.open("big.zel") as f:
        for line in f: ...

    c = zelcompress.Compressor(); out = c.compress(piece) + c.flush()
    d = zelcompress.Decompressor(); raw = d.decompress(piece); d.eof, d.unused_data

Errors in the data raise zelcompress.Error, a ValueError whose `status` is the library's status
code and whose message is the library's; for a cut stream `partial` holds what was decoded.
The engine runs without the GIL, each call on its own state, so threads compress at once.
"""

import builtins
import collections
import errno
import io
import os
import threading

from ._zelcompress import (
    STATUS_BAD_DATA,
    STATUS_ENGINE_BASE,
    STATUS_INVALID_DICTIONARY_SIZE,
    STATUS_INVALID_MODE,
    STATUS_TRUNCATED,
    VERSION,
    Compressor,
    Decompressor,
    Error,
    _header_info,
    _initialized,
)
from . import _zelcompress

__all__ = [
    "Compressor", "Decompressor", "Error", "StreamInfo", "ZelFile",
    "compress", "decompress", "decompress_embedded", "info", "open", "status_message",
    "STATUS_BAD_DATA", "STATUS_ENGINE_BASE", "STATUS_INVALID_DICTIONARY_SIZE",
    "STATUS_INVALID_MODE", "STATUS_TRUNCATED",
]

__version__ = "%d.%d" % VERSION


def _refuse_second_init(cls):
    # pybind11 ignores a second __init__ of a live object without a word (it cannot build a new
    # C++ object over the one there), so c.__init__() would look like a fresh start and go on
    # with the old stream. It raises instead.
    init = cls.__init__

    def __init__(self, *args, **kwargs):
        if _initialized(self):
            raise TypeError("%s.__init__() was already called" % cls.__name__)
        init(self, *args, **kwargs)

    __init__.__doc__ = init.__doc__
    __init__.__qualname__ = cls.__name__ + ".__init__"

    cls.__init__ = __init__


_refuse_second_init(Compressor)
_refuse_second_init(Decompressor)


# The extension's functions cannot be pickled (pybind11 hangs them on a capsule), so a process
# pool could not be handed them as it is handed zlib.compress; these are pickled by name.
def compress(data, *, mode="binary", dict_size=4096):
    return _zelcompress.compress(data, mode=mode, dict_size=dict_size)


def decompress(data):
    return _zelcompress.decompress(data)


def decompress_embedded(data):
    return _zelcompress.decompress_embedded(data)


def status_message(status):
    return _zelcompress.status_message(status)


for _function in (compress, decompress, decompress_embedded, status_message):
    _function.__doc__ = getattr(_zelcompress, _function.__name__).__doc__
del _function

StreamInfo = collections.namedtuple("StreamInfo", ["mode", "dict_size"])
StreamInfo.__doc__ = "A stream's header: mode ('binary' or 'text') and dict_size (1024, 2048 or 4096)."


def info(data):
    """info(data) -> StreamInfo(mode, dict_size)

    Reads the header at the start of a bytes-like object (two bytes suffice). Raises
    zelcompress.Error when it is not a stream's header: STATUS_INVALID_DICTIONARY_SIZE (tested
    first), STATUS_INVALID_MODE, or STATUS_BAD_DATA for fewer than two bytes.
    """
    return StreamInfo(*_header_info(data))


# Compressed bytes asked of the underlying file per read.
_READ_SIZE = 64 * 1024


def _read_into(read, buffer):
    """readinto for both file objects: read(n) fills the caller's buffer."""
    with memoryview(buffer) as view, view.cast("B") as byte_view:
        # Before anything is read: a refused buffer must not cost the caller the data.
        if byte_view.readonly:
            raise TypeError("readinto() argument must be read-write bytes-like object, not %s" % type(buffer).__name__)
        data = read(len(byte_view))
        byte_view[: len(data)] = data
    return len(data)


def _write_all(write_to, data):
    """Writes all of data (bytes): a raw file may take only part of a write, and says how much."""
    written = write_to.write(data)
    # None: a writer that does not count (a raw file would also say so when it would block,
    # which a blocking file never does). The views are not released: a writer may keep them.
    while written is not None and written < len(data):
        # A file that takes nothing of a write would take nothing of the next one either.
        if written == 0:
            raise OSError(errno.EIO, "the file took none of the %d bytes written to it" % len(data))
        data = memoryview(data)[written:]
        written = write_to.write(data)


class _StreamReader(io.RawIOBase):
    """The expanded bytes of the stream in a binary file object, read as they are needed."""

    def __init__(self, fileobj, shared):
        self._fp = fileobj
        self._shared = shared  # the caller's file, which they may go on reading after the stream
        seekable = getattr(fileobj, "seekable", None)
        self._start = fileobj.tell() if seekable is not None and seekable() else None
        self._restart()

    def _restart(self):
        self._decompressor = Decompressor()
        self._held = b""  # the last bytes, from Decompressor.flush(), not yet read
        self._ended = False
        self._pos = 0

    def readable(self):
        return True

    # Seeking forwards is reading, which any file allows; only seeking backwards needs a
    # seekable file (can_start_over). The buffer above seeks only when this says True.
    def seekable(self):
        return True

    def can_start_over(self):
        return self._start is not None

    def tell(self):
        return self._pos

    def readinto(self, buffer):
        return _read_into(self.read, buffer)

    def read(self, size=-1):
        if size < 0:
            return self.readall()
        data = self._read(size) if size else b""
        self._pos += len(data)
        return data

    def _read(self, size):
        if self._held:
            data, self._held = self._held[:size], self._held[size:]
            return data
        d = self._decompressor
        while not self._ended:
            if d.needs_input:
                raw = self._fp.read(_READ_SIZE)
                if not raw:
                    # Raises Error for a cut stream; otherwise the stream's last bytes.
                    self._held = d.flush()
                    self._end_stream()
                    data, self._held = self._held[:size], self._held[size:]
                    return data
            else:
                raw = b""
            data = d.decompress(raw, size)
            # eof comes with the call that returns the stream's last bytes: a caller that knows
            # the length reads no further, and must find the file just after the stream.
            if d.eof:
                self._end_stream()
            if data:
                return data
        return b""

    def close(self):
        if not self.closed:
            try:
                self._look_for_the_end()
            finally:
                super().close()

    # The read of the file that gave the stream's last bytes may have stopped just before the
    # end marker, or the limit on a read's output may have kept it waiting in the decompressor.
    # Closing looks for it there and then in the bytes that follow, so that a caller that read
    # exactly the stream's length finds the file just after the stream; when they give more of
    # the stream instead, the file goes back to where the reads left it. A file opened here by
    # path is closed next, and needs no looking.
    def _look_for_the_end(self):
        d = self._decompressor
        if self._ended or not self._shared or self._start is None or getattr(self._fp, "closed", False):
            return
        if not d.needs_input:
            try:
                more = d.decompress(b"", 1)
            except Error:  # the stream failed, and a read said so
                return
            if more or not d.needs_input:
                if more == b"" and d.eof:
                    self._end_stream()
                return
        at = self._fp.tell()
        try:
            more = d.decompress(self._fp.read(_READ_SIZE), 1)
        except Error:  # a bad header, never read before
            more = None
        if more == b"" and d.eof:
            self._end_stream()
        else:
            self._fp.seek(at)

    # Leaves a seekable file just after the stream, so that what follows it can be read there.
    def _end_stream(self):
        self._ended = True
        unused = self._decompressor.unused_data
        if unused and self._start is not None:
            self._fp.seek(-len(unused), io.SEEK_CUR)

    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_CUR:
            offset += self._pos
        elif whence == io.SEEK_END:
            # A target before the end is behind the position that reading to the end leaves, and
            # that reading cannot be undone on a file that cannot start over.
            if offset < 0 and self._start is None:
                raise io.UnsupportedOperation("cannot seek backwards: the file is not seekable")
            while self.read(io.DEFAULT_BUFFER_SIZE):
                pass
            offset += self._pos
        elif whence != io.SEEK_SET:
            raise ValueError("invalid whence (%r)" % (whence,))
        if offset < self._pos:
            if self._start is None:
                raise io.UnsupportedOperation("cannot seek backwards: the file is not seekable")
            self._fp.seek(self._start)
            self._restart()
        while self._pos < offset and self.read(min(io.DEFAULT_BUFFER_SIZE, offset - self._pos)):
            pass
        return self._pos


class ZelFile(io.BufferedIOBase):
    """ZelFile(file, mode="rb", *, stream_mode="binary", dict_size=4096)

    A binary file object over one compressed stream, like gzip.GzipFile. file is a path (str,
    bytes or os.PathLike) or a binary file object that is already open; a file object is not
    closed with this one. mode is "rb" (or "r"), "wb" (or "w") or "xb" (or "x").

    Reading expands as the bytes are asked for; read, read1, readinto, peek, readline and
    iteration work as on any buffered file, seek works forwards (and backwards by starting over
    when the file is seekable). Once its last byte has been read, and at the latest when this
    file is closed, a seekable file object is left just after the stream, so a stream embedded
    in a larger file leaves the rest to be read. A cut stream raises zelcompress.Error
    (STATUS_TRUNCATED) when the read reaches the cut; for read() and readinto() its `partial`
    holds every byte that call decoded before the cut.

    Writing compresses with stream_mode and dict_size as they come; compressed bytes reach the
    file in multiples of 2048 bytes as 4096-byte blocks of input fill, and close() ends the
    stream. The format cannot be flushed in the middle of a stream: flush() only flushes the
    underlying file.
    """

    def __init__(self, file, mode="rb", *, stream_mode="binary", dict_size=4096):
        self._fp = None
        self._own_fp = False
        self._reader = None
        self._buffer = None
        self._compressor = None
        # Held from a write's compression to its output reaching the file: writes from several
        # threads would otherwise put their output there in another order than the stream's.
        # Held by each read too: read() takes several pieces from the buffer, and another
        # thread's read between them would take bytes from the middle of this one's.
        # Reentrant, so that a signal handler that closes the file in a write does not hang.
        self._lock = threading.RLock()
        if mode in ("r", "rb"):
            self._mode = "rb"
        elif mode in ("w", "wb", "x", "xb"):
            self._mode = "wb"
            # Checks the parameters before a file is created.
            self._compressor = Compressor(stream_mode, dict_size)
        else:
            raise ValueError("invalid mode: %r (use 'rb', 'wb' or 'xb')" % (mode,))
        if isinstance(file, (str, bytes, os.PathLike)):
            self._fp = builtins.open(file, mode[0] + "b")
            self._own_fp = True
            self.name = os.fspath(file)
        elif hasattr(file, "read" if self._mode == "rb" else "write"):
            self._fp = file
            self.name = getattr(file, "name", "")
        else:
            raise TypeError("file must be a path or a binary file object, not %s" % type(file).__name__)
        if self._mode == "rb":
            self._reader = _StreamReader(self._fp, shared=not self._own_fp)
            self._buffer = io.BufferedReader(self._reader, _READ_SIZE)
        self._pos = 0

    @property
    def mode(self):
        return self._mode

    @property
    def closed(self):
        return self._fp is None

    def close(self):
        with self._lock:
            if self._fp is None:
                return
            try:
                if self._mode == "wb":
                    _write_all(self._fp, self._compressor.flush())
                else:
                    self._buffer.close()
            finally:
                self._let_go()

    # Closes what this object opened, and writes nothing more.
    def _let_go(self):
        fp, self._fp = self._fp, None
        self._reader = self._buffer = None
        if self._own_fp:
            fp.close()

    def fileno(self):
        self._check_open()
        return self._fp.fileno()

    def readable(self):
        self._check_open()
        return self._mode == "rb"

    def writable(self):
        self._check_open()
        return self._mode == "wb"

    def seekable(self):
        self._check_open()
        return self._mode == "rb" and self._reader.can_start_over()

    def _check_open(self):
        if self._fp is None:
            raise ValueError("I/O operation on closed file")

    def _check_readable(self):
        self._check_open()
        if self._mode != "rb":
            raise io.UnsupportedOperation("file not open for reading")

    def _check_writable(self):
        self._check_open()
        if self._mode != "wb":
            raise io.UnsupportedOperation("file not open for writing")

    def read(self, size=-1):
        if size is None:
            size = -1
        chunks, have = [], 0
        with self._lock:
            self._check_readable()
            try:
                while size < 0 or have < size:
                    chunk = self._buffer.read1(_READ_SIZE if size < 0 else size - have)
                    if not chunk:
                        break
                    chunks.append(chunk)
                    have += len(chunk)
            except Error as error:
                # A cut stream: what this call decoded before the cut leads error.partial, so the
                # caller loses nothing that was decoded.
                error.partial = b"".join(chunks) + error.partial
                raise
        return b"".join(chunks)

    def read1(self, size=-1):
        with self._lock:
            self._check_readable()
            return self._buffer.read1(size)

    def readinto(self, buffer):
        return _read_into(self.read, buffer)

    def readinto1(self, buffer):
        with self._lock:
            self._check_readable()
            return self._buffer.readinto1(buffer)

    def peek(self, size=0):
        with self._lock:
            self._check_readable()
            return self._buffer.peek(size)

    def readline(self, size=-1):
        with self._lock:
            self._check_readable()
            return self._buffer.readline(size)

    def write(self, data):
        self._check_writable()
        if not isinstance(data, (bytes, bytearray)):
            data = memoryview(data).cast("B")
        with self._lock:
            out = self._compressor.compress(data)
            if out:
                _write_all(self._fp, out)
            self._pos += len(data)
        return len(data)

    def flush(self):
        self._check_open()
        if self._mode == "wb":
            self._fp.flush()

    def tell(self):
        with self._lock:
            self._check_open()
            return self._buffer.tell() if self._mode == "rb" else self._pos

    def seek(self, offset, whence=io.SEEK_SET):
        with self._lock:
            self._check_readable()
            return self._buffer.seek(offset, whence)


def open(file, mode="rb", *, stream_mode="binary", dict_size=4096, encoding=None, errors=None, newline=None):
    """open(file, mode="rb", *, stream_mode="binary", dict_size=4096, encoding=None, errors=None, newline=None)

    Opens a compressed file like gzip.open: file is a path or an open binary file object; mode
    is "rb", "wb" or "xb" for a ZelFile, or "rt", "wt" or "xt" for text through
    io.TextIOWrapper with encoding, errors and newline. stream_mode ("binary" or "text": how
    literals are coded, nothing to do with text files) and dict_size (1024, 2048 or 4096) are the
    parameters of a stream being written; a stream being read carries its own.
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError("invalid mode: %r" % (mode,))
        binary = ZelFile(file, mode.replace("t", "b"), stream_mode=stream_mode, dict_size=dict_size)
        try:
            if hasattr(io, "text_encoding"):  # from Python 3.10: warns, when asked to, of the locale's
                encoding = io.text_encoding(encoding)
            return io.TextIOWrapper(binary, encoding, errors, newline)
        except BaseException:
            # A bad encoding or newline: closed, the file would get an empty stream after the
            # caller's bytes, from an open that failed.
            binary._let_go()
            raise
    if encoding is not None or errors is not None or newline is not None:
        raise ValueError("encoding, errors and newline are for text modes only")
    return ZelFile(file, mode, stream_mode=stream_mode, dict_size=dict_size)
