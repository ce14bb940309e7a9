// The values the front end's controls hold at one moment, entry texts kept as text.
#pragma once

#include <QString>

#include "media/child_control.h"
#include "subtitle/txt_alignment.h"
#include "plan/split_method.h"

namespace mediasplit {

// How a video piece that would not start on a keyframe is cut: `Auto` copies
// it when the keyframe lies close enough before the planned start and
// re-encodes it otherwise, `Always` re-encodes every such piece, `Never`
// copies every piece.
enum class ExactMode { Auto, Always, Never };

// What stream-copies the pieces: `Worker`, a long-lived mediasplit-probe per
// cutting thread, with ffmpeg for what it cannot write; `Ffmpeg`, ffmpeg
// children only, grouped as they can be.
enum class Cutter { Worker, Ffmpeg };

// The values that the front end's controls hold at one moment. Entry texts
// stay text: they are read as numbers only where they are used.
struct SplitSettings {
  QString output_dir;  // blank means each file's own folder
  SplitMethod split_method = SplitMethod::EqualParts;
  bool keep_last = true;
  bool only_first = false;
  QString parts_text = QStringLiteral("2");
  QString seconds_text = QStringLiteral("10");
  QString min_seconds_text = QStringLiteral("5");
  QString max_seconds_text = QStringLiteral("15");
  QString segment_file;
  QString min_silence_text = QStringLiteral("0.5");  // --min-silence, seconds
  QString silence_db_text = QStringLiteral("-35");   // --silence-db, dBFS
  QString min_piece_text = QStringLiteral("1.0");    // --min-piece, seconds
  bool open_folder = true;
  ChildLimits child_limits;           // the command line's --child-timeout
  ExactMode exact = ExactMode::Auto;  // --exact
  bool per_piece = false;             // --per-piece: one ffmpeg child per piece
  Cutter cutter = Cutter::Worker;     // --cutter
  bool write_manifest = false;        // --manifest: metadata.csv in each output folder
  bool write_aligned_srt = false;     // --aligned-srt: a TXT's alignment as SRT
  int pad_ms = 0;  // --pad: cue pieces reach this far into the silence around them
  AlignMode align = AlignMode::Pauses;  // --align: how a .txt's lines find their speech
  QString language;  // --language: voice of --align words (blank: chosen from the text)

  friend bool operator==(const SplitSettings&, const SplitSettings&) = default;
};

}  // namespace mediasplit
