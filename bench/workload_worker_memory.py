"""Workload 10: the peak memory of one cutting worker on a 2-hour 160x120 H.264/AAC MP4.

The worker (mediasplit-probe) is started alone and sent one cut request: the whole file as one
piece, then as 60-second pieces. Its input stays open until the answer comes (the end of its
input would stop the cut); the peak is the kernel's maximum resident set of that process.
"""

import json
import os
import subprocess
import time
from pathlib import Path

from run_bench import Contender, ffmpeg_generate

DURATION_S = 7200
ONE_PIECE = "one 2-hour piece"
MINUTE_PIECES = "120 pieces of 60 s"
NAME = "10 worker memory"


def peak_of_one_cut(worker, source, pieces):
    """(peak RSS in KiB, wall seconds, answer) of a fresh worker cutting `pieces` of `source`."""
    request = json.dumps({"cut": str(source), "pieces": pieces}) + "\n"
    start = time.perf_counter()
    proc = subprocess.Popen([worker], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    proc.stdin.write(request.encode())
    proc.stdin.flush()
    answer = b""
    for line in proc.stdout:
        if not line.startswith(b'{"alive"'):
            answer = line
            break
    wall = time.perf_counter() - start
    proc.stdin.close()
    proc.stdout.close()
    _, _, usage = os.wait4(proc.pid, 0)
    for piece in pieces:
        Path(piece["target"]).unlink(missing_ok=True)
    return usage.ru_maxrss, wall, json.loads(answer or b"{}")


def run(cli, scratch, reps, ffmpeg):
    """Results for the table: per layout, the wall times and peaks of `reps` fresh workers."""
    worker = str(Path(cli).parent / "mediasplit-probe")
    folder = scratch / "w10"
    folder.mkdir(exist_ok=True)
    picture = f"testsrc=size=160x120:rate=25:duration={DURATION_S}"
    sound = f"sine=frequency=500:duration={DURATION_S}"
    source = ffmpeg_generate(folder / "long.mp4",
                             ["-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", sound,
                              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                              "-g", "50", "-c:a", "aac", "-shortest"])
    out = folder / "pieces"
    out.mkdir(exist_ok=True)
    layouts = {ONE_PIECE: [(0.0, float(DURATION_S))],
               MINUTE_PIECES: [(60.0 * i, 60.0 * (i + 1)) for i in range(DURATION_S // 60)]}
    results = {}
    for name, ranges in layouts.items():
        pieces = [{"target": str(out / f".piece{i}.mp4"), "start": a, "end": b}
                  for i, (a, b) in enumerate(ranges)]
        # Timed here, not by the table's runner: the worker's input must stay open.
        contender = Contender(f"mediasplit-probe, {name}", None)
        for _ in range(reps):
            peak, wall, answer = peak_of_one_cut(worker, source, pieces)
            written = sum(1 for piece in answer.get("pieces", []) if "bytes" in piece)
            if written != len(pieces):
                raise RuntimeError(f"the worker wrote {written} of {len(pieces)} pieces")
            contender.times.append(wall)
            contender.peaks.append(peak)
        results[contender.name] = contender
    return {NAME: results}


def add_targets(summary, add_target):
    entry = summary["workloads"].get(NAME, {}).get(f"mediasplit-probe, {ONE_PIECE}", {})
    peak = entry.get("peak_rss_kib")
    add_target(summary, "10 worker cutting a 2-hour MP4 as one piece: peak RSS MB",
               None if peak is None else peak * 1024 / 1e6, 64)
