"""test_objects.py: Compressor and Decompressor fed in pieces: the same bytes as the one-shot calls, whatever the cuts."""
import hashlib
import os
import random
import subprocess
import sys

import pytest

import zelcompress
from conftest import PARAMETERS, SAMPLES, random_bytes, text_bytes


def pieces(data, size):
    """Cuts data into pieces of size bytes, or of random sizes (0 included) for size None."""
    rng = random.Random(len(data))
    at = 0
    while at < len(data):
        step = rng.randint(0, 9000) if size is None else size
        yield data[at:at + step]
        at += step


PIECE_SIZES = [1, 2, 7, 2048, 4096, 4097, None]


@pytest.mark.parametrize("size", PIECE_SIZES)
@pytest.mark.parametrize("mode,dict_size", [("binary", 4096), ("text", 2048), ("binary", 1024)])
def test_compressor_pieces_give_the_one_shot_stream(mode, dict_size, size):
    data = text_bytes(30000) + random_bytes(5000) + text_bytes(9000, seed=3)
    compressor = zelcompress.Compressor(mode, dict_size)
    out = b"".join(compressor.compress(piece) for piece in pieces(data, size)) + compressor.flush()
    assert out == zelcompress.compress(data, mode=mode, dict_size=dict_size)


def test_compressor_output_leaves_while_input_comes():
    compressor = zelcompress.Compressor()
    sizes = [len(compressor.compress(random_bytes(4096, seed=n))) for n in range(8)]
    assert sum(sizes) > 0 and all(size % 2048 == 0 for size in sizes)
    compressor.flush()
    with pytest.raises(ValueError):
        compressor.compress(b"more")
    with pytest.raises(ValueError):
        compressor.flush()
    with pytest.raises(ValueError):
        zelcompress.Compressor("zip")
    with pytest.raises(ValueError):
        zelcompress.Compressor(dict_size=512)


@pytest.mark.parametrize("size", PIECE_SIZES)
@pytest.mark.parametrize("trailer", [b"", b"tail" * 700], ids=["alone", "trailer"])
@pytest.mark.parametrize("name", ["empty", "one_byte", "all_bytes", "text_100k"])
def test_decompressor_pieces(name, trailer, size):
    data = SAMPLES[name]
    packed = zelcompress.compress(data, mode="text", dict_size=1024)
    decompressor = zelcompress.Decompressor()
    out = b""
    for piece in pieces(packed + trailer, size):
        out += decompressor.decompress(piece)
    assert out == data
    # The end is known once the whole stream is in, even with nothing after it.
    assert decompressor.eof and decompressor.unused_data == trailer
    assert decompressor.decompress(b"after") == b""
    assert decompressor.unused_data == trailer + b"after"
    assert decompressor.flush() == b""


def test_decompressor_eof_only_at_the_end():
    packed = zelcompress.compress(text_bytes(20000))
    decompressor = zelcompress.Decompressor()
    out = decompressor.decompress(packed[:-1])
    assert not decompressor.eof and decompressor.needs_input and decompressor.unused_data == b""
    out += decompressor.decompress(packed[-1:])
    assert decompressor.eof and out == text_bytes(20000)


@pytest.mark.parametrize("max_length", [0, 1, 100, 5000])
def test_decompressor_max_length(max_length):
    # A long run expands far beyond any slice of input: the limit must hold the output back.
    data = b"\0" * 100000 + text_bytes(20000)
    packed = zelcompress.compress(data)
    decompressor = zelcompress.Decompressor()
    first = decompressor.decompress(packed + b"!", max_length)
    assert len(first) == max_length and not decompressor.needs_input
    step, out = max_length or 1000, [first]
    while True:
        piece = decompressor.decompress(b"", step)
        assert len(piece) <= step
        if not piece:
            break
        out.append(piece)
    assert decompressor.eof
    assert b"".join(out) == data and decompressor.unused_data == b"!"



def test_decompressor_eof_waits_for_the_output_held_back():
    # As with zlib, bz2 and lzma: a reader that stops at eof has had every byte. A stream this
    # short is taken whole by the first call, long before its output is.
    data = bytes(100000)
    decompressor = zelcompress.Decompressor()
    out = [decompressor.decompress(zelcompress.compress(data), 1000)]
    while not decompressor.eof:
        assert not decompressor.needs_input and len(out) < 100
        out.append(decompressor.decompress(b"", 1000))
    assert b"".join(out) == data

def test_decompressor_limited_and_unlimited_calls_in_turn():
    data = b"\0" * 50000 + text_bytes(30000)
    packed = zelcompress.compress(data)
    stream = packed + b"tail"
    decompressor = zelcompress.Decompressor()
    out = [decompressor.decompress(stream[at:at + 1000], 500 if at % 2000 else -1)
           for at in range(0, len(stream), 1000)]
    out.append(decompressor.decompress(b""))  # no limit: everything that waits
    assert b"".join(out) == data
    assert decompressor.eof and decompressor.unused_data == b"tail"


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


# Memory as the process sees it: the sanitizer's allocator holds freed memory back and has its
# address space reserved from the start.
plain_allocator = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                     reason="the sanitizer's allocator has memory of its own")


@plain_allocator
def test_decompressor_keeps_only_the_input_that_waits():
    # 3000 bytes of output take about 3370 of this stream (random bytes cost 9 bits each), so
    # fed 3450 a call the object always has some input waiting; what it has decoded must not stay.
    data = random_bytes(16 << 20, seed=4)
    packed = zelcompress.compress(data)
    decompressor, digest = zelcompress.Decompressor(), hashlib.sha256()
    before = resident_bytes()
    for at in range(0, len(packed), 3450):
        digest.update(decompressor.decompress(packed[at:at + 3450], 3000))
        assert not decompressor.needs_input
    held = resident_bytes() - before
    while True:
        piece = decompressor.decompress(b"", 3000)
        if not piece:
            break
        digest.update(piece)
    assert digest.digest() == hashlib.sha256(data).digest() and decompressor.eof
    assert held < len(packed) // 2, held  # kept, the stream would count whole here


# The max_length of each call: the stream goes in with the first, b"" with the others.
@plain_allocator
@pytest.mark.parametrize("limits", [[-1], [10, -1]], ids=["one_call", "limited_then_not"])
def test_decompressor_keeps_no_memory_of_the_output_it_returned(limits):
    compressor = zelcompress.Compressor()
    zeros = bytes(1 << 20)
    packed = b"".join(compressor.compress(zeros) for _ in range(64)) + compressor.flush()
    decompressor = zelcompress.Decompressor()
    before = resident_bytes()
    size = sum(len(decompressor.decompress(b"" if n else packed, limit)) for n, limit in enumerate(limits))
    held = resident_bytes() - before
    assert size == 64 << 20 and decompressor.eof
    assert held < size // 4, held  # kept, the output would count whole here


OUT_OF_MEMORY = """
import resource, zelcompress
size = 64 << 20
decompressor = zelcompress.Decompressor()
decompressor.decompress(zelcompress.compress(b"") + bytes(size))
with open("/proc/self/status") as status:
    used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (used + size * 3 // 2, resource.getrlimit(resource.RLIMIT_AS)[1]))
try:
    decompressor.unused_data  # the object's copy of the bytes fits, the bytes object after it does not
except MemoryError:
    print("MemoryError")
"""


@plain_allocator
def test_a_result_that_does_not_fit_in_memory_raises_memory_error():
    result = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY], capture_output=True, text=True)
    assert (result.returncode, result.stdout) == (0, "MemoryError\n"), result.stderr


# Output that leaves the object but cannot become a bytes object is lost: the object must not go
# on after the MemoryError as if it were not. The room a call needs is found by halving: just
# under it, the call's last allocation, its bytes object, is the one that fails. glibc's fixed
# mmap threshold gives every large block back when it is freed, so each try starts alike.
LOST_OUTPUT = """
import random, resource, sys, zelcompress
size = 2 << 20
if sys.argv[1] == "Decompressor":
    data = bytes(size)
    given, whole = zelcompress.compress(data), data
    first = lambda o: o.decompress(given)
    rest = lambda o: o.decompress(b"") + o.flush()
else:
    given = random.Random(1).randbytes(size)  # its stream is longer than it
    whole = zelcompress.compress(given)
    first, rest = lambda o: o.compress(given), lambda o: o.flush()
def vm_size():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
def attempt(room):
    obj = getattr(zelcompress, sys.argv[1])()
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (vm_size() + room, hard))
    try:
        out = first(obj)
    except MemoryError:
        out = None
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    try:
        tail = rest(obj)
    except MemoryError:
        return "refused" if out is None else "lost"
    return "whole" if (out or b"") + tail == whole else "lost"
outcomes, low, high = set(), 0, 4 * size
while high - low > 16 << 10:
    middle = (low + high) // 2
    outcome = attempt(middle)
    outcomes.add(outcome)
    low, high = (low, middle) if outcome == "whole" else (middle, high)
print(" ".join(sorted(outcomes)))
"""


@plain_allocator
@pytest.mark.parametrize("cls", ["Compressor", "Decompressor"])
def test_output_lost_to_memory_error_stops_the_object(cls):
    result = subprocess.run([sys.executable, "-c", LOST_OUTPUT, cls], capture_output=True, text=True,
                            env=dict(os.environ, MALLOC_MMAP_THRESHOLD_=str(64 << 10)))
    assert (result.returncode, result.stdout) == (0, "refused whole\n"), result.stderr


def test_decompressor_errors():
    decompressor = zelcompress.Decompressor()
    with pytest.raises(zelcompress.Error) as caught:
        decompressor.decompress(b"\x00\x09\x00\x00\x00\x00")
    assert caught.value.status == zelcompress.STATUS_INVALID_DICTIONARY_SIZE
    with pytest.raises(zelcompress.Error):  # and on every later call
        decompressor.decompress(b"")

    data = text_bytes(50000)
    packed = zelcompress.compress(data)
    decompressor = zelcompress.Decompressor()
    out = decompressor.decompress(packed[:len(packed) // 2])
    with pytest.raises(zelcompress.Error) as caught:
        decompressor.flush()
    assert caught.value.status == zelcompress.STATUS_TRUNCATED
    assert data.startswith(out + caught.value.partial) and len(out) > 0

    # Output that max_length held back is not lost with the stream: it comes in `partial`.
    decompressor = zelcompress.Decompressor()
    out = decompressor.decompress(packed[:len(packed) // 2], max_length=1000)
    with pytest.raises(zelcompress.Error) as caught:
        decompressor.flush()
    assert caught.value.status == zelcompress.STATUS_TRUNCATED
    assert len(out) == 1000 and len(caught.value.partial) > 10000 and data.startswith(out + caught.value.partial)

    decompressor = zelcompress.Decompressor()
    assert decompressor.decompress(b"\x00\x06\x01") == b""
    with pytest.raises(zelcompress.Error) as caught:
        decompressor.flush()
    assert caught.value.status == zelcompress.STATUS_BAD_DATA


# Each method and property of the two classes, on an object that __new__ made without __init__.
USES_WITHOUT_INIT = [
    (zelcompress.Compressor, "compress", lambda o: o.compress(b"data")),
    (zelcompress.Compressor, "flush", lambda o: o.flush()),
    (zelcompress.Decompressor, "decompress", lambda o: o.decompress(zelcompress.compress(b"data"))),
    (zelcompress.Decompressor, "flush", lambda o: o.flush()),
    (zelcompress.Decompressor, "eof", lambda o: o.eof),
    (zelcompress.Decompressor, "needs_input", lambda o: o.needs_input),
    (zelcompress.Decompressor, "unused_data", lambda o: o.unused_data),
]


@pytest.mark.parametrize("cls,name,use", USES_WITHOUT_INIT, ids=[f"{c.__name__}.{n}" for c, n, _ in USES_WITHOUT_INIT])
def test_an_object_made_without_init_raises(cls, name, use):
    for made in (cls, type("Derived", (cls,), {})):
        obj = made.__new__(made)
        with pytest.raises(ValueError, match=rf"^{cls.__name__}\.__init__\(\) was not called$"):
            use(obj)
        obj.__init__()  # as pickle's protocol would: from then on the object works
        if (cls, name) == (zelcompress.Decompressor, "flush"):
            # A Decompressor given no stream has none to flush: the stream's error, not the object's.
            with pytest.raises(zelcompress.Error) as caught:
                use(obj)
            assert caught.value.status == zelcompress.STATUS_BAD_DATA
        else:
            use(obj)


# pybind11 would ignore a second __init__ silently; the object must refuse it and keep its stream.
def test_a_second_init_raises_and_the_stream_goes_on():
    data = b"a second __init__ must not restart the stream " * 200
    compressor = zelcompress.Compressor(mode="text", dict_size=1024)
    out = compressor.compress(data[:5000])
    with pytest.raises(TypeError, match=r"^Compressor\.__init__\(\) was already called$"):
        compressor.__init__()
    out += compressor.compress(data[5000:]) + compressor.flush()
    assert out == zelcompress.compress(data, mode="text", dict_size=1024)

    decompressor = zelcompress.Decompressor()
    raw = decompressor.decompress(out[:40])
    with pytest.raises(TypeError, match=r"^Decompressor\.__init__\(\) was already called$"):
        decompressor.__init__()
    raw += decompressor.decompress(out[40:]) + decompressor.flush()
    assert raw == data and decompressor.eof
