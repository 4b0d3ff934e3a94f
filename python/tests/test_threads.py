"""test_threads.py: the engine runs without the GIL, each call on its own state: threads at once, same bytes."""
import io
import os
import subprocess
import sys
import threading
import time

import pytest

import zelcompress
from conftest import PARAMETERS, random_bytes, text_bytes


def run_threads(count, work):
    results, errors = [None] * count, []

    def body(index):
        try:
            results[index] = work(index)
        except BaseException as error:  # reported by the main thread
            errors.append(error)

    threads = [threading.Thread(target=body, args=(index,)) for index in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors, errors
    return results


def test_threads_at_once_give_the_serial_bytes():
    # Long runs make the one-shot output outgrow its first guess: it grows from the worker thread.
    inputs = [text_bytes(200000, seed=n) + random_bytes(20000, seed=n) + bytes(300000) for n in range(len(PARAMETERS))]
    expected = [zelcompress.compress(data, mode=mode, dict_size=dict_size)
                for data, (mode, dict_size) in zip(inputs, PARAMETERS)]

    def work(index):
        mode, dict_size = PARAMETERS[index % len(PARAMETERS)]
        data = inputs[index % len(PARAMETERS)]
        for _ in range(3):
            packed = zelcompress.compress(data, mode=mode, dict_size=dict_size)
            compressor = zelcompress.Compressor(mode, dict_size)
            pieces = [compressor.compress(data[at:at + 7777]) for at in range(0, len(data), 7777)]
            decompressor = zelcompress.Decompressor()
            expanded = b"".join(decompressor.decompress(packed[at:at + 999]) for at in range(0, len(packed), 999))
            assert packed == b"".join(pieces) + compressor.flush()
            assert zelcompress.decompress(packed) == data == expanded and decompressor.eof
        return packed

    results = run_threads(4 * len(PARAMETERS), work)
    assert results == expected * 4



def test_threads_writing_one_file_give_a_stream_of_their_whole_writes():
    # Each write compresses without the GIL; its output must still reach the file before the
    # next write's, or the stream is not one stream.
    pieces = [random_bytes(20000, seed=n) for n in range(4)]
    raw = io.BytesIO()
    with zelcompress.open(raw, "wb") as f:
        run_threads(len(pieces), lambda index: [f.write(pieces[index]) for _ in range(200)])
    data = zelcompress.decompress(raw.getvalue())
    written = [data[at:at + 20000] for at in range(0, len(data), 20000)]
    assert len(written) == 800 and [written.count(piece) for piece in pieces] == [200] * 4


def test_threads_reading_one_file_get_whole_records():
    # As from a buffered file or gzip's: each read is one piece of the stream, however the
    # threads take turns. Random bytes make a read take more than one refill of the buffer.
    records = [random_bytes(100000, seed=n) for n in range(40)]
    packed = zelcompress.compress(b"".join(records))
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)  # the threads take turns often
    try:
        with zelcompress.open(io.BytesIO(packed)) as f:
            read = run_threads(4, lambda index: list(iter(lambda: f.read(100000), b"")))
    finally:
        sys.setswitchinterval(interval)
    assert sorted(record for reads in read for record in reads) == sorted(records)

def longest_pause_of_python_during(call):
    """Runs call() in a thread; returns (its duration, the longest gap between two steps of a
    Python loop in this thread meanwhile). A call that held the GIL would stop the loop for its
    whole duration."""
    started, timing = threading.Event(), {}

    def body():
        started.set()
        begin = time.perf_counter()
        call()
        timing["duration"] = time.perf_counter() - begin

    thread = threading.Thread(target=body)
    thread.start()
    started.wait()
    longest, last = 0.0, time.perf_counter()
    while thread.is_alive():
        now = time.perf_counter()
        longest, last = max(longest, now - last), now
    thread.join()
    return timing["duration"], longest


@pytest.fixture(scope="module")
def long_stream():
    data = text_bytes(1 << 20) * 16  # long enough for a call of a tenth of a second or more
    return data, zelcompress.compress(data)


def test_the_gil_is_released_while_the_engine_runs(long_stream):
    data, packed = long_stream
    calls = [lambda: zelcompress.compress(data, mode="text"),
             lambda: [zelcompress.decompress(packed) for _ in range(8)],
             lambda: zelcompress.Compressor().compress(data)]
    for call in calls:
        duration, longest = longest_pause_of_python_during(call)
        assert duration > 0.05
        assert longest < duration / 2, (duration, longest)



@pytest.mark.parametrize("name", ["eof", "needs_input", "unused_data"])
def test_a_property_waits_for_another_threads_call_without_the_gil(long_stream, name):
    # The property waits for the worker's call on the same object. Were the GIL held meanwhile,
    # the loop below, which gives the GIL away at every step, would stall for the whole wait.
    decompressor = zelcompress.Decompressor()
    worker = threading.Thread(target=decompressor.decompress, args=(long_stream[1],))
    timing = {}

    def read_property():
        worker.start()
        time.sleep(0.005)  # the worker is in the engine by now, holding the object
        begin = time.perf_counter()
        getattr(decompressor, name)
        timing["wait"] = time.perf_counter() - begin
        worker.join()

    reader = threading.Thread(target=read_property)
    reader.start()
    longest, last = 0.0, time.perf_counter()
    while reader.is_alive():
        time.sleep(0)
        now = time.perf_counter()
        longest, last = max(longest, now - last), now
    reader.join()
    assert timing["wait"] > 0.02  # it did wait for the worker
    assert longest < timing["wait"] / 2, (timing["wait"], longest)


# Daemon threads still in the engine when the interpreter exits: Python ends each one as it asks
# for the GIL back (by pthread_exit, which unwinds its stack), and the process must exit as usual.
DAEMONS_AT_EXIT = """
import threading, time, zelcompress
data = bytes(4 << 20) + b"words and more words " * 100000  # the one-shot output outgrows its guess
packed, zeros = zelcompress.compress(data), zelcompress.compress(bytes(8 << 20))
shared = zelcompress.Decompressor()
calls = [lambda: zelcompress.compress(data), lambda: zelcompress.decompress(packed),
         lambda: zelcompress.decompress(zeros), lambda: sum(range(1000)),  # grows its output under contention
         lambda: zelcompress.Compressor().compress(data), lambda: zelcompress.Decompressor().decompress(packed),
         lambda: shared.decompress(packed), lambda: shared.eof]
def loop(call):
    while True:
        call()
for call in calls:
    threading.Thread(target=loop, args=(call,), daemon=True).start()
time.sleep(0.3)
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="UBSan reports the null reference with which pybind11 catches that unwinding")
def test_daemon_threads_in_the_engine_at_exit():
    for _ in range(3):
        result = subprocess.run([sys.executable, "-c", DAEMONS_AT_EXIT], capture_output=True, text=True)
        assert (result.returncode, result.stderr) == (0, "")
