#!/usr/bin/env python3
"""bench.py: MB/s of zelcompress.compress/decompress beside zlib.compress(level=1)/zlib.decompress on one file.

    PYTHONPATH=build/release/python /usr/bin/python3 python/benchmarks/bench.py [FILE] [--reps N]

FILE defaults to build/corpus/text (scripts/make_corpus.py makes it). MB/s counts 10^6 bytes
of uncompressed data per second; each figure is the median of N interleaved repetitions (5),
in one process. Both round trips are checked byte for byte before anything is timed.
"""
import os
import statistics
import sys
import time
import zlib

USAGE = "usage: python/benchmarks/bench.py [FILE] [--reps N]"


def usage_error():
    print(USAGE, file=sys.stderr)
    sys.exit(2)


def main(argv):
    if "-h" in argv or "--help" in argv:
        print(__doc__)
        return
    reps = 5
    if "--reps" in argv:
        at = argv.index("--reps")
        try:
            reps = int(argv[at + 1])
        except (IndexError, ValueError):
            usage_error()
        del argv[at:at + 2]
    # One file at most, and no option but --reps: a mistyped option is not a file to open.
    if len(argv) > 1 or any(a.startswith("-") for a in argv) or reps < 1:
        usage_error()
    # Imported only here, so that --help works before the package is built or on the path.
    import zelcompress
    path = argv[0] if argv else os.path.normpath(
        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "corpus", "text"))
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise SystemExit("bench: cannot read %s: %s (scripts/make_corpus.py makes build/corpus)"
                         % (path, e.strerror or e))

    codecs = {
        "zelcompress": (zelcompress.compress, zelcompress.decompress),
        "zlib-1": (lambda d: zlib.compress(d, level=1), zlib.decompress),
    }
    packed = {name: compress(data) for name, (compress, _) in codecs.items()}
    for name, (_, decompress) in codecs.items():
        if decompress(packed[name]) != data:
            raise SystemExit("bench: %s does not round-trip %s" % (name, path))

    times = {(name, op): [] for name in codecs for op in ("compress", "decompress")}
    for _ in range(reps):
        for name, (compress, decompress) in codecs.items():
            for op, call, arg in (("compress", compress, data), ("decompress", decompress, packed[name])):
                begin = time.perf_counter()
                call(arg)
                times[name, op].append(time.perf_counter() - begin)

    print("%s: %d bytes, median of %d, Python %s" % (path, len(data), reps, sys.version.split()[0]))
    for name in codecs:
        ratio = len(data) / len(packed[name])
        speeds = ["%s %.1f MB/s" % (op, len(data) / statistics.median(times[name, op]) / 1e6)
                  for op in ("compress", "decompress")]
        print("  %-12s ratio %.2f  %s" % (name, ratio, "  ".join(speeds)))


if __name__ == "__main__":
    main(sys.argv[1:])
