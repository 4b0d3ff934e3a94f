"""conftest.py: what the zelcompress tests share: the package under test, sample inputs, the command-line tool."""
import os
import random

import pytest

import zelcompress

# CTest names the package directory of its build tree: make sure that is the one imported.
_expected_dir = os.environ.get("ZEL_PYTHON_PACKAGE_DIR")
if _expected_dir and not os.path.samefile(os.path.dirname(zelcompress.__file__), _expected_dir):
    raise RuntimeError("imported %s, not the package in %s" % (zelcompress.__file__, _expected_dir))

MODES = ("binary", "text")
DICT_SIZES = (1024, 2048, 4096)
PARAMETERS = [(mode, dict_size) for mode in MODES for dict_size in DICT_SIZES]


def text_bytes(size, seed=1):
    """Word salad with line breaks: repeats at all distances, as text has."""
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(1, 9))) for _ in range(400)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:size])


def random_bytes(size, seed=2):
    return random.Random(seed).randbytes(size)


# Inputs that reach the format's corners: nothing, one literal, overlapping matches, every byte
# value (every text code), incompressible bytes, the longest matches, and the block edges.
SAMPLES = {
    "empty": b"",
    "one_byte": b"a",
    "abab": b"abab",
    "all_bytes": bytes(range(256)) * 40,
    "random": random_bytes(10000),
    "runs": b"\0" * 5000 + b"\xff" * 9000 + b"x",
    "text_4095": text_bytes(4095),
    "text_4096": text_bytes(4096),
    "text_4097": text_bytes(4097),
    "text_8708": text_bytes(8708),
    "text_100k": text_bytes(100000),
}


@pytest.fixture(params=sorted(SAMPLES))
def sample(request):
    return SAMPLES[request.param]


@pytest.fixture
def cli():
    """The zelcompress tool of the same build tree (CTest passes it in ZEL_CLI)."""
    path = os.environ.get("ZEL_CLI")
    if not path:
        pytest.skip("ZEL_CLI does not name the zelcompress tool (CTest sets it)")
    assert os.access(path, os.X_OK), path
    return path
