"""test_oneshot.py: compress, decompress, decompress_embedded and info on whole buffers, and their errors."""
import array
import concurrent.futures
import multiprocessing
import os
import pickle
import subprocess
import sys

import pytest

import zelcompress
from conftest import PARAMETERS, SAMPLES, text_bytes


@pytest.mark.parametrize("mode,dict_size", PARAMETERS)
def test_round_trip_every_mode_and_dictionary(sample, mode, dict_size):
    packed = zelcompress.compress(sample, mode=mode, dict_size=dict_size)
    assert zelcompress.info(packed) == (mode, dict_size)
    assert zelcompress.decompress(packed) == sample
    assert zelcompress.compress(sample, mode=mode, dict_size=dict_size) == packed  # fixed output


def test_known_streams():
    # The empty input: header and end marker. One literal 'a': 25 bits after the header.
    assert zelcompress.compress(b"") == b"\x00\x06\x01\xff"
    assert zelcompress.compress(b"a") == b"\x00\x06\xc2\x02\xfe\x01"
    # Literals 'a' 'b', a length-2 match at distance 2, text mode with a 1024-byte dictionary.
    assert zelcompress.decompress(b"\x01\x04\x0e\x73\x2f\xe0\x1f") == b"abab"


def test_any_bytes_like_object():
    data = text_bytes(5000)
    packed = zelcompress.compress(data)
    for view in (bytearray(data), memoryview(data), array.array("B", data)):
        assert zelcompress.compress(view) == packed
    for view in (bytearray(packed), memoryview(packed), memoryview(b"xx" + packed)[2:]):
        assert zelcompress.decompress(view) == data
        assert zelcompress.decompress_embedded(view) == (data, len(packed))
        assert zelcompress.info(view) == ("binary", 4096)


@pytest.mark.parametrize("trailer", [b"", b"\0", b"\xff" * 3, b"more data" * 500])
@pytest.mark.parametrize("name", ["empty", "one_byte", "runs", "text_100k"])
@pytest.mark.parametrize("mode,dict_size", [("binary", 4096), ("text", 1024)])
def test_embedded_stream(name, mode, dict_size, trailer):
    data = SAMPLES[name]
    packed = zelcompress.compress(data, mode=mode, dict_size=dict_size)
    assert zelcompress.decompress_embedded(packed + trailer) == (data, len(packed))
    assert zelcompress.decompress(packed + trailer) == data  # what follows is not decoded


# (stream, status): header errors in the expander's order (dictionary size first), then too short.
BAD_STREAMS = [
    (b"\x00\x07" + bytes(10), zelcompress.STATUS_INVALID_DICTIONARY_SIZE),
    (b"\x02\x03" + bytes(10), zelcompress.STATUS_INVALID_DICTIONARY_SIZE),
    (b"\x02\x06" + bytes(10), zelcompress.STATUS_INVALID_MODE),
    (b"", zelcompress.STATUS_BAD_DATA),
    (b"\x00\x06\x01", zelcompress.STATUS_BAD_DATA),
    (b"\x00\x06\x01\xfe", zelcompress.STATUS_BAD_DATA),
]


@pytest.mark.parametrize("stream,status", BAD_STREAMS)
def test_bad_stream_raises_library_status_and_message(stream, status):
    for function in (zelcompress.decompress, zelcompress.decompress_embedded):
        with pytest.raises(zelcompress.Error) as caught:
            function(stream)
        assert caught.value.status == status
        assert str(caught.value) == zelcompress.status_message(status)
        assert caught.value.partial == b""


def test_status_values_are_the_library_codes():
    # StatusEngineBase plus the engine result; these values never change.
    assert zelcompress.STATUS_ENGINE_BASE == 0xEFE3000A
    assert [zelcompress.STATUS_INVALID_DICTIONARY_SIZE, zelcompress.STATUS_INVALID_MODE,
            zelcompress.STATUS_BAD_DATA, zelcompress.STATUS_TRUNCATED] == [0xEFE3000A + r for r in (1, 2, 3, 4)]


def test_error_is_a_value_error_with_the_library_words():
    assert issubclass(zelcompress.Error, ValueError)
    with pytest.raises(ValueError, match="^not a compressed stream: bad mode in the header$"):
        zelcompress.decompress(b"\x02\x06\x00\x00\x00")


@pytest.mark.parametrize("cut", [1, 2, 100, 20000])
def test_cut_stream_raises_with_the_bytes_decoded_so_far(cut):
    data = text_bytes(100000)
    packed = zelcompress.compress(data, mode="text")
    for function in (zelcompress.decompress, zelcompress.decompress_embedded):
        with pytest.raises(zelcompress.Error) as caught:
            function(packed[:-cut])
        error = caught.value
        assert error.status == zelcompress.STATUS_TRUNCATED
        assert str(error) == "stream is truncated: the input ended before the end marker"
        assert data.startswith(error.partial)
        if cut == 1:
            # The last byte may hold end marker bits only: then every byte was decoded.
            assert len(error.partial) > len(data) - 600
        else:
            assert 0 < len(error.partial) < len(data)


def test_info():
    assert zelcompress.info(b"\x01\x05") == zelcompress.StreamInfo(mode="text", dict_size=2048)
    assert zelcompress.info(zelcompress.compress(b"x", dict_size=1024)).dict_size == 1024
    for header, status in [(b"\x00", zelcompress.STATUS_BAD_DATA), (b"\x05\x07", zelcompress.STATUS_INVALID_DICTIONARY_SIZE),
                           (b"\x05\x06", zelcompress.STATUS_INVALID_MODE)]:
        with pytest.raises(zelcompress.Error) as caught:
            zelcompress.info(header)
        assert caught.value.status == status


def test_bad_arguments_are_plain_python_errors():
    for kwargs in ({"mode": "zip"}, {"mode": "Binary"}, {"dict_size": 1000}, {"dict_size": 8192}, {"dict_size": 2**70},
                   {"dict_size": -2**70}):
        with pytest.raises(ValueError) as caught:
            zelcompress.compress(b"abc", **kwargs)
        assert not isinstance(caught.value, zelcompress.Error)
    with pytest.raises(TypeError):
        zelcompress.compress("text is not bytes")
    with pytest.raises(TypeError):
        zelcompress.decompress(None)
    with pytest.raises(TypeError):
        zelcompress.compress(b"abc", "text")  # mode is keyword-only
    with pytest.raises(TypeError):
        zelcompress.compress(b"abc", dict_size=4096.0)


def test_integer_arguments_go_through_index():
    class Size:
        def __index__(self):
            return 1024

    assert zelcompress.info(zelcompress.compress(b"abc", dict_size=Size())).dict_size == 1024
    assert zelcompress.info(zelcompress.Compressor(dict_size=Size()).flush()).dict_size == 1024
    packed = zelcompress.compress(b"abc" * 1000)
    for no_limit in (2**64, 2**70, -2**70):
        assert zelcompress.Decompressor().decompress(packed, no_limit) == b"abc" * 1000


# The one-shot calls first ask for room beyond what their output takes (four times the stream,
# 1.75 times the text): under a limit on address space they must still give what fits.
ADDRESS_SPACE_LIMIT = """
import random, resource, zelcompress
rng = random.Random(7)
words = [bytes(rng.choices(b"abcdefghijklmnopqrstuvwxyz", k=rng.randint(1, 9))) for _ in range(400)]
text = b" ".join(rng.choices(words, k=3 << 20))[:16 << 20]
noise = rng.randbytes(16 << 20)  # its stream is longer than it
packed_text, packed_noise = zelcompress.compress(text, mode="text"), zelcompress.compress(noise)
with open("/proc/self/status") as status:
    used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (used + (24 << 20), resource.getrlimit(resource.RLIMIT_AS)[1]))
print(zelcompress.decompress(packed_noise) == noise, zelcompress.decompress_embedded(packed_noise)[0] == noise,
      zelcompress.compress(text, mode="text") == packed_text)
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizer reserves address space")
def test_output_that_fits_is_given_under_a_limit_on_address_space():
    result = subprocess.run([sys.executable, "-c", ADDRESS_SPACE_LIMIT], capture_output=True, text=True)
    assert (result.returncode, result.stdout) == (0, "True True True\n"), result.stderr


def test_the_functions_go_to_worker_processes():
    # A process pool pickles the function it is given by name, as it does zlib.compress.
    for name in ("compress", "decompress", "decompress_embedded", "info", "status_message"):
        function = getattr(zelcompress, name)
        assert pickle.loads(pickle.dumps(function)) is function, name
    chunks = [text_bytes(50000, seed=n) for n in range(4)]
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("spawn")) as pool:
        packed = list(pool.map(zelcompress.compress, chunks))
        assert list(pool.map(zelcompress.decompress, packed)) == chunks
    assert packed == [zelcompress.compress(chunk) for chunk in chunks]
