"""Workload 8: many one-second MP3s cut in two, where a child per probe and per cut costs most.

Contenders: the program with two workers, mp3splt on each file through `xargs -P 2`, and the
identical per-file commands of the program's own plan through `xargs -P 2`. Once, for context,
the program alone on a much larger list (BENCH_BIG_FILES files, default 5000; 0 skips it).
"""

import os
import shutil

import run_bench as rb

NAME = "8 small files"
FILES = 200
ARGS = ["-m", "equal_parts", "--parts", "2"]


def make_copies(folder, count, source):
    """`count` copies of one generated MP3: the content does not matter here, the count does."""
    folder.mkdir(exist_ok=True)
    files = [folder / f"note{i:05d}.mp3" for i in range(count)]
    for path in files:
        if not path.exists():
            shutil.copyfile(source, path)
    return files


def mp3splt_contender(files, scratch, folder):
    peer_out = scratch / "w8peers"
    listing = scratch / "w8-mp3splt.files"
    listing.write_text("\0".join(map(str, files)) + "\0")

    def fresh_peer_out():
        shutil.rmtree(peer_out, ignore_errors=True)
        peer_out.mkdir()

    return rb.Contender("mp3splt -S 2, xargs -P 2",
                        lambda: ["sh", "-c", f"xargs -0 -P 2 -n 1 mp3splt -q -S 2 -d '{peer_out}' "
                                             f"< '{listing}'"],
                        prepare=fresh_peer_out)


def big_run(cli, scratch, source):
    """One timed run of the program on a long list: wall time and the preparation share."""
    count = int(os.environ.get("BENCH_BIG_FILES", "5000"))
    if count <= 0:
        return None
    folder = scratch / "w8big"
    make_copies(folder, count, source)
    rb.clear_outputs(folder)
    contender = rb.Contender(f"mediasplit-cli -j 2, {count} files",
                             lambda: [cli, *ARGS, "-j", "2", str(folder)], on_line=rb.prep_marker)
    return rb.measure([contender], 1, warm_up=False)


def run_workload(cli, scratch, reps, ffmpeg, ffprobe):
    """Returns {workload name: contenders} for the table."""
    folder = scratch / "w8"
    folder.mkdir(exist_ok=True)
    source = rb.ffmpeg_generate(scratch / "w8-note.mp3",
                                ["-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-b:a", "64k"])
    files = make_copies(folder, FILES, source)
    scripts = rb.plan_commands(cli, ARGS, files, ffprobe, ffmpeg)
    contenders = [
        rb.Contender("mediasplit-cli -j 2", lambda: [cli, *ARGS, "-j", "2", str(folder)],
                     prepare=lambda: rb.clear_outputs(folder), on_line=rb.prep_marker),
        rb.Contender("mediasplit-cli -j 2 --cutter ffmpeg",
                     lambda: [cli, *ARGS, "-j", "2", "--cutter", "ffmpeg", str(folder)],
                     prepare=lambda: rb.clear_outputs(folder), on_line=rb.prep_marker),
        rb.make_xargs("identical commands, xargs -P 2", scripts, scratch, 2, folder),
    ]
    if shutil.which("mp3splt"):
        contenders.append(mp3splt_contender(files, scratch, folder))
    results = {NAME: rb.measure(contenders, reps)}
    big = big_run(cli, scratch, source)
    if big:
        results["8 small files, one long run"] = big
    return results


def add_targets(summary):
    rb.add_target(summary, f"{NAME}: ours / mp3splt through xargs -P 2",
                  rb.ratio(summary, NAME, "mediasplit-cli -j 2", "mp3splt -S 2, xargs -P 2"), 2.0)
    rb.add_target(summary, f"{NAME}: ours / mp3splt through xargs -P 2 (worker target)",
                  rb.ratio(summary, NAME, "mediasplit-cli -j 2", "mp3splt -S 2, xargs -P 2"), 0.5)
    rb.add_target(summary, f"{NAME}: --cutter ffmpeg / mp3splt through xargs -P 2",
                  rb.ratio(summary, NAME, "mediasplit-cli -j 2 --cutter ffmpeg",
                           "mp3splt -S 2, xargs -P 2"), 2.0)
