#!/usr/bin/env python3
"""How exactly each written piece holds the stretch its plan names, measured on the pieces.

Every row is a generated medium (gliding tones with quiet pauses, so that each stretch of it is
found in one place; video with its frame number drawn into the picture as 16 bits), cut by equal
parts, fixed seconds, cues on and off keyframes and a plain-text transcript, through the default
path (the cutting worker), --cutter ffmpeg (ffmpeg's grouped cuts) and --per-piece. Each piece is decoded and found in its source: sound by matching its
samples (exactly for PCM and lossless, by correlation for lossy codecs), video by reading the
frame numbers of its first and last pictures, timed from where the source's first picture
plays (after the sound's priming in Matroska, TS and WebM). The table shows, per row and path, the largest
start and end error and how many pieces fall outside the contract:

  PCM, lossless     start and end on the planned sample (one sample either way)
  lossy sound       start never after the planned one, at most one codec frame before; end
                    within one frame; its first 1,024 samples as loud as the source's there
                    (within a factor of two: no silent head)
  video             first picture no earlier than the --exact auto rule allows (max(0.1 s, 10 %
                    of the piece)) and at most one frame late; end within one frame; no frame
                    of the source between the first and the last missing; the sound inside,
                    found in the source's, covers the picture inside the plan within one audio
                    frame at each end and reaches at most one audio frame past the plan or
                    the picture

A planned piece missing from the output counts as outside, unless its codec can't hold one frame.
"""

import argparse
import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

SECONDS = 24
WIDTH, HEIGHT, BITS = 320, 32, 16

# (samples of one frame) by codec; PCM and lossless have none.
# Arguments added to every run of the CLI (--cli-args).
CLI_ARGS = []

FRAME_SAMPLES = {"mp3": 1152, "aac": 1024, "opus": 960, "vorbis": 2048, "ac3": 1536}


def run(cmd, **kwargs):
    return subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, **kwargs)


def sound_with_pauses(rate, channels, seed):
    # Two gliding tones, so that every stretch is found in one place (noise would not do:
    # lossy codecs code it as noise, which each decoding makes anew); 1 s loud, then 1.5 s
    # at -50 dB: pauses for the transcript.
    glide = f"0.4*sin(2*PI*({200 + seed}*t+37*t*t))+0.2*sin(2*PI*(1500*t-11*t*t))"
    gate = "0.003+0.997*lt(mod(t\\,2.5)\\,1)"
    return ["-f", "lavfi", "-i", f"aevalsrc=exprs='({glide})*({gate})':s={rate}:d={SECONDS}",
            "-ac", str(channels)]


def counter_picture(fps, extra=""):
    # Frame n shows n in binary: 16 blocks of 20 px, white for a set bit.
    bits = f"if(mod(floor(N/pow(2,floor(X/{WIDTH // BITS}))),2),235,16)"
    return ["-f", "lavfi", "-i", f"color=c=black:s={WIDTH}x{HEIGHT}:r={fps}:d={SECONDS},"
            f"format=yuv420p,geq=lum='{bits}':cb=128:cr=128{extra}"]


def audio_row(name, ext, rate, channels, codec_args, codec):
    return {"name": name, "ext": ext, "kind": "audio", "codec": codec, "rate": rate,
            "make": sound_with_pauses(rate, channels, len(name)) + codec_args}


def video_row(name, ext, gop, video_args, audio_args, fps=25, vfr=False):
    extra = ",select='not(between(mod(n\\,50)\\,20\\,34))'" if vfr else ""
    make = (counter_picture(fps, extra) + sound_with_pauses(48000, 2, len(name))
            + ["-map", "0:v", "-map", "1:a", "-g", str(gop * fps), "-keyint_min", str(gop * fps)]
            + video_args + audio_args + (["-fps_mode", "vfr"] if vfr else []))
    return {"name": name, "ext": ext, "kind": "video", "fps": fps, "gop": gop, "make": make,
            "codec": "aac" if "aac" in audio_args else "opus", "rate": 48000}


H264_B = ["-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-sc_threshold", "0"]
H264_NO_B = H264_B + ["-bf", "0"]
AAC = ["-c:a", "aac", "-b:a", "128k"]

ROWS = [
    audio_row("WAV 16 kHz mono", "wav", 16000, 1, ["-c:a", "pcm_s16le"], "pcm_s16le"),
    audio_row("WAV 48 kHz stereo", "wav", 48000, 2, ["-c:a", "pcm_s16le"], "pcm_s16le"),
    audio_row("FLAC 44.1 kHz", "flac", 44100, 2, ["-c:a", "flac"], "flac"),
    audio_row("MP3 CBR", "mp3", 44100, 2, ["-c:a", "libmp3lame", "-b:a", "128k"], "mp3"),
    audio_row("MP3 VBR", "mp3", 44100, 2, ["-c:a", "libmp3lame", "-q:a", "4"], "mp3"),
    audio_row("AAC in M4A", "m4a", 44100, 2, AAC, "aac"),
    audio_row("AAC in ADTS", "aac", 44100, 2, AAC, "aac"),
    audio_row("AC-3", "ac3", 48000, 2, ["-c:a", "ac3", "-b:a", "192k"], "ac3"),
    audio_row("Opus in Ogg", "opus", 48000, 2, ["-c:a", "libopus", "-b:a", "96k"], "opus"),
    audio_row("Vorbis in Ogg", "ogg", 44100, 2, ["-c:a", "libvorbis", "-q:a", "4"], "vorbis"),
    video_row("MP4 B-frames, key 2 s", "mp4", 2, H264_B, AAC),
    video_row("MP4 no B-frames, key 2 s", "mp4", 2, H264_NO_B, AAC),
    video_row("MP4 B-frames, key 10 s", "mp4", 10, H264_B, AAC),
    video_row("MKV B-frames, key 2 s", "mkv", 2, H264_B, AAC),
    video_row("TS B-frames, key 2 s", "ts", 2, H264_B, AAC),
    video_row("WebM VP9, key 2 s", "webm", 2,
              ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "400k"],
              ["-c:a", "libopus", "-b:a", "96k"]),
    video_row("MP4 variable frame rate", "mp4", 2, H264_B, AAC, fps=50, vfr=True),
]


def srt(cues):
    def stamp(t):
        ms = round(t * 1000)
        return f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d},{ms % 1000:03d}"
    return "".join(f"{i}\n{stamp(a)} --> {stamp(b)}\nline {i}\n\n"
                   for i, (a, b) in enumerate(cues, 1))


def methods(row):
    gop = row.get("gop", 2)
    on = [(gop * 2, gop * 3), (gop * 3, gop * 4), (gop * 5, min(SECONDS - 1, gop * 7))]
    off = [(4.100, 5.620), (5.620, 6.000), (5.930, 7.100), (8.000, 8.006), (9.000, 9.035),
           (10.000, 10.090), (13.370, 17.770)]
    txt = "\n".join(f"Line number {n} of the reading." for n in range(1, 8)) + "\n"
    return [("equal parts", ["-m", "equal_parts", "--parts", "4"], None),
            ("fixed seconds", ["-m", "fixed_seconds", "--seconds", "7"], None),
            ("cues on keyframes", ["-m", "subtitle_items"], ("srt", srt(on))),
            ("cues off keyframes", ["-m", "subtitle_items"], ("srt", srt(off))),
            ("txt", ["-m", "subtitle_items"], ("txt", txt))]


def decode_sound(path, rate):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-map", "0:a:0", "-ac", "1",
                          "-ar", str(rate), "-f", "f32le", "-"],
                         capture_output=True, stdin=subprocess.DEVNULL).stdout
    return np.frombuffer(out, dtype=np.float32)


def decode_counters(path):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-map", "0:v:0",
                          "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                         capture_output=True, stdin=subprocess.DEVNULL).stdout
    frames = np.frombuffer(out, dtype=np.uint8).reshape(-1, HEIGHT, WIDTH)
    step = WIDTH // BITS
    bits = frames[:, HEIGHT // 2, step // 2::step][:, :BITS] > 128
    return (bits * (1 << np.arange(BITS))).sum(axis=1)


def locate_exact(source, piece):
    """First sample of piece in source where the samples are equal, or None."""
    head = piece[:32]
    if len(head) == 0:
        return None
    for at in np.flatnonzero(source == head[0]):
        if np.array_equal(source[at:at + len(head)], head):
            return int(at)
    return None


def locate_by_correlation(source, piece, guess, rate, skip, tail=0):
    """First sample of piece in source, by the best normalised match of a stretch of it near
    the planned start (lossy decoders differ at a cut: an MP3 cut inside its bit reservoir
    decodes to silence for a few frames, so the stretch is taken well inside the piece)."""
    skip = min(max(skip, 8192), len(piece) // 3)
    # Nor the last frame, which a copy decodes without the frame after it that overlaps it,
    # where enough is left without it.
    end = len(piece) - tail if len(piece) - tail - skip >= 2048 else len(piece)
    window = piece[skip:min(skip + 4096, end)]
    if len(window) < 64:
        window, skip = piece, 0
    if guess is None:
        lo, hi = 0, len(source)
    else:
        lo = max(0, guess + skip - 2 * rate)
        hi = min(len(source), guess + skip + 2 * rate + len(window))
    region = source[lo:hi]
    if len(region) < len(window):
        return None
    n = len(region) + len(window)
    size = 1 << (n - 1).bit_length()
    corr = np.fft.irfft(np.fft.rfft(region, size) * np.conj(np.fft.rfft(window, size)), size)
    corr = corr[:len(region) - len(window) + 1]
    energy = np.convolve(region.astype(np.float64) ** 2, np.ones(len(window)), "valid")
    score = corr / np.sqrt(np.maximum(energy * float(np.dot(window, window)), 1e-12))
    best = int(np.argmax(score))
    if score[best] < 0.9:
        return None
    return lo + best - skip


def sound_window(codec, rate, planned_len):
    sample = 1.0 / rate
    frame = FRAME_SAMPLES.get(codec)
    if frame is None:
        return (sample, sample), (sample, sample), 0.0
    frame_s = frame * sample
    return (frame_s + sample, sample), (frame_s + sample, frame_s + sample), frame_s


def measure_audio_piece(row, source, piece_path, start, end):
    rate = row["rate"]
    piece = decode_sound(piece_path, rate)
    at = locate_exact(source, piece) if row["codec"] not in FRAME_SAMPLES else None
    if at is None:
        frame = FRAME_SAMPLES.get(row["codec"], 1024)
        at = locate_by_correlation(source, piece, round(start * rate), rate, 3 * frame)
        if at is None:  # more than 2 s away from its plan
            at = locate_by_correlation(source, piece, None, rate, 3 * frame)
    if at is None:
        return None
    real_start = at / rate
    real_end = real_start + len(piece) / rate
    # A plan may end at the container's duration, past the last decodable sample.
    end = min(end, len(source) / rate)
    (early, late), (end_early, end_late), _ = sound_window(row["codec"], rate, end - start)
    inside = (start - early <= real_start <= start + late
              and end - end_early <= real_end <= end + end_late)
    return real_start - start, real_end - end, inside and plays_from_its_start(source, piece, at)


def plays_from_its_start(source, piece, at):
    """Whether the first frame of a piece found at `at` plays the source's sound there: a lossy
    piece whose first frames lack what their decoder needs (an MP3 copy whose frames borrow from
    a bit reservoir before the piece) decodes to silence or worse, which a match taken well
    inside the piece does not see."""
    head = piece[:1024]
    there = source[max(at, 0):max(at, 0) + len(head)]
    if len(head) == 0 or len(there) < len(head):
        return True
    want = float(np.sqrt(np.mean(there.astype(np.float64) ** 2)))
    got = float(np.sqrt(np.mean(head.astype(np.float64) ** 2)))
    return want < 1e-5 or 0.5 * want <= got <= 2.0 * want


def video_offset(path):
    """Where the source's first picture plays, counted as "-ss" counts: from the start of the
    file's earliest stream (Matroska, TS and WebM put the picture after the sound's priming)."""
    def start_of(entries, *select):
        out = run(["ffprobe", "-v", "error", *select, "-show_entries", entries,
                   "-of", "csv=p=0", str(path)], capture_output=True, text=True).stdout.split()
        return float(out[0]) if out and out[0] != "N/A" else 0.0
    return (start_of("stream=start_time", "-select_streams", "v:0")
            - start_of("format=start_time"))


def measure_video_piece(row, source_counters, source_sound, offset, piece_path, start, end):
    counters = decode_counters(piece_path)
    if len(counters) == 0:
        return None
    fps = row["fps"]
    first, last = int(counters[0]), int(counters.max())
    later = source_counters[source_counters > last]
    real_start = first / fps + offset
    real_end = (int(later.min()) if len(later) else SECONDS * fps) / fps + offset
    frame = 1.0 / fps if not len(later) else (int(later.min()) - last) / fps
    # Late by at most the frame that plays over the planned start: with a variable rate it may
    # last long (a start in a gap between frames shows the next one).
    earlier = source_counters[source_counters < first]
    start_frame = 1.0 / fps if not len(earlier) else (first - int(earlier.max())) / fps
    early = max(0.1, 0.1 * (end - start))
    inside = start - early - 1e-6 <= real_start <= start + max(frame, start_frame) + 1e-6
    inside = inside and abs(real_end - end) <= frame + 1e-6
    # Frames of the source between the first and the last shown that the piece lost (B-frames
    # whose reference was cut off).
    between = source_counters[(source_counters >= first) & (source_counters <= last)]
    missing = len(set(between.tolist()) - set(counters.tolist()))
    inside = inside and missing == 0
    # The sound, found in the source's, covers the picture inside the plan within one audio
    # frame at each end, and reaches no further than the plan or the picture does, by one
    # audio frame.
    rate = row["rate"]
    sound = decode_sound(piece_path, rate)
    audio_frame = FRAME_SAMPLES[row["codec"]] / rate
    sound_gap = len(sound) / rate - (real_end - real_start)
    at = locate_by_correlation(source_sound, sound, round(real_start * rate), rate,
                               3 * FRAME_SAMPLES[row["codec"]], FRAME_SAMPLES[row["codec"]])
    if at is None:
        # Too short to be found (a frame or two, decoded with the codec's edges): by its length.
        inside = inside and len(sound) < 4096 and abs(sound_gap) <= audio_frame + 1e-6
    else:
        sound_start, sound_end = at / rate, (at + len(sound)) / rate
        slack = audio_frame + 1e-6
        inside = (inside
                  and min(start, real_start) - slack <= sound_start
                  <= max(start, real_start) + slack
                  and min(end, real_end) - slack <= sound_end <= max(end, real_end) + slack)
    return real_start - start, real_end - end, inside, sound_gap, missing


def plan_of(cli, args, source, out):
    lines = run([cli, *args, *CLI_ARGS, "--plan", "-o", str(out), str(source)],
                capture_output=True, text=True).stdout.splitlines()
    return json.loads(lines[0])["segments"]


# The paths every row is cut by: the default (the cutting worker), ffmpeg's grouped cuts and one
# ffmpeg child per piece; each with the options that choose it.
PATHS = {"default": [], "--cutter ffmpeg": ["--cutter", "ffmpeg"], "--per-piece": ["--per-piece"]}


def measure_row(cli, row, folder, path):
    source = folder / f"source.{row['ext']}"
    if not source.exists():
        run(["ffmpeg", "-y", "-v", "error", *row["make"], str(source)])
    sound = decode_sound(source, row["rate"])
    counters = decode_counters(source) if row["kind"] == "video" else None
    offset = video_offset(source) if row["kind"] == "video" else 0.0
    results = []
    for method, args, cue in methods(row):
        for stale in ("srt", "txt"):
            (folder / f"source.{stale}").unlink(missing_ok=True)
        if cue:
            (folder / f"source.{cue[0]}").write_text(cue[1])
        out = folder / path.lstrip("-").replace(" ", "_") / method.replace(" ", "_")
        shutil.rmtree(out, ignore_errors=True)
        segments = plan_of(cli, args, source, out)
        cut = [cli, *args, *PATHS[path], *CLI_ARGS, "-o", str(out), str(source)]
        subprocess.run(cut, capture_output=True, stdin=subprocess.DEVNULL)
        for segment in segments:
            start, end, target = segment["start"], segment["end"], Path(segment["target"])
            entry = {"method": method, "start": start, "end": end}
            if not target.exists():
                # Skipped as too short: right only where the codec can't hold one frame.
                if row["kind"] == "video":
                    fits = (end - start) * row["fps"] >= 1
                else:
                    frame = FRAME_SAMPLES.get(row["codec"])
                    fits = frame is None or (end - start) * row["rate"] >= frame
                entry.update(missing=True, inside=not fits)
                results.append(entry)
                continue
            if row["kind"] == "audio":
                measured = measure_audio_piece(row, sound, target, start, end)
            else:
                measured = measure_video_piece(row, counters, sound, offset, target, start, end)
            if measured is None:
                entry.update(unmatched=True, inside=False)
            else:
                entry.update(start_error=measured[0], end_error=measured[1], inside=measured[2])
                if len(measured) > 3:
                    entry["sound_gap"] = measured[3]
                    entry["missing_frames"] = measured[4]
            results.append(entry)
    return results


def worst(values):
    return max(values, key=abs) if values else None


def table(rows):
    lines = ["| medium | path | pieces | worst start error ms | worst end error ms | "
             "worst sound - picture ms | frames missing | outside contract |",
             "|---|---|---|---|---|---|---|---|"]
    for name, path, entries in rows:
        starts = [e["start_error"] for e in entries if "start_error" in e]
        ends = [e["end_error"] for e in entries if "end_error" in e]
        gaps = [e["sound_gap"] for e in entries if "sound_gap" in e]
        missing = [e["missing_frames"] for e in entries if "missing_frames" in e]
        outside = sum(1 for e in entries if not e["inside"])
        text = lambda v: "-" if v is None else f"{v * 1000:+.3f}"
        lines.append(f"| {name} | {path} | {len(entries)} | {text(worst(starts))} | "
                     f"{text(worst(ends))} | {text(worst(gaps))} | "
                     f"{sum(missing) if missing else '-'} | {outside} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", default="build/release/src/mediasplit-cli")
    parser.add_argument("--scratch", default=None)
    parser.add_argument("--out", default="bench/out")
    parser.add_argument("--rows", default=None, help="only rows whose name contains this text")
    parser.add_argument("--paths", default=None,
                        help="only these paths, comma-separated (default, --cutter ffmpeg, "
                             "--per-piece)")
    parser.add_argument("--cli-args", default="",
                        help="more arguments for every run of the CLI (\"--cutter ffmpeg\")")
    opts = parser.parse_args()
    CLI_ARGS.extend(opts.cli_args.split())
    cli = str(Path(opts.cli).resolve())
    scratch = Path(opts.scratch or tempfile.mkdtemp(prefix="mediasplit-exactness-")).resolve()
    measured = []
    details = {}
    for row in ROWS:
        if opts.rows and opts.rows.lower() not in row["name"].lower():
            continue
        folder = scratch / row["name"].replace(" ", "_").replace(",", "").replace(".", "_")
        folder.mkdir(parents=True, exist_ok=True)
        for path in PATHS:
            if opts.paths and path not in opts.paths.split(","):
                continue
            print(f"exactness: {row['name']}, {path}", file=sys.stderr, flush=True)
            entries = measure_row(cli, row, folder, path)
            measured.append((row["name"], path, entries))
            details[f"{row['name']} {path}"] = entries
    text = table(measured)
    print(text)
    out = Path(opts.out)
    out.mkdir(parents=True, exist_ok=True)
    (out / "exactness.md").write_text(text + "\n")
    (out / "exactness.json").write_text(json.dumps(details, indent=1))
    outside = sum(1 for _, _, entries in measured for e in entries if not e["inside"])
    print(f"\n{outside} pieces outside the contract", file=sys.stderr)


if __name__ == "__main__":
    main()
