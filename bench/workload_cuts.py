"""Workloads 5 and 6: many pieces of one file, where the number of ffmpeg children decides.

5. A 10-minute MP3 into 300 pieces of 2 s (fixed_seconds): mediasplit-cli -j 1, the same with
   --per-piece (one child per piece), ffmpeg's segment muxer and mp3splt.
6. A 60-minute speech-like medium with a 1,000-cue SRT: mediasplit-cli against the segment
   muxer cutting at the same times.
"""

import shutil


def _bench():
    # The shared helpers; imported late because run_bench imports this module.
    import run_bench
    return run_bench


def _srt_time(seconds):
    ms = round(seconds * 1000)
    return f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d},{ms % 1000:03d}"


def _fresh(folder):
    def prepare():
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
    return prepare


def workload_many_pieces(cli, scratch, reps, ffmpeg):
    bench = _bench()
    folder = scratch / "w5"
    folder.mkdir(exist_ok=True)
    mp3 = bench.ffmpeg_generate(folder / "ten.mp3", ["-f", "lavfi", "-i",
                                                     "sine=frequency=440:duration=600", "-b:a", "128k"])
    args = ["-m", "fixed_seconds", "--seconds", "2", "-j", "1"]
    peers = scratch / "w5peers"
    contenders = [
        bench.Contender("mediasplit-cli -j 1", lambda: [cli, *args, str(mp3)],
                        prepare=lambda: bench.clear_outputs(folder)),
        bench.Contender("mediasplit-cli -j 1 --cutter ffmpeg",
                        lambda: [cli, *args, "--cutter", "ffmpeg", str(mp3)],
                        prepare=lambda: bench.clear_outputs(folder)),
        bench.Contender("mediasplit-cli -j 1 --per-piece", lambda: [cli, *args, "--per-piece", str(mp3)],
                        prepare=lambda: bench.clear_outputs(folder)),
        bench.Contender("ffmpeg segment muxer",
                        lambda: [ffmpeg, "-loglevel", "error", "-y", "-i", str(mp3), "-f", "segment",
                                 "-segment_time", "2", "-c", "copy", "-map", "0", "-reset_timestamps", "1",
                                 str(peers / "ten_%03d.mp3")],
                        prepare=_fresh(peers)),
    ]
    if shutil.which("mp3splt"):
        contenders.append(bench.Contender("mp3splt", lambda: ["mp3splt", "-q", "-t", "0.02", "-d",
                                                              str(peers), str(mp3)],
                                          prepare=_fresh(peers)))
    return bench.measure(contenders, reps)


def workload_many_cues(cli, scratch, reps, ffmpeg):
    bench = _bench()
    folder = scratch / "w6"
    folder.mkdir(exist_ok=True)
    # Speech-like: one-second tone bursts with half-second pauses, for an hour.
    medium = bench.ffmpeg_generate(folder / "hour.mp3", [
        "-f", "lavfi", "-i", "aevalsrc=exprs=sin(2*PI*300*t)*lt(mod(t\\,1.5)\\,1):s=16000:d=3600",
        "-ac", "1", "-b:a", "32k"])
    # 1,000 cues of 3 s, one every 3.6 s: pieces with gaps between them.
    starts = [i * 3.6 for i in range(1000)]
    srt = folder / "hour.srt"
    srt.write_text("".join(f"{i + 1}\n{_srt_time(s)} --> {_srt_time(s + 3.0)}\n第{i + 1}句\n\n"
                           for i, s in enumerate(starts)), encoding="utf-8")
    peers = scratch / "w6peers"
    cut_times = ",".join(f"{s:.3f}" for s in starts[1:])
    contenders = [
        bench.Contender("mediasplit-cli -j 1",
                        lambda: [cli, "-j", "1", "-m", "subtitle_items", "--cue-file", str(srt),
                                 str(medium)],
                        prepare=lambda: bench.clear_outputs(folder)),
        bench.Contender("ffmpeg segment muxer (same cut times)",
                        lambda: [ffmpeg, "-loglevel", "error", "-y", "-i", str(medium), "-f", "segment",
                                 "-segment_times", cut_times, "-c", "copy", "-map", "0",
                                 "-reset_timestamps", "1", str(peers / "hour_%04d.mp3")],
                        prepare=_fresh(peers)),
    ]
    return bench.measure(contenders, reps)


def run_cut_workloads(wanted, cli, scratch, reps, ffmpeg):
    """The chosen workloads among 5 and 6, by their table names."""
    bench = _bench()
    results = {}
    if wanted(5):
        bench.log("workload 5: 10-minute MP3 into 300 pieces of 2 s")
        results["5 many pieces"] = workload_many_pieces(cli, scratch, reps, ffmpeg)
    if wanted(6):
        bench.log("workload 6: 60-minute medium, 1,000 subtitle cues")
        results["6 many cues"] = workload_many_cues(cli, scratch, reps, ffmpeg)
    return results


def add_cut_targets(summary):
    bench = _bench()
    if "5 many pieces" in summary["workloads"]:
        bench.add_target(summary, "5 many pieces: mediasplit-cli -j 1 / segment muxer",
                         bench.ratio(summary, "5 many pieces", "mediasplit-cli -j 1",
                                     "ffmpeg segment muxer"), 2.0)
        bench.add_target(summary, "5 many pieces: mediasplit-cli -j 1 / segment muxer (worker)",
                         bench.ratio(summary, "5 many pieces", "mediasplit-cli -j 1",
                                     "ffmpeg segment muxer"), 0.3)
        bench.add_target(summary, "5 many pieces: mediasplit-cli -j 1 / mp3splt",
                         bench.ratio(summary, "5 many pieces", "mediasplit-cli -j 1",
                                     "mp3splt"), 1.0)
        bench.add_target(summary, "5 many pieces: --cutter ffmpeg / segment muxer",
                         bench.ratio(summary, "5 many pieces", "mediasplit-cli -j 1 --cutter ffmpeg",
                                     "ffmpeg segment muxer"), 2.0)
    if "6 many cues" in summary["workloads"]:
        bench.add_target(summary, "6 many cues: mediasplit-cli -j 1 / segment muxer",
                         bench.ratio(summary, "6 many cues", "mediasplit-cli -j 1",
                                     "ffmpeg segment muxer (same cut times)"), 3.0)
