#!/usr/bin/env python3
"""Side-by-side benchmarks of mediasplit against its own children, peers and the I/O floor.

Every workload is generated with ffmpeg's lavfi sources into a scratch folder. Each contender
runs once as a warm-up and then REPS times; the table shows medians, and the ratios that matter
are always taken between contenders measured in the same run (absolute times on a shared
2-core machine are context only). A JSON summary is written beside the table.
"""

import argparse
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path



def log(message):
    print(message, file=sys.stderr, flush=True)


def run(cmd, **kwargs):
    return subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, **kwargs)


def ffmpeg_generate(target, args):
    if target.exists() and target.stat().st_size > 0:
        return target
    partial = target.with_name("partial-" + target.name)
    run(["ffmpeg", "-y", "-loglevel", "error", *args, str(partial)])
    partial.rename(target)
    return target


def timed(cmd, env=None, on_line=None, cwd=None):
    """Runs cmd, returns (wall seconds, peak RSS in KiB of the process tree as wait4 reports it,
    line timings). on_line(elapsed, line) sees stdout lines as they arrive."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env, cwd=cwd, text=True)
    for line in proc.stdout:
        if on_line:
            on_line(time.perf_counter() - start, line.rstrip("\n"))
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f"{cmd[0]} exited {code}")
    return wall, usage.ru_maxrss


class Contender:
    def __init__(self, name, make_cmd, prepare=None, on_line=None):
        self.name = name
        self.make_cmd = make_cmd      # () -> argument list
        self.prepare = prepare        # () -> None, run untimed before every repetition
        self.on_line = on_line
        self.times = []
        self.peaks = []
        self.extra = []


# A contender this quick runs at least QUICK_REPS times: a sub-second run on a
# shared machine swings by a third, and a median of two cannot hold a 2x target.
# Not where there is no warm-up: those runs are not alike (the first one
# makes its own medium), and they keep the count they were given.
QUICK_SECONDS = 2.5
QUICK_REPS = 7


def run_once(contender):
    if contender.prepare:
        contender.prepare()
    marks = {}
    hook = (lambda t, line, m=marks, c=contender: c.on_line(t, line, m)) if contender.on_line else None
    wall, peak = timed(contender.make_cmd(), on_line=hook)
    return wall, peak, marks


def measure(contenders, reps, warm_up=True):
    # Interleave the contenders repetition by repetition so that a noisy neighbour hurts all alike.
    last_rep = max(reps, QUICK_REPS) if warm_up else reps
    for rep in range(0 if warm_up else 1, last_rep + 1):
        if rep == 0:
            # Repetition 0 warms the file cache and the binaries: one contender is enough.
            run_once(contenders[0])
            continue
        for contender in contenders:
            if rep > reps and not (contender.times and min(contender.times) < QUICK_SECONDS):
                continue
            wall, peak, marks = run_once(contender)
            contender.times.append(wall)
            contender.peaks.append(peak)
            if marks:
                contender.extra.append(dict(marks, wall=wall))
    return {c.name: c for c in contenders}


def median(values):
    return statistics.median(values) if values else float("nan")


def clear_outputs(folder):
    for path in folder.rglob("split_output"):
        shutil.rmtree(path, ignore_errors=True)


def plan_commands(cli, args, files, ffprobe, ffmpeg):
    """The exact child command lines that the engine runs for `files`, from its own --plan."""
    out = run([cli, "--plan", *args, *map(str, files)], capture_output=True, text=True).stdout
    scripts = []
    for line in out.splitlines():
        plan = json.loads(line)
        commands = [[ffprobe, "-v", "quiet", "-print_format", "json", "-show_entries",
                     "format=duration", plan["file"]]]
        commands.append(["mkdir", "-p", plan["output_dir"]])
        for seg in plan["segments"]:
            commands.append([ffmpeg, "-y", "-ss", f"{seg['start']:.3f}", "-to", f"{seg['end']:.3f}",
                             "-i", plan["file"], "-c", "copy", "-map", "0", "-avoid_negative_ts", "1",
                             seg["target"]])
        scripts.append(" && ".join(shlex.join(cmd) for cmd in commands))
    return scripts


def make_xargs(name, scripts, scratch, parallel, folder):
    listing = scratch / f"{folder.name}-{name.replace(' ', '_')}.cmds"
    listing.write_text("\0".join(scripts) + "\0")
    return Contender(name, lambda: ["sh", "-c", f"xargs -0 -P {parallel} -n 1 sh -c < '{listing}'"],
                     prepare=lambda: clear_outputs(folder))


def engine_contenders(cli, args, folder, scripts, scratch, on_line=None):
    """The engine with two workers, the identical commands under xargs -P 2, and one worker."""
    return [
        Contender("mediasplit-cli -j 2", lambda: [cli, *args, "-j", "2", str(folder)],
                  prepare=lambda: clear_outputs(folder), on_line=on_line),
        make_xargs("xargs -P 2", scripts, scratch, 2, folder),
        Contender("mediasplit-cli -j 1", lambda: [cli, *args, "-j", "1", str(folder)],
                  prepare=lambda: clear_outputs(folder)),
    ]


def prep_marker(elapsed, line, marks):
    # The file lister logs the file count right before it queues the work.
    if line.startswith("将处理 ") and "prep" not in marks:
        marks["prep"] = elapsed


def workload_many_files(cli, scratch, reps, ffmpeg, ffprobe):
    folder = scratch / "w1"
    folder.mkdir(exist_ok=True)
    files = [ffmpeg_generate(folder / f"clip{i:02d}.mp3",
                             ["-f", "lavfi", "-i", f"sine=frequency={200 + 10 * i}:duration=30",
                              "-b:a", "64k"]) for i in range(40)]
    args = ["-m", "equal_parts", "--parts", "2"]
    scripts = plan_commands(cli, args, files, ffprobe, ffmpeg)
    return measure(engine_contenders(cli, args, folder, scripts, scratch, prep_marker), reps)


def workload_few_files(cli, scratch, reps, ffmpeg, ffprobe):
    folder = scratch / "w2"
    folder.mkdir(exist_ok=True)
    mp3s = [ffmpeg_generate(folder / f"long{i}.mp3",
                            ["-f", "lavfi", "-i", f"sine=frequency={300 + 100 * i}:duration=600",
                             "-b:a", "128k"]) for i in range(2)]
    mp4 = ffmpeg_generate(folder / "long.mp4",
                          ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=600",
                           "-f", "lavfi", "-i", "sine=frequency=500:duration=600",
                           "-c:v", "libx264", "-preset", "ultrafast", "-g", "50",
                           "-c:a", "aac", "-shortest"])
    files = [*mp3s, mp4]
    args = ["-m", "fixed_seconds", "--seconds", "10"]
    scripts = plan_commands(cli, args, files, ffprobe, ffmpeg)
    peer_out = scratch / "w2peers"

    def fresh_peer_out():
        shutil.rmtree(peer_out, ignore_errors=True)
        peer_out.mkdir()

    segment_cmds = " && ".join(
        f"{ffmpeg} -loglevel error -y -i '{f}' -f segment -segment_time 10 -c copy -map 0 "
        f"-reset_timestamps 1 '{peer_out}/{f.stem}_%03d{f.suffix}'" for f in files)
    mp3splt_cmds = " && ".join(f"mp3splt -q -t 0.10 -d '{peer_out}/{f.stem}' '{f}'" for f in mp3s)
    cp_cmds = " && ".join(f"cp '{f}' '{peer_out}/'" for f in files)
    contenders = [
        *engine_contenders(cli, args, folder, scripts, scratch),
        Contender("ffmpeg segment muxer", lambda: ["sh", "-c", segment_cmds], prepare=fresh_peer_out),
        Contender("cp (I/O floor)", lambda: ["sh", "-c", cp_cmds], prepare=fresh_peer_out),
    ]
    if shutil.which("mp3splt"):
        contenders.append(Contender("mp3splt (MP3 only)", lambda: ["sh", "-c", mp3splt_cmds],
                                    prepare=fresh_peer_out))
        contenders.append(Contender("mediasplit-cli -j 1 (MP3 only)",
                                    lambda: [cli, *args, "-j", "1", *map(str, mp3s)],
                                    prepare=lambda: clear_outputs(folder)))
    return measure(contenders, reps)


def workload_alignment(cli, scratch, reps, ffmpeg):
    folder = scratch / "w3"
    folder.mkdir(exist_ok=True)
    # Speech-like: one-second tone bursts with half-second pauses, for an hour.
    medium = ffmpeg_generate(folder / "hour.mp3",
                             ["-f", "lavfi", "-i",
                              "aevalsrc=exprs=sin(2*PI*300*t)*lt(mod(t\\,1.5)\\,1):s=16000:d=3600",
                              "-ac", "1", "-b:a", "32k"])
    lines = folder / "hour.txt"
    lines.write_text("\n".join(f"第{i}句话，用来对齐停顿。" for i in range(2400)) + "\n", encoding="utf-8")
    wav = scratch / "w3.wav"
    contenders = [
        Contender("conversion alone (ffmpeg)",
                  lambda: [ffmpeg, "-y", "-i", str(medium), "-vn", "-ac", "1", "-ar", "16000",
                           "-acodec", "pcm_s16le", "-loglevel", "error", str(wav)]),
        # As the program plans it: probe, conversion, analysis and alignment.
        Contender("mediasplit-cli --plan (probe + conversion + analysis + alignment)",
                  lambda: [cli, "--plan", "-m", "subtitle_items", "--cue-file", str(lines), str(medium)]),
    ]
    return measure(contenders, reps)


def phase_marker(elapsed, line, marks):
    # speech_analysis_bench times the phases apart inside one process.
    for key, pattern in (("conversion_s", r"conversion \(ffmpeg\)\s+([0-9.]+) s"),
                         ("analysis_s", r"analysis \(WAV -> VAD\)\s+([0-9.]+) s"),
                         ("alignment_s", r"alignment \(\d+ lines\)\s+([0-9.]+) s"),
                         ("analysis_peak_mib", r"peak RSS, this process: ([0-9.]+) MiB")):
        match = re.search(pattern, line)
        if match:
            marks[key] = float(match.group(1))


def workload_alignment_phases(speech_bench, scratch):
    """Conversion and analysis timed apart on the same medium, for two lengths: the ratio,
    and whether the analysis' peak memory grows with the medium."""
    folder = scratch / "w3phases"
    folder.mkdir(exist_ok=True)
    contenders = [Contender(f"phases of a {minutes}-minute medium",
                            lambda m=minutes: [speech_bench, str(folder), str(m), "1"],
                            on_line=phase_marker)
                  for minutes in (60, 15)]
    return measure(contenders, 2, warm_up=False)


def word_alignment_marker(elapsed, line, marks):
    # word_alignment_bench times its own pass and measures accuracy against the known times.
    for key, pattern in (("alignment_s", r"^time: ([0-9.]+) s"),
                         ("length_ratio", r"\(([0-9.]+) x length\)"),
                         ("analysis_peak_mib", r"peak RSS, this process: ([0-9.]+) MiB"),
                         ("own_piece_pct", r"lines in own piece: ([0-9.]+) %"),
                         ("boundary_median_s", r"median ([0-9.]+) s"),
                         ("boundary_p90_s", r"p90 ([0-9.]+) s")):
        match = re.search(pattern, line)
        if match:
            marks[key] = float(match.group(1))


def workload_word_alignment(word_bench, scratch, minutes=60):
    """A synthetic reading with known line times, aligned by words and by pauses in the same run."""
    folder = scratch / "w9"
    folder.mkdir(exist_ok=True)
    if not list(folder.glob(f"reading_{minutes}min.times")):
        log(f"speaking a {minutes}-minute reading with espeak-ng (once per scratch folder) ...")
        run([word_bench, "prepare", str(folder), str(minutes)], stdout=subprocess.DEVNULL)
    contenders = [Contender(f"align {minutes}-minute reading by {mode}",
                            lambda m=mode: [word_bench, m, str(folder), str(minutes)],
                            on_line=word_alignment_marker)
                  for mode in ("words", "pauses")]
    return measure(contenders, 2, warm_up=False)


WORD_ALIGNMENT_KEYS = ("length_ratio", "own_piece_pct", "boundary_median_s", "boundary_p90_s")


def source_list_marker(elapsed, line, marks):
    # The program times the add itself (window logic, offscreen, no event loop wait).
    match = re.match(r"add_folder into an empty list:\s+([0-9.]+) ms", line)
    if match:
        marks["add_folder_s"] = float(match.group(1)) / 1000.0


def workload_source_list(bench_binary, reps):
    contenders = [Contender("add folder of 20,000 media", lambda: [bench_binary, "20000", "3"],
                            on_line=source_list_marker)]
    return measure(contenders, reps)


def run_exactness(cli, scratch, out):
    # Its own interpreter: numpy comes with Debian's python3-numpy, which another python3
    # first on PATH may not see.
    python = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else sys.executable
    run([python, str(Path(__file__).with_name("exactness.py")), "--cli", cli,
         "--scratch", str(scratch / "exactness"), "--out", out])


def summarise(results):
    rows, summary = [], {"workloads": {}, "targets": []}
    for workload, contenders in results.items():
        summary["workloads"][workload] = {}
        for name, c in contenders.items():
            entry = {"median_s": median(c.times), "times_s": c.times,
                     "peak_rss_kib": max(c.peaks) if c.peaks else None}
            if any("prep" in m for m in c.extra):
                entry["prep_share"] = median([m["prep"] / m["wall"] for m in c.extra if "prep" in m])
            for key in ("conversion_s", "analysis_s", "alignment_s", "analysis_peak_mib",
                        *WORD_ALIGNMENT_KEYS):
                if any(key in m for m in c.extra):
                    entry[key] = median([m[key] for m in c.extra if key in m])
            if any("add_folder_s" in m for m in c.extra):
                entry["add_folder_s"] = median([m["add_folder_s"] for m in c.extra])
            summary["workloads"][workload][name] = entry
            rows.append((workload, name, entry["median_s"], entry["peak_rss_kib"]))
    return rows, summary


def ratio(summary, workload, a, b):
    w = summary["workloads"].get(workload, {})
    if a in w and b in w and w[b]["median_s"] > 0:
        return w[a]["median_s"] / w[b]["median_s"]
    return None


def add_target(summary, label, value, limit):
    met = value is not None and value <= limit
    summary["targets"].append({"target": label, "value": value, "limit": limit, "met": met})


def main():
    # The workload modules borrow this module's helpers, so they are loaded
    # once it is complete.
    import workload_cuts
    import workload_small_files
    import workload_video
    import workload_worker_memory

    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build/release", help="build folder with the binaries")
    parser.add_argument("--scratch", default=None, help="scratch folder (default: a temporary one)")
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--out", default="bench/out", help="folder for the table and summary.json")
    parser.add_argument("--only", default=None,
                        help="comma-separated workload numbers (and 'exactness') to run "
                             "(default: all)")
    opts = parser.parse_args()
    chosen = set(opts.only.split(",")) if opts.only else None

    def wanted(number):
        return chosen is None or str(number) in chosen

    build = Path(opts.build).resolve()
    cli = str(build / "src" / "mediasplit-cli")
    source_bench = build / "bench" / "source_list_bench"
    speech_bench = build / "bench" / "speech_analysis_bench"
    word_bench = build / "bench" / "word_alignment_bench"
    ffmpeg, ffprobe = shutil.which("ffmpeg"), shutil.which("ffprobe")
    scratch = Path(opts.scratch or tempfile.mkdtemp(prefix="mediasplit-bench-")).resolve()
    scratch.mkdir(parents=True, exist_ok=True)

    results = {}
    if wanted(1):
        log("workload 1: 40 files x 30 s, equal_parts 2")
        results["1 many files"] = workload_many_files(cli, scratch, opts.reps, ffmpeg, ffprobe)
    if wanted(2):
        log("workload 2: 3 files x 10 min, fixed_seconds 10")
        results["2 few files"] = workload_few_files(cli, scratch, opts.reps, ffmpeg, ffprobe)
    if wanted(3):
        log("workload 3: 60-minute speech alignment")
        results["3 alignment"] = workload_alignment(cli, scratch, opts.reps, ffmpeg)
    if wanted(3) and speech_bench.exists():
        results["3 alignment phases"] = workload_alignment_phases(str(speech_bench), scratch)
    if wanted(4) and source_bench.exists():
        log("workload 4: source list of 20,000 files")
        results["4 source list"] = workload_source_list(str(source_bench), opts.reps)
    results.update(workload_cuts.run_cut_workloads(wanted, cli, scratch, opts.reps, ffmpeg))
    if wanted(8):
        log("workload 8: 200 one-second MP3s, equal_parts 2")
        results.update(workload_small_files.run_workload(cli, scratch, opts.reps, ffmpeg, ffprobe))

    if wanted(9) and word_bench.exists():
        log("workload 9: 60-minute synthetic reading aligned by words and by pauses")
        results["9 word alignment"] = workload_word_alignment(str(word_bench), scratch)

    if wanted("exactness"):
        log("exactness: every piece decoded and found in its source")
        run_exactness(cli, scratch, opts.out)

    video_facts = {}
    if wanted(7):
        log("workload 7: 10-minute MP4, 60 copied pieces and 100 cues")
        video, video_facts = workload_video.run(cli, scratch, opts.reps, ffmpeg, ffprobe)
        results.update(video)

    if wanted(10):
        log("workload 10: one cutting worker's peak memory on a 2-hour MP4")
        results.update(workload_worker_memory.run(cli, scratch, opts.reps, ffmpeg))

    rows, summary = summarise(results)
    workload_cuts.add_cut_targets(summary)
    workload_video.add_targets(summary, video_facts, ratio, add_target)
    workload_worker_memory.add_targets(summary, add_target)
    for w in ("1 many files", "2 few files"):
        add_target(summary, f"{w}: engine overhead (-j 2 / xargs -P 2)",
                   ratio(summary, w, "mediasplit-cli -j 2", "xargs -P 2"), 1.05)
        add_target(summary, f"{w}: parallelism (-j 2 / -j 1)",
                   ratio(summary, w, "mediasplit-cli -j 2", "mediasplit-cli -j 1"), 0.55)
    prep = summary["workloads"].get("1 many files", {}).get("mediasplit-cli -j 2", {}).get("prep_share")
    add_target(summary, "1 many files: preparation share of wall time", prep, 0.05)
    workload_small_files.add_targets(summary)
    phases = summary["workloads"].get("3 alignment phases", {})
    hour = phases.get("phases of a 60-minute medium", {})
    if "conversion_s" in hour and "analysis_s" in hour:
        add_target(summary, "3 alignment: (conversion + analysis + alignment) / conversion",
                   (hour["conversion_s"] + hour["analysis_s"] + hour.get("alignment_s", 0.0))
                   / hour["conversion_s"], 1.05)
    quarter = phases.get("phases of a 15-minute medium", {})
    if "analysis_peak_mib" in hour and "analysis_peak_mib" in quarter:
        add_target(summary, "3 alignment: analysis peak memory, 60 min / 15 min medium",
                   hour["analysis_peak_mib"] / quarter["analysis_peak_mib"], 1.10)
    words = summary["workloads"].get("9 word alignment", {}).get("align 60-minute reading by words", {})
    if "length_ratio" in words:
        add_target(summary, "9 word alignment: time / length of the reading (words)",
                   words["length_ratio"], 0.05)
        add_target(summary, "9 word alignment: peak memory MiB (words)",
                   words.get("analysis_peak_mib"), 300)
        # As a limit: the share of lines NOT wholly in their own piece, in %.
        add_target(summary, "9 word alignment: % of lines not wholly in their own piece (words)",
                   100.0 - words.get("own_piece_pct", 0.0), 5.0)
    if "4 source list" in summary["workloads"]:
        add_target(summary, "4 source list: seconds to gather 20,000 files",
                   summary["workloads"]["4 source list"]["add folder of 20,000 media"].get("add_folder_s"),
                   1.0)
    context = {}
    for peer in ("ffmpeg segment muxer", "mp3splt (MP3 only)", "cp (I/O floor)"):
        base = "mediasplit-cli -j 1 (MP3 only)" if peer.startswith("mp3splt") else "mediasplit-cli -j 1"
        value = ratio(summary, "2 few files", base, peer)
        if value is not None:
            context[f"{base} / {peer}"] = value
    # What the machine itself allows: the identical commands, two at a time against one.
    for w in ("1 many files", "2 few files"):
        value = ratio(summary, w, "xargs -P 2", "mediasplit-cli -j 1")
        if value is not None:
            context[f"{w}: xargs -P 2 / mediasplit-cli -j 1 (parallelism the machine allows)"] = value
    summary["context_ratios"] = context

    lines = ["| workload | contender | median s | peak RSS MiB |", "|---|---|---|---|"]
    for workload, name, med, peak in rows:
        peak_text = f"{peak / 1024:.1f}" if peak else "-"
        lines.append(f"| {workload} | {name} | {med:.3f} | {peak_text} |")
    lines += ["", "| target | value | limit | met |", "|---|---|---|---|"]
    for t in summary["targets"]:
        value = "n/a" if t["value"] is None else f"{t['value']:.3f}"
        lines.append(f"| {t['target']} | {value} | {t['limit']} | {'yes' if t['met'] else 'NO'} |")
    lines += ["", "Context (no target): the single-pass floor, and the parallel floor of the machine:"]
    lines += [f"- {k}: {v:.2f}x" for k, v in context.items()]
    lines += summary.get("notes", [])
    table = "\n".join(lines)
    print(table)

    out = Path(opts.out)
    out.mkdir(parents=True, exist_ok=True)
    (out / "table.md").write_text(table + "\n", encoding="utf-8")
    (out / "summary.json").write_text(json.dumps(summary, indent=2, ensure_ascii=False) + "\n",
                                      encoding="utf-8")
    log(f"written: {out / 'table.md'}, {out / 'summary.json'}")


if __name__ == "__main__":
    main()
