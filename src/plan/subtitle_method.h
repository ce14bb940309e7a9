// Plans pieces from cue files or from text lines aligned to the pauses in speech.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "media/child_control.h"
#include "media/platform_style.h"
#include "subtitle/cue_readers.h"
#include "subtitle/txt_alignment.h"
#include "plan/segment.h"

namespace mediasplit {

using LogSink = std::function<void(const QString& line)>;

// The sidecar cue file beside a medium (.srt, .vtt, .lrc, .txt in that order).
std::optional<QString> _find_sidecar_subtitle_source(const QString& media_path);

// One labelled segment per line of `txt_path`, aligned to the pauses in the
// speech of `media_path` (ffmpeg streams its audio into the analysis).
// Throws UserError.
std::vector<Segment> build_segments_from_txt_vad(const QString& media_path, const QString& txt_path,
                                                 int frame_ms = 30, int silence_ms = 300,
                                                 int min_chunk_ms = 400, int merge_gap_ms = 120,
                                                 int min_sub_ms = 260,
                                                 const ChildControl& control = {});

// One labelled segment per line of `txt_path`, placed where its words are
// spoken in `media_path` (align_txt_to_media in words mode); `scores` gets
// each line's score. Throws UserError.
std::vector<Segment> build_segments_from_txt_words(const QString& media_path,
                                                   const QString& txt_path, const QString& language,
                                                   std::vector<LineScore>& scores,
                                                   const ChildControl& control = {});

// The cue file for a medium: the chosen field's file, else the sidecar. Throws UserError.
QString _resolve_segment_file(const QString& media_path, const QString& segment_file_field);

// The plan of "subtitle_items" for one medium; posts its log line through `log`
// before returning, and for a .txt the "[对齐质量] …" line when lines score
// below kDoubtfulAlignScore. `align` chooses how a .txt's lines are aligned.
// Throws UserError.
std::vector<Segment> plan_subtitle_segments(const QString& media_path, double duration,
                                            const QString& segment_file_field, const LogSink& log,
                                            const ChildControl& control = {},
                                            const TxtAlignmentOptions& align = {});

// The expected piece count of one medium before a run; never fails (logs
// "[字幕预估失败] …" and counts 1 instead).
int estimate_subtitle_pieces(const QString& media_path, const QString& segment_file_field,
                             const LogSink& log);

// --- Pure rules behind the operations above (no file access) ---

// The field's text with blanks, then double quotes, removed at both ends, so
// that a pasted ` "C:\a b\talk.srt" ` names the file inside.
QString _clean_segment_file_field(const QString& field);

// The last component of a path; Windows also separates at "\" and after "C:".
QString _path_file_name(const QString& path, PlatformStyle style = native_platform_style());

// The sidecar paths to try, in order: the medium's path with only its last
// extension replaced by ".srt", ".vtt", ".lrc" and ".txt".
QStringList _sidecar_candidates(const QString& media_path,
                                PlatformStyle style = native_platform_style());

// A plain text cue file (".txt" in any letter case) rather than a timed one.
bool _is_plain_text_cue_file(const QString& cue_path,
                             PlatformStyle style = native_platform_style());

// Timed cues to the plan of a medium of `duration` seconds: each cue clamped
// to [0, duration], dropped unless it keeps more than the time tolerance,
// rounded to six decimals and labelled with its trimmed text. File order is
// kept (no sorting, no merging). Throws UserError when there are no cues or
// none is left.
std::vector<Segment> _plan_from_timed_cues(const std::vector<SubtitleItem>& cues, double duration);

}  // namespace mediasplit
