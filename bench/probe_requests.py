#!/usr/bin/env python3
"""Duration probes through one mediasplit-probe: time per probe of many one-second MP3s.

The same requests are answered from the files' own bytes and, with MEDIASPLIT_WORKER_LIBAV=1,
by libavformat; each way runs REPS times (medians). The helper's start is timed apart: the
time to its first answer, and the rest divided by the number of probes.
  bench/probe_requests.py --probe build/release/src/mediasplit-probe [--files 5000] [--reps 5]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path


def probe_run(probe, files, libav_only):
    env = dict(os.environ, MEDIASPLIT_WORKER_LIBAV="1" if libav_only else "0")
    start = time.perf_counter()
    proc = subprocess.Popen([probe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    proc.stdin.write(f"{files[0]}\n".encode())
    proc.stdin.flush()
    first = proc.stdout.readline()
    started = time.perf_counter()
    # Written while the answers are read: neither pipe fills up and stalls the other.
    rest = proc.communicate("".join(f"{path}\n" for path in files[1:]).encode())[0].count(b"\n")
    end = time.perf_counter()
    if not first.startswith(b'{"duration"') or rest != len(files) - 1:
        raise RuntimeError(f"unexpected answers: {first!r}, {rest} more")
    return started - start, (end - started) / (len(files) - 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--probe", default="build/release/src/mediasplit-probe")
    parser.add_argument("--files", type=int, default=5000)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--scratch", default=None)
    opts = parser.parse_args()
    scratch = Path(opts.scratch or tempfile.mkdtemp(prefix="mediasplit-probes-"))
    scratch.mkdir(parents=True, exist_ok=True)
    source = scratch / "note.mp3"
    if not source.exists():
        subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=1", "-b:a", "64k", str(source)], check=True)
    files = [scratch / f"note{i:05d}.mp3" for i in range(opts.files)]
    for path in files:
        if not path.exists():
            shutil.copyfile(source, path)
    probe = str(Path(opts.probe).resolve())
    for libav_only, name in ((False, "own reading"), (True, "libavformat")):
        probe_run(probe, files, libav_only)  # warm-up
        runs = [probe_run(probe, files, libav_only) for _ in range(opts.reps)]
        first = statistics.median(run[0] for run in runs) * 1000
        each = statistics.median(run[1] for run in runs) * 1e6
        print(f"{name:12s}: first answer {first:7.2f} ms, then {each:7.1f} us per probe "
              f"({opts.files} files, median of {opts.reps})")


if __name__ == "__main__":
    main()
