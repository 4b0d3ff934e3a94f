#!/usr/bin/env python3
"""make_corpus.py: writes the benchmark corpus, the same bytes on every machine set up by setup.sh.

Two files come from Debian packages every such machine has (the C++ standard headers of
libstdc++-12-dev and the cmake executable), the rest are synthetic, made by a fixed-seed
generator written out below (not Python's `random`, so the bytes cannot change with the Python
version). The script prints each file's size and sha256; two machines with the same package
versions print the same list.

    scripts/make_corpus.py [OUTPUT_DIR]        default build/corpus
    scripts/make_corpus.py --small OUTPUT_DIR  1/64 of the sizes, for a quick look

Files (MiB = 1048576 bytes):
    text      8 MiB  the headers under /usr/include/c++/12, in sorted path order, cut
    binary    8 MiB  /usr/bin/cmake, cut (repeated if it were shorter)
    log       8 MiB  log lines: timestamps, levels, hosts, request ids, paths, status codes
    mix       8 MiB  64 KiB pieces taken in turn from text, binary, log and random
    random    4 MiB  uniform random bytes: nothing to find, all literals
    alphabet8 4 MiB  random bytes over 8 symbols: many short matches everywhere
    runs      4 MiB  runs of one byte value, 256 bytes to 64 KiB long
    periods   4 MiB  stretches that repeat a random pattern of 1 to 32 bytes
"""
import hashlib
import os
import sys

MIB = 1 << 20
HEADER_ROOT = "/usr/include/c++/12"
ELF_SOURCE = "/usr/bin/cmake"
MASK64 = (1 << 64) - 1


class SplitMix64:
    """The splitmix64 generator: tiny, fast enough in Python, and fixed forever."""

    def __init__(self, seed):
        self.state = seed & MASK64

    def next64(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)

    def below(self, n):
        """A value in [0, n); the tiny modulo bias does not matter for test data."""
        return self.next64() % n

    def bytes(self, n):
        words = (n + 7) // 8
        out = b"".join(self.next64().to_bytes(8, "little") for _ in range(words))
        return out[:n]


def cut_to(data, size):
    if not data:
        raise SystemExit("make_corpus: empty source")
    while len(data) < size:
        data += data
    return data[:size]


def make_text(size):
    paths = []
    for directory, dirnames, filenames in os.walk(HEADER_ROOT):
        dirnames.sort()
        for name in filenames:
            path = os.path.join(directory, name)
            if os.path.isfile(path) and not os.path.islink(path):
                paths.append(path)
    if not paths:
        raise SystemExit(f"make_corpus: no headers under {HEADER_ROOT} (install libstdc++-12-dev)")
    paths.sort(key=lambda p: os.path.relpath(p, HEADER_ROOT).encode())
    pieces = []
    total = 0
    for path in paths:
        with open(path, "rb") as f:
            piece = f.read()
        pieces.append(piece)
        total += len(piece)
        if total >= size:
            break
    return cut_to(b"".join(pieces), size)


def make_binary(size):
    with open(ELF_SOURCE, "rb") as f:
        return cut_to(f.read(size), size)


def make_log(size, rng):
    levels = ["INFO"] * 12 + ["DEBUG"] * 6 + ["WARN"] * 2 + ["ERROR"]
    hosts = [f"node-{i:02d}.eu-west.internal" for i in range(12)]
    services = ["gateway", "auth", "catalog", "orders", "billing", "search", "media"]
    methods = ["GET"] * 8 + ["POST"] * 3 + ["PUT", "DELETE"]
    routes = ["/api/v2/items/{id}", "/api/v2/items/{id}/reviews", "/api/v2/orders/{id}",
              "/api/v2/users/{id}/profile", "/static/img/{id}.webp", "/healthz", "/api/v2/search",
              "/api/v2/cart/{id}/lines", "/login", "/api/v2/invoices/{id}/pdf"]
    statuses = ["200"] * 20 + ["201", "204", "301", "304", "304", "400", "401", "403", "404", "404",
                                "500", "503"]
    messages = ["request completed", "request completed", "request completed", "cache miss",
                "cache hit", "slow upstream response", "retrying after timeout",
                "token expired, refreshing", "connection reset by peer", "queue depth above limit"]
    seconds = 1767225600  # 2026-01-01T00:00:00Z
    millis = 0
    lines = []
    total = 0
    while total < size:
        millis += rng.below(40)
        seconds += millis // 1000
        millis %= 1000
        day, rest = divmod(seconds - 1767225600, 86400)
        hour, rest = divmod(rest, 3600)
        minute, second = divmod(rest, 60)
        route = routes[rng.below(len(routes))].replace("{id}", str(rng.below(100000)))
        line = (f"2026-01-{1 + day % 28:02d}T{hour:02d}:{minute:02d}:{second:02d}.{millis:03d}Z "
                f"{levels[rng.below(len(levels))]:<5} {hosts[rng.below(len(hosts))]} "
                f"{services[rng.below(len(services))]}[{1000 + rng.below(64)}] "
                f"req={rng.next64() & 0xFFFFFFFF:08x} {methods[rng.below(len(methods))]} {route} "
                f"status={statuses[rng.below(len(statuses))]} bytes={rng.below(200000)} "
                f"dur={rng.below(3000) / 10:.1f}ms client=10.{rng.below(4)}.{rng.below(256)}."
                f"{rng.below(256)} msg=\"{messages[rng.below(len(messages))]}\"\n").encode()
        lines.append(line)
        total += len(line)
    return b"".join(lines)[:size]


def make_mix(size, sources, piece=64 * 1024):
    out = bytearray()
    index = 0
    while len(out) < size:
        source = sources[index % len(sources)]
        offset = (index // len(sources)) * piece % len(source)
        out += source[offset:offset + piece]
        index += 1
    return bytes(out[:size])


def make_alphabet8(size, rng):
    symbols = b"\x00\x07 AEaex"
    out = bytearray()
    while len(out) < size:
        word = rng.next64()
        for _ in range(21):
            out.append(symbols[word & 7])
            word >>= 3
    return bytes(out[:size])


def make_runs(size, rng):
    out = bytearray()
    while len(out) < size:
        # Run lengths spread over 256 B to 64 KiB on a log scale.
        length = 256 << rng.below(9)
        length += rng.below(length)
        out += bytes([rng.below(256)]) * min(length, 64 * 1024)
    return bytes(out[:size])


def make_periods(size, rng):
    out = bytearray()
    while len(out) < size:
        period = 1 + rng.below(32)
        pattern = rng.bytes(period)
        length = 1024 + rng.below(63 * 1024)
        out += (pattern * (length // period + 1))[:length]
    return bytes(out[:size])


USAGE = "usage: scripts/make_corpus.py [--small] [OUTPUT_DIR]"


def main(argv):
    if "-h" in argv or "--help" in argv:
        print(__doc__)
        return
    small = "--small" in argv
    args = [a for a in argv if a != "--small"]
    # The argument names a folder to fill: an option it does not know, or a second folder, is a
    # mistake to report, not a name to write 48 MiB under.
    if len(args) > 1 or any(a.startswith("-") for a in args):
        print(USAGE, file=sys.stderr)
        sys.exit(2)
    out_dir = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "corpus")
    out_dir = os.path.normpath(out_dir)
    scale = 64 if small else 1
    os.makedirs(out_dir, exist_ok=True)

    files = {}
    files["text"] = make_text(8 * MIB // scale)
    files["binary"] = make_binary(8 * MIB // scale)
    files["log"] = make_log(8 * MIB // scale, SplitMix64(1))
    random_bytes = SplitMix64(2).bytes(4 * MIB // scale)
    files["mix"] = make_mix(8 * MIB // scale, [files["text"], files["binary"], files["log"], random_bytes],
                            piece=64 * 1024 // scale)
    files["random"] = random_bytes
    files["alphabet8"] = make_alphabet8(4 * MIB // scale, SplitMix64(3))
    files["runs"] = make_runs(4 * MIB // scale, SplitMix64(4))
    files["periods"] = make_periods(4 * MIB // scale, SplitMix64(5))

    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print(f"{name:<10} {len(data):>8} {hashlib.sha256(data).hexdigest()}")
    print(f"corpus in {out_dir}")


if __name__ == "__main__":
    main(sys.argv[1:])
