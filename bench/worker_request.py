#!/usr/bin/env python3
"""The cutting worker alone on one request: W5's (a 10-minute 128 kbit/s MP3 into 300 pieces
of 2 s), replayed on mediasplit-probe's standard input, which stays open until the answer
comes (its end would stop the cut). Each way the worker can take it: MP3 written without
libavformat (the default) and MEDIASPLIT_WORKER_LIBAV=1; medians of several runs, start of
the worker included."""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def one_run(worker, line, env, folder):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    began = time.perf_counter()
    child = subprocess.Popen([worker], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                             text=True)
    child.stdin.write(line)
    child.stdin.flush()
    while True:
        answer = child.stdout.readline()
        if '"alive"' not in answer:
            break
    child.stdin.close()
    child.wait()
    elapsed = time.perf_counter() - began
    pieces = json.loads(answer).get("pieces", [])
    if len(pieces) != line.count('"target"') or any("error" in piece for piece in pieces):
        sys.exit(f"the worker did not write every piece: {answer[:200]}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--worker", action="append", required=True,
                        help="a mediasplit-probe to time (repeat to compare builds)")
    parser.add_argument("--reps", type=int, default=9)
    args = parser.parse_args()
    scratch = Path(tempfile.mkdtemp(prefix="worker_request_"))
    try:
        source = scratch / "ten.mp3"
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=600", "-b:a", "128k", str(source)], check=True)
        out = scratch / "out"
        pieces = [{"target": str(out / f".p{index:03d}.tmp.mp3"), "start": 2.0 * index,
                   "end": 2.0 * (index + 1)} for index in range(300)]
        line = json.dumps({"cut": str(source), "pieces": pieces}) + "\n"
        for worker in args.worker:
            for libav in (False, True):
                env = dict(os.environ)
                env.pop("MEDIASPLIT_WORKER_LIBAV", None)
                if libav:
                    env["MEDIASPLIT_WORKER_LIBAV"] = "1"
                times = [one_run(worker, line, env, out) for _ in range(args.reps)]
                way = "MEDIASPLIT_WORKER_LIBAV=1" if libav else "default"
                print(f"{worker} {way}: median {statistics.median(times) * 1000:.1f} ms "
                      f"(min {min(times) * 1000:.1f}, max {max(times) * 1000:.1f}, {args.reps} runs)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
