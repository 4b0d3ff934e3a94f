#!/usr/bin/python3
"""bench_report.py: turns zel_bench's CSV into a chart (PNG) and markdown tables for the README.

    scripts/bench_report.py NATIVE_CSV [--windows WINDOWS_CSV] [--png PATH] [--markdown PATH]
                            [--command TEXT] [--note TEXT] [--readme README.md]

Debian's python3-matplotlib draws the chart (hence /usr/bin/python3, not whatever python3 comes
first on the PATH). The tables state the machine (lscpu's model name and CPU count), the date,
the peer libraries' Debian versions and the command that made the figures; every figure comes
from the CSVs as they stand. With --readme the tables replace what stands between the file's
<!-- bench:begin --> and <!-- bench:end --> lines.
"""
import argparse
import csv
import datetime
import subprocess
from collections import OrderedDict

# Files in the order the corpus script describes them; others follow in CSV order.
FILE_ORDER = ["text", "binary", "log", "mix", "random", "alphabet8", "runs", "periods"]
PEERS = ["zlib-1", "zlib-6", "libdeflate-1", "libdeflate-6", "lz4", "zstd-1"]
LABELS = {
    "zel-engine": "ZelCompress (engine)",
    "zel-buffer": "ZelCompress (engine; one buffer to expand)",
    "zel-pipe": "ZelCompress (Pipe*)",
    "zel-push": "ZelCompress (push)",
    "zel-dll": "ZelCompress 32-bit, wine (same calls)",
    "memcpy": "memcpy",
}


def read_rows(path):
    try:
        with open(path, newline="") as f:
            rows = list(csv.DictReader(f))
    except OSError as e:
        raise SystemExit(f"bench_report: {e}")
    # A run stopped before its first figure leaves the header alone.
    if not rows:
        raise SystemExit(f"bench_report: {path} holds no measurements")
    return rows


def index(rows):
    """{(file, codec, operation): row}, and the files in display order."""
    table = {}
    files = []
    for row in rows:
        table[(row["file"], row["codec"], row["operation"])] = row
        if row["file"] not in files:
            files.append(row["file"])
    seen = list(files)
    files.sort(key=lambda f: (FILE_ORDER.index(f) if f in FILE_ORDER else len(FILE_ORDER), seen.index(f)))
    return table, files


def speed(table, file, codec, operation):
    row = table.get((file, codec, operation))
    return float(row["mb_per_s"]) if row else None


def machine():
    model, cpus = "unknown CPU", "?"
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            key, _, value = line.partition(":")
            if key.strip() == "Model name":
                model = value.strip()
            elif key.strip() == "CPU(s)":
                cpus = value.strip()
    except (OSError, subprocess.CalledProcessError):
        pass
    return f"{model}, {cpus} CPUs"


def package_versions():
    names = ["zlib1g", "libdeflate0", "liblz4-1", "libzstd1", "g++-12", "g++-mingw-w64-i686-posix", "wine"]
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Version} ${Architecture}\n"] + names,
                             capture_output=True, text=True).stdout
    except OSError:
        return ""
    versions = OrderedDict()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] in ("amd64", "all") and parts[1]:
            versions[parts[0]] = parts[1]
    return ", ".join(f"{name} {version}" for name, version in versions.items())


def fmt_speed(value):
    if value is None:
        return "–"
    return f"{value:,.0f}" if value >= 100 else f"{value:.1f}"


def fmt_ratio(value):
    return "–" if value is None else f"{value:.2f}×"


def ours(table, operation):
    """The ZelCompress row that stands beside the peers: the engine, and for expansion its
    one-buffer call when it was measured, the call that works as the peers' do."""
    if operation == "expand" and any(k[1] == "zel-buffer" for k in table):
        return "zel-buffer"
    return "zel-engine"


def markdown(native, windows, command, note=None):
    table, files = index(native)
    lines = []
    lines.append(f"Machine: {machine()}; {datetime.date.today().isoformat()}"
                 + (f"; {note}" if note else "") + f". Packages: {package_versions()}.")
    lines.append("")
    lines.append(f"Command: `{command}`")
    lines.append("")
    lines.append("MB/s counts 10^6 bytes of uncompressed data per second; each figure is the median of "
                 f"{native[0]['reps']} interleaved repetitions in one process. Ratio is input size over "
                 "compressed size. \"× zlib-1\" and \"× libdeflate-1\" divide ZelCompress's speed by that "
                 "peer's speed in the same run (compression by compression, expansion by the decompression "
                 "of the peer's own stream).")
    for operation, title in (("compress", "Compression"), ("expand", "Expansion")):
        lines.append("")
        lines.append(f"**{title}, MB/s**")
        lines.append("")
        header = ["file", "ratio", "ZelCompress", "× zlib-1", "× libdeflate-1"] + PEERS
        if operation == "expand":
            header.append("memcpy")
        lines.append("| " + " | ".join(header) + " |")
        lines.append("|" + "|".join(["---"] + ["---:"] * (len(header) - 1)) + "|")
        for file in files:
            row = table.get((file, ours(table, operation), operation))
            if not row:
                continue
            zel = float(row["mb_per_s"])
            zlib1 = speed(table, file, "zlib-1", operation)
            libdeflate1 = speed(table, file, "libdeflate-1", operation)
            cells = [file, f"{float(row['ratio']):.2f}", fmt_speed(zel),
                     fmt_ratio(zel / zlib1 if zlib1 else None),
                     fmt_ratio(zel / libdeflate1 if libdeflate1 else None)]
            cells += [fmt_speed(speed(table, file, peer, operation)) for peer in PEERS]
            if operation == "expand":
                cells.append(fmt_speed(speed(table, file, "memcpy", "copy")))
            lines.append("| " + " | ".join(cells) + " |")

    # The push sessions and the library's exports beside the engine's pull calls, and the 32-bit
    # build under wine beside the native one (the DLL's Pipe* beside the native library's when
    # both were measured, else engine beside engine).
    has = lambda t, codec: any(k[1] == codec for k in t)
    wtable = index(windows)[0] if windows else {}
    native_ref = "zel-pipe" if has(table, "zel-pipe") and has(wtable, "zel-pipe") else "zel-engine"
    lines.append("")
    lines.append("**ZelCompress entry points, MB/s** (compress / expand)")
    lines.append("")
    header = ["file", "engine (pull)"]
    if has(table, "zel-buffer"):
        header += ["one buffer (expand)"]
    if has(table, "zel-push"):
        header += ["push sessions", "push ÷ pull"]
    if has(table, "zel-pipe"):
        header += ["Pipe* (.so)"]
    if windows:
        header += ["32-bit engine, wine"]
        if has(wtable, "zel-buffer"):
            header += ["32-bit one buffer, wine"]
        if has(wtable, "zel-pipe"):
            header += ["32-bit DLL Pipe*, wine"]
        header += [f"32-bit time ÷ native time ({'Pipe*' if native_ref == 'zel-pipe' else 'engine'})"]
    lines.append("| " + " | ".join(header) + " |")
    lines.append("|" + "|".join(["---"] + ["---:"] * (len(header) - 1)) + "|")

    def pair(t, file, codec):
        return " / ".join(fmt_speed(speed(t, file, codec, op)) for op in ("compress", "expand"))

    def quotient(t1, c1, t2, c2, file):
        out = []
        for op in ("compress", "expand"):
            a_, b_ = speed(t1, file, c1, op), speed(t2, file, c2, op)
            out.append(f"{a_ / b_:.2f}" if a_ and b_ else "–")
        return " / ".join(out)

    for file in files:
        cells = [file, pair(table, file, "zel-engine")]
        if has(table, "zel-buffer"):
            cells += [fmt_speed(speed(table, file, "zel-buffer", "expand"))]
        if has(table, "zel-push"):
            cells += [pair(table, file, "zel-push"), quotient(table, "zel-push", table, "zel-engine", file)]
        if has(table, "zel-pipe"):
            cells += [pair(table, file, "zel-pipe")]
        if windows:
            cells += [pair(wtable, file, "zel-engine")]
            if has(wtable, "zel-buffer"):
                cells += [fmt_speed(speed(wtable, file, "zel-buffer", "expand"))]
            if has(wtable, "zel-pipe"):
                cells += [pair(wtable, file, "zel-pipe")]
            cells += [quotient(table, native_ref, wtable, native_ref, file)]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines) + "\n"


def chart(native, windows, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    table, files = index(native)
    series = ["zel-engine"] + PEERS
    colors = {"zel-engine": "#d62728", "zel-dll": "#ff9896", "zlib-1": "#1f77b4", "zlib-6": "#aec7e8",
              "libdeflate-1": "#2ca02c", "libdeflate-6": "#98df8a", "lz4": "#9467bd", "zstd-1": "#8c564b"}
    wtable = {}
    if windows:
        wtable = index(windows)[0]
        series.insert(1, "zel-dll")
    labels = dict(LABELS, **{p: p for p in PEERS})
    if ours(table, "expand") == "zel-buffer":
        labels["zel-engine"] = LABELS["zel-buffer"]
    # The 32-bit bar measures the calls the native bar beside it measures: the DLL's callback calls
    # beside the native one-buffer call would show the callbacks' cost as the 32-bit build's.

    fig, axes = plt.subplots(2, 1, figsize=(12, 8.5), sharex=True)
    width = 0.8 / len(series)
    for ax, (operation, title) in zip(axes, (("compress", "Compression"), ("expand", "Expansion"))):
        for i, codec in enumerate(series):
            values = []
            for file in files:
                if codec == "zel-dll":
                    values.append(speed(wtable, file, ours(table, operation), operation) or 0)
                elif codec == "zel-engine":
                    values.append(speed(table, file, ours(table, operation), operation) or 0)
                else:
                    values.append(speed(table, file, codec, operation) or 0)
            xs = [x + (i - (len(series) - 1) / 2) * width for x in range(len(files))]
            ax.bar(xs, values, width, label=labels[codec], color=colors[codec],
                   edgecolor="black" if codec.startswith("zel") else "none", linewidth=0.6)
        copies = [speed(table, file, "memcpy", "copy") for file in files]
        if all(copies):
            ax.scatter(range(len(files)), copies, marker="_", s=900, color="black", label="memcpy", zorder=3)
        ax.set_yscale("log")
        ax.set_ylabel("MB/s (log scale)")
        ax.set_title(f"{title} (MB/s of uncompressed data, higher is better)", fontsize=11)
        ax.grid(axis="y", which="major", alpha=0.4)
        ax.grid(axis="y", which="minor", alpha=0.15)
        ax.set_axisbelow(True)
    axes[1].set_xticks(range(len(files)))
    axes[1].set_xticklabels(files)
    handles, names = axes[0].get_legend_handles_labels()
    fig.legend(handles, names, loc="upper center", ncol=5, frameon=False, fontsize=9)
    fig.text(0.99, 0.005, f"{machine()}, {datetime.date.today().isoformat()}, median of {native[0]['reps']} "
             "interleaved repetitions, one run", ha="right", va="bottom", fontsize=8, color="#555555")
    fig.tight_layout(rect=(0, 0.015, 1, 0.93))
    fig.savefig(path, dpi=100)


def splice(path, text):
    begin, end = "<!-- bench:begin -->\n", "<!-- bench:end -->"
    with open(path) as f:
        readme = f.read()
    if begin not in readme or end not in readme:
        raise SystemExit(f"bench_report: {path} has no {begin.strip()} and {end} lines")
    head, rest = readme.split(begin, 1)
    with open(path, "w") as f:
        f.write(head + begin + text + rest[rest.index(end):])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("native_csv")
    parser.add_argument("--windows", dest="windows_csv")
    parser.add_argument("--png")
    parser.add_argument("--markdown")
    parser.add_argument("--command", default="bash scripts/bench.sh")
    parser.add_argument("--note", help="said beside the machine, e.g. the load average during the run")
    parser.add_argument("--readme")
    args = parser.parse_args()

    native = read_rows(args.native_csv)
    # A --windows file that is not there is an error: the tables would leave its columns out unsaid.
    windows = read_rows(args.windows_csv) if args.windows_csv else None
    text = markdown(native, windows, args.command, args.note)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)
    elif not args.readme:
        print(text)
    if args.png:
        chart(native, windows, args.png)
    if args.readme:
        splice(args.readme, text)


if __name__ == "__main__":
    main()
