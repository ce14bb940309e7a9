"""Workload 7: a 10-minute H.264/AAC MP4 with a keyframe every 2 s.

(a) 60 pieces of 10 s by stream copy, against the segment muxer;
(b) 100 short subtitle cues in the default `--exact auto`, against the segment muxer at the same
    cut times, with the largest and the median |piece length - planned length| of our pieces;
(c) what the keyframe listing alone costs (and, for comparison, listing by decoding keyframes).
"""

import random
import shutil
import statistics
import subprocess
from pathlib import Path

from run_bench import Contender, clear_outputs, ffmpeg_generate, measure

FRAME_S = 1 / 25
GOP_S = 2.0
COPY_NAME = "7a 60 x 10 s copy"
CUE_NAME = "7b 100 cues auto"
LISTING_NAME = "7c keyframe listing"
OUR_LISTING = "mediasplit-probe --keyframes (ours)"


def srt_time(seconds):
    ms = round(seconds * 1000)
    return f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d},{ms % 1000:03d}"


def short_cues(count, duration):
    """Cues of 1.2-1.7 s, one in every slot of duration/count seconds, anywhere in its slot."""
    rng = random.Random(13)
    slot = duration / count
    cues = []
    for i in range(count):
        length = round(rng.uniform(1.2, 1.7), 3)
        start = round(i * slot + rng.uniform(0.0, slot - length - 0.1), 3)
        cues.append((start, start + length))
    return cues


def copy_would_start_early(start, end):
    """True when `--exact auto` re-encodes the piece (keyframes every GOP_S seconds)."""
    return start - (start // GOP_S) * GOP_S > max(0.1, 0.1 * (end - start)) + 1e-6


def piece_seconds(ffprobe, path):
    out = subprocess.run([ffprobe, "-v", "error", "-show_entries", "format=duration", "-of",
                          "csv=p=0", str(path)], check=True, capture_output=True, text=True).stdout
    return float(out.strip())


def run(cli, scratch, reps, ffmpeg, ffprobe):
    """Returns (results for the table, facts for the targets)."""
    folder = scratch / "w7"
    folder.mkdir(exist_ok=True)
    duration = 600.0
    mp4 = ffmpeg_generate(folder / "talk.mp4",
                          ["-f", "lavfi", "-i", f"testsrc=size=320x240:rate=25:duration={duration:g}",
                           "-f", "lavfi", "-i", f"sine=frequency=500:duration={duration:g}",
                           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                           "-g", "50", "-keyint_min", "50", "-sc_threshold", "0",
                           "-c:a", "aac", "-shortest"])
    cues = short_cues(100, duration)
    srt = folder / "talk.srt"
    srt.write_text("".join(f"{i}\n{srt_time(s)} --> {srt_time(e)}\ncue_{i:03d}\n\n"
                           for i, (s, e) in enumerate(cues, 1)), encoding="utf-8")
    peer_out = scratch / "w7peers"

    def fresh_peer_out():
        shutil.rmtree(peer_out, ignore_errors=True)
        peer_out.mkdir()

    def segment_cmd(extra):
        return [ffmpeg, "-loglevel", "error", "-y", "-i", str(mp4), "-f", "segment", *extra,
                "-c", "copy", "-map", "0", "-reset_timestamps", "1", str(peer_out / "seg_%03d.mp4")]

    cut_times = ",".join(f"{t:.3f}" for s, e in cues for t in (s, e))
    results = {
        COPY_NAME: measure([
            Contender("ffmpeg segment muxer", lambda: segment_cmd(["-segment_time", "10"]),
                      prepare=fresh_peer_out),
            Contender("mediasplit-cli -j 1", lambda: [cli, "-m", "fixed_seconds", "--seconds", "10",
                                                      "-j", "1", str(mp4)],
                      prepare=lambda: clear_outputs(folder)),
            Contender("mediasplit-cli -j 1 --cutter ffmpeg",
                      lambda: [cli, "-m", "fixed_seconds", "--seconds", "10", "-j", "1",
                               "--cutter", "ffmpeg", str(mp4)],
                      prepare=lambda: clear_outputs(folder)),
        ], reps),
        CUE_NAME: measure([
            Contender("ffmpeg segment muxer", lambda: segment_cmd(["-segment_times", cut_times]),
                      prepare=fresh_peer_out),
            Contender("mediasplit-cli -j 1", lambda: [cli, "-m", "subtitle_items", "--cue-file",
                                                      str(srt), "-j", "1", str(mp4)],
                      prepare=lambda: clear_outputs(folder)),
        ], reps),
        LISTING_NAME: measure([
            # The program's own listing: packets read in one child, keyframes printed only.
            Contender(OUR_LISTING, lambda: [str(Path(cli).parent / "mediasplit-probe"),
                                            "--keyframes", str(mp4)]),
            # Without the helper: two looks of ffprobe's, the headers, then every packet's flags.
            Contender("ffprobe packet flags (fallback)", lambda: ["sh", "-c",
                      f"'{ffprobe}' -v error -select_streams V -show_entries "
                      f"stream=index:format=start_time -of json '{mp4}' >/dev/null && "
                      f"'{ffprobe}' -v error -select_streams V:0 -show_entries "
                      f"packet=pts_time,flags -of csv=p=0 '{mp4}' >/dev/null"]),
            Contender("ffprobe -skip_frame nokey (decodes keyframes)", lambda: ["sh", "-c",
                      f"'{ffprobe}' -v error -select_streams V:0 -skip_frame nokey -show_entries "
                      f"frame=pts_time -of csv=p=0 '{mp4}' >/dev/null"]),
        ], reps),
    }
    # The cue pieces of the last repetition are still in place: compare them with the plan.
    pieces = sorted((folder / "split_output").glob("cue_*.mp4"))
    errors = [abs(piece_seconds(ffprobe, p) - (e - s)) for p, (s, e) in zip(pieces, cues)]
    reencoded = [err for err, (s, e) in zip(errors, cues) if copy_would_start_early(s, e)]
    facts = {"cue pieces": len(pieces), "cues": len(cues),
             "max error": max(errors, default=None),
             "median error": statistics.median(errors) if errors else None,
             "max error re-encoded": max(reencoded, default=None),
             "re-encoded": len(reencoded)}
    return results, facts


def add_targets(summary, facts, ratio, add_target):
    """The workload's targets, and its other figures as notes under the table."""
    if not facts:
        return
    add_target(summary, "7a MP4 60 pieces by copy: mediasplit-cli -j 1 / segment muxer",
               ratio(summary, COPY_NAME, "mediasplit-cli -j 1", "ffmpeg segment muxer"), 2.0)
    add_target(summary, "7a MP4 60 pieces by copy: mediasplit-cli -j 1 / segment muxer (worker)",
               ratio(summary, COPY_NAME, "mediasplit-cli -j 1", "ffmpeg segment muxer"), 0.5)
    add_target(summary, "7a MP4 60 pieces by copy: --cutter ffmpeg / segment muxer",
               ratio(summary, COPY_NAME, "mediasplit-cli -j 1 --cutter ffmpeg",
                     "ffmpeg segment muxer"), 2.0)
    whole = facts["cue pieces"] == facts["cues"]
    add_target(summary, "7b every auto cue piece within one frame: largest |length - planned| s",
               facts["max error"] if whole else None, FRAME_S)
    cue_ratio = ratio(summary, CUE_NAME, "mediasplit-cli -j 1", "ffmpeg segment muxer")
    listing = summary["workloads"].get(LISTING_NAME, {}).get(OUR_LISTING, {})
    cut = summary["workloads"].get(CUE_NAME, {}).get("mediasplit-cli -j 1", {})

    def shown(value, unit="s"):
        return "n/a" if value is None else f"{value:.3f} {unit}"

    notes = summary.setdefault("notes", [])
    notes += [
        f"- 7b auto cue pieces written: {facts['cue pieces']} of {facts['cues']}, "
        f"{facts['re-encoded']} re-encoded by the rule",
        f"- 7b |piece length - planned length|: largest {shown(facts['max error'])}, "
        f"median {shown(facts['median error'])}, largest of the re-encoded "
        f"{shown(facts['max error re-encoded'])}",
        f"- 7b mediasplit-cli -j 1 / segment muxer: {shown(cue_ratio, 'x')}",
    ]
    if listing and cut:
        notes.append(f"- 7c keyframe listing: {shown(listing['median_s'])}, "
                     f"{100 * listing['median_s'] / cut['median_s']:.1f} % of the auto cue run")
