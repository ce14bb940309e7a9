// A plain-text transcript against a medium: one streamed analysis, the alignment, the scores.
#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "media/child_control.h"
#include "subtitle/align_score.h"
#include "subtitle/cue_readers.h"

namespace mediasplit {

// `Pauses`: lines handed to the speech spans (align_lines_to_speech, the
// default). `Words`: lines placed where their words are spoken
// (align_lines_to_words).
enum class AlignMode { Pauses, Words };

// "pauses" / "words", as the command line and the stored settings spell them.
QString align_mode_name(AlignMode mode);
std::optional<AlignMode> parse_align_mode(const QString& name);

struct TxtAlignmentOptions {
  AlignMode mode = AlignMode::Pauses;
  QString language;  // words only: an espeak-ng voice instead of the guess from the text
  int frame_ms = 30;
  int silence_ms = 300;
  int min_chunk_ms = 400;
  int merge_gap_ms = 120;
  int min_sub_ms = 260;  // pauses only
};

// One line per line of the transcript: its piece, its score, and the quiet
// stretch its end falls in (see _boundary_silence_ms).
struct TxtAlignment {
  std::vector<SubtitleItem> lines;
  std::vector<LineScore> scores;
  std::vector<int> end_silence_ms;
};

// Streams the medium's audio once from ffmpeg (16 kHz mono) into the speech
// analysis and, for `Words`, into the features as well, then aligns. In
// `Pauses` mode the pieces are exactly align_lines_to_speech's. Errors of the
// conversion, the analysis and the synthesis pass through as UserError.
TxtAlignment align_txt_to_media(const QStringList& lines, const QString& media_path,
                                const TxtAlignmentOptions& options,
                                const ChildControl& control = {});

}  // namespace mediasplit
