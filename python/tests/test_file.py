"""test_file.py: zelcompress.open: streaming reads and writes of files larger than the engine's buffers."""
import array
import gc
import io
import os
import warnings

import pytest

import zelcompress
from conftest import random_bytes, text_bytes

MIB = 1 << 20


class Unseekable(io.RawIOBase):
    """A pipe-like file object: reads only, no seek, no tell."""

    def __init__(self, data):
        self._data = io.BytesIO(data)
        self.bytes_read = 0

    def readable(self):
        return True

    def readinto(self, buffer):
        n = self._data.readinto(buffer)
        self.bytes_read += n
        return n


class ShortWrites(io.RawIOBase):
    """A raw file that takes at most `most` bytes a call, as RawIOBase.write may."""

    def __init__(self, most=1000):
        self.data = bytearray()
        self.most = most

    def writable(self):
        return True

    def write(self, buffer):
        with memoryview(buffer) as view:
            self.data += view[:self.most]
            return min(len(view), self.most)


def big_input():
    return text_bytes(2 * MIB) + random_bytes(300000) + bytes(700000)


def test_write_then_read_a_large_file(tmp_path):
    data = big_input()
    path = tmp_path / "big.zel"
    with zelcompress.open(path, "wb", stream_mode="text", dict_size=2048) as f:
        at, step = 0, 1
        while at < len(data):
            f.write(data[at:at + step])
            at += step
            step = step * 3 % 70001 + 1  # sizes from 1 byte to 70 KB
        assert f.tell() == len(data)
    packed = path.read_bytes()
    assert packed == zelcompress.compress(data, mode="text", dict_size=2048)
    assert zelcompress.info(packed) == ("text", 2048)

    with zelcompress.open(path) as f:
        chunks, sizes = [], [1, 100, 5000, 70000, 4096]
        while True:
            chunk = f.read(sizes[len(chunks) % len(sizes)])
            if not chunk:
                break
            chunks.append(chunk)
        assert f.read() == b""
    assert b"".join(chunks) == data


def test_output_reaches_the_file_while_writing(tmp_path):
    raw = io.BytesIO()
    with zelcompress.open(raw, "wb") as f:
        f.write(text_bytes(MIB))
        assert len(raw.getvalue()) > 100000  # a megabyte compresses to about a quarter
    assert not raw.closed  # a file object given in is left open


def test_a_raw_file_that_takes_part_of_a_write_gets_the_rest():
    data = text_bytes(300000)
    sink = ShortWrites()
    with zelcompress.open(sink, "wb") as f:
        f.write(data)
    assert bytes(sink.data) == zelcompress.compress(data)


def test_a_raw_file_that_takes_nothing_of_a_write_is_an_error_not_a_hang():
    sink = ShortWrites(most=0)
    f = zelcompress.open(sink, "wb")
    with pytest.raises(OSError, match="took none of the"):
        f.write(text_bytes(300000))
    with pytest.raises(OSError, match="took none of the"):
        f.close()
    assert f.closed


def test_reading_asks_only_for_what_it_needs():
    # 64 MiB of zeros are a stream of about 300 KB; reading a few bytes must not expand it all.
    compressor = zelcompress.Compressor()
    zeros = bytes(MIB)
    packed = b"".join(compressor.compress(zeros) for _ in range(64)) + compressor.flush()
    source = Unseekable(packed)
    with zelcompress.open(source) as f:
        assert f.read(10) == bytes(10)
        assert source.bytes_read <= 2 * 64 * 1024
        total = 10
        while True:
            chunk = f.read1(MIB)
            if not chunk:
                break
            assert chunk.count(0) == len(chunk)
            total += len(chunk)
    assert total == 64 * MIB


def test_lines_text_mode_and_seek(tmp_path):
    path = tmp_path / "lines.zel"
    lines = ["line %d: %s\n" % (n, "é" * (n % 7)) for n in range(20000)]
    with zelcompress.open(path, "wt", encoding="utf-8") as f:
        f.writelines(lines)
    with zelcompress.open(path, "rt", encoding="utf-8") as f:
        assert f.readlines() == lines
    with zelcompress.open(path, "rb") as f:
        assert [line.decode() for line in f][:3] == lines[:3]
    with zelcompress.open(path, "rb") as f:
        first = f.readline()
        assert f.tell() == len(first)
        f.seek(100000)
        piece = f.read(50)
        f.seek(3)  # backwards: starts over
        assert f.read(len(first) - 3) == first[3:]
        assert f.readline(5) == lines[1].encode()[:5]
        assert f.peek(1)[:1] == lines[1].encode()[5:6]  # peeking takes nothing
        assert f.read(3) == lines[1].encode()[5:8]
        assert f.seek(0, io.SEEK_END) == len("".join(lines).encode())
    assert piece == "".join(lines).encode()[100000:100050]


def test_text_mode_before_python_3_10(monkeypatch):
    # pyproject.toml asks for Python 3.8; io.text_encoding came in 3.10.
    monkeypatch.delattr(io, "text_encoding")
    raw = io.BytesIO()
    with zelcompress.open(raw, "wt", encoding="utf-8") as f:
        f.write("é\n" * 1000)
    with zelcompress.open(io.BytesIO(raw.getvalue()), "rt", encoding="utf-8") as f:
        assert f.read() == "é\n" * 1000


def test_embedded_stream_leaves_the_file_after_it():
    data = text_bytes(50000)
    packed = zelcompress.compress(data)
    container = io.BytesIO(b"HEAD" + packed + b"NEXT RECORD")
    container.seek(4)
    with zelcompress.open(container) as f:
        assert f.read() == data
    assert container.tell() == 4 + len(packed)
    assert container.read() == b"NEXT RECORD"

    with zelcompress.open(Unseekable(packed + b"junk")) as f:  # a pipe: read to the end marker
        assert f.read() == data


# The last two are streams whose last byte holds only end marker bits: of 65537 bytes, where the
# read of the file that gave the last bytes (64 KiB) ended just before it; and of 12289 bytes,
# read whole, where the 4096-byte slice that gave the last bytes under the read's limit did.
RECORDS = [text_bytes(10), text_bytes(5000), text_bytes(300000), random_bytes(58389, seed=3),
           random_bytes(10945, seed=3)]


@pytest.mark.parametrize("data", RECORDS, ids=["10", "5000", "300000", "end_marker_past_a_read",
                                               "end_marker_past_a_slice"])
def test_a_record_read_to_its_known_length_leaves_the_file_after_it(data):
    # A container that records each stream's expanded length reads exactly that much and goes
    # on: the file must be just after the stream once this one is closed.
    packed = zelcompress.compress(data)
    container = io.BytesIO(packed + b"NEXT RECORD")
    with zelcompress.open(container) as f:
        assert f.read(len(data)) == data
    assert container.tell() == len(packed)
    assert container.read() == b"NEXT RECORD"


def test_a_record_read_in_part_leaves_the_file_where_reading_stopped():
    # Closing looks for the end marker in the bytes after those read: when more of the stream
    # comes, the file goes back to where the reads left it.
    data = random_bytes(58389, seed=3)
    for size in (0, 100, len(data) - 1):
        container = io.BytesIO(zelcompress.compress(data))
        with zelcompress.open(container) as f:
            assert f.read(size) == data[:size]
            at = container.tell()
        assert container.tell() == at


# (offset, whence, position after the seek), in order, each seek followed by a read of 7 bytes.
FORWARD_SEEKS = [(10, io.SEEK_SET, 10), (5000, io.SEEK_CUR, 5017), (5024, io.SEEK_SET, 5024),
                 (100000, io.SEEK_SET, 100000), (0, io.SEEK_END, 300000)]


def test_seek_forwards_on_a_file_that_cannot_seek():
    data = text_bytes(300000)
    with zelcompress.open(Unseekable(zelcompress.compress(data))) as f:
        assert not f.seekable()
        for offset, whence, position in FORWARD_SEEKS:
            assert f.seek(offset, whence) == position == f.tell()
            assert f.read(7) == data[position:position + 7]
        with pytest.raises(io.UnsupportedOperation):
            f.seek(100)  # backwards would need to start over


def test_a_seek_back_from_the_end_of_a_file_that_cannot_seek_loses_nothing():
    # Only the end of the stream would tell where the target lies, and reading to the end
    # could not be undone: the refusal must come before any of it is read.
    data = text_bytes(300000)
    with zelcompress.open(Unseekable(zelcompress.compress(data))) as f:
        assert f.read(10) == data[:10]
        with pytest.raises(io.UnsupportedOperation):
            f.seek(-5, io.SEEK_END)
        assert f.tell() == 10
        assert f.read() == data[10:]

def test_readinto_a_read_only_buffer_loses_nothing():
    data = text_bytes(100000)
    with zelcompress.open(io.BytesIO(zelcompress.compress(data))) as f:
        assert f.read(5) == data[:5]
        with pytest.raises(TypeError):
            f.readinto(bytes(10))
        assert f.read() == data[5:]


def test_cut_file_raises_at_the_cut(tmp_path):
    data = text_bytes(300000)
    path = tmp_path / "cut.zel"
    path.write_bytes(zelcompress.compress(data)[:-1000])
    for size in (-1, 150000, 1000):
        with zelcompress.open(path) as f:
            returned = [f.read(100000)]
            assert returned[0] == data[:100000]
            with pytest.raises(zelcompress.Error) as caught:
                while True:
                    chunk = f.read(size)
                    if not chunk:
                        break
                    returned.append(chunk)
        assert caught.value.status == zelcompress.STATUS_TRUNCATED
        # Nothing decoded is lost: the failing read's bytes are on the exception.
        decoded = b"".join(returned) + caught.value.partial
        assert data.startswith(decoded) and len(decoded) > len(data) - 10000
    for bad in (b"", b"\x00\x06\x01", b"\x03\x06" + bytes(100)):
        with pytest.raises(zelcompress.Error):
            zelcompress.open(io.BytesIO(bad)).read()



# TextIOWrapper refuses these after the binary file is made: that file must go without a stream.
@pytest.mark.parametrize("bad", [{"encoding": "no-such-codec"}, {"newline": "\t"}], ids=["encoding", "newline"])
def test_a_text_open_that_fails_writes_nothing_to_the_file_given(bad):
    raw = io.BytesIO(b"mine")
    raw.seek(4)
    with pytest.raises((LookupError, ValueError)):
        zelcompress.open(raw, "wt", **bad)
    gc.collect()
    assert raw.getvalue() == b"mine"

def test_modes_and_arguments(tmp_path):
    path = tmp_path / "x.zel"
    with zelcompress.open(path, "xb", dict_size=1024) as f:
        f.write(memoryview(b"abc" * 1000))
        # A write counts bytes, not the items of a typed buffer.
        assert f.write(array.array("i", [1, 2, 3])) == 3 * array.array("i").itemsize
        assert f.tell() == 3000 + 3 * array.array("i").itemsize
        assert f.writable() and not f.readable()
        with pytest.raises(io.UnsupportedOperation):
            f.read()
        with pytest.raises(io.UnsupportedOperation):
            f.seek(0)
    assert zelcompress.info(path.read_bytes()) == ("binary", 1024)
    with pytest.raises(FileExistsError):
        zelcompress.open(path, "xb")
    with zelcompress.open(str(path), "r") as f:
        assert f.read(None) == b"abc" * 1000 + array.array("i", [1, 2, 3]).tobytes() and f.readable() and f.name == str(path)
    assert f.closed
    f.close()  # a second close does nothing, as on any file
    with pytest.raises(ValueError):
        f.read()
    for mode in ("ab", "r+b", "rbt", "q"):
        with pytest.raises(ValueError):
            zelcompress.open(path, mode)
    with pytest.raises(ValueError):
        zelcompress.open(path, "wb", stream_mode="zip")
    with pytest.raises(ValueError):
        zelcompress.open(path, "rb", encoding="utf-8")
    with pytest.raises(TypeError):
        zelcompress.open(42)
    assert os.path.getsize(path) > 0  # the refused calls left the file alone


def test_a_file_opened_by_path_is_closed_with_it(tmp_path):
    path = tmp_path / "x.zel"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", ResourceWarning)
        for mode in ("wb", "rb"):
            f = zelcompress.open(path, mode)
            f.read() if mode == "rb" else f.write(b"data")
            f.close()
            del f
            gc.collect()
    assert [w.message for w in caught if issubclass(w.category, ResourceWarning)] == []


def test_flush_sends_the_output_so_far_to_the_file(tmp_path):
    path = tmp_path / "x.zel"
    data = text_bytes(5000)
    so_far = zelcompress.Compressor().compress(data)
    assert 0 < len(so_far) <= 2048  # waits in the file's buffer until flushed
    with zelcompress.open(path, "wb") as f:
        f.write(data)
        f.flush()
        assert path.read_bytes() == so_far


def test_a_writer_with_only_a_write_method():
    class Writer:
        def __init__(self):
            self.data = bytearray()

        def write(self, data):
            self.data += data
            return len(data)

    sink = Writer()
    with zelcompress.open(sink, "wb") as f:
        f.write(b"abc" * 100)
    assert bytes(sink.data) == zelcompress.compress(b"abc" * 100)
