"""test_cli.py: the package and the zelcompress tool of the same build write the same bytes and read each other's."""
import subprocess

import pytest

import zelcompress
from conftest import PARAMETERS, SAMPLES, text_bytes

INPUTS = {name: SAMPLES[name] for name in ("empty", "one_byte", "all_bytes", "random", "text_4097")}
INPUTS["text_300k"] = text_bytes(300000, seed=5)
# The same 20 bytes after zeros far back, after C2 bytes nearer, and at the very end: the byte past
# the end of input, which the work area holds, decides the last match, so a work area that did not
# start as zeros shows in the stream. The other inputs come out the same whatever the area held.
_TIED = b"KLMNOPQRSTUVWXYZ0123"
INPUTS["tie_past_the_end"] = (_TIED + bytes(8) + bytes(range(0x80, 0x90)) + _TIED + b"\xc2" * 8 +
                              bytes(range(0x90, 0xA0)) + _TIED)


def run(cli, *args):
    return subprocess.run([cli, *args], check=True, capture_output=True).stdout


@pytest.mark.parametrize("name", sorted(INPUTS))
def test_same_bytes_as_the_tool(cli, tmp_path, name):
    data = INPUTS[name]
    path = tmp_path / name
    path.write_bytes(data)
    # The default parameters go through the library's exports, the others through the engine.
    assert run(cli, "-c", str(path)) == zelcompress.compress(data)
    for mode, dict_size in PARAMETERS:
        packed = run(cli, "-c", "--mode", mode, "--dict", str(dict_size), str(path))
        assert packed == zelcompress.compress(data, mode=mode, dict_size=dict_size), (mode, dict_size)


def test_tool_expands_the_package_stream(cli, tmp_path):
    data = INPUTS["text_300k"]
    path = tmp_path / "data.zel"
    path.write_bytes(zelcompress.compress(data, mode="text", dict_size=1024))
    assert run(cli, "-d", "-c", str(path)) == data
