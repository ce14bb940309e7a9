// The basic media operations: duration probes, WAV conversion, cuts and the checks of their pieces.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "media/child_control.h"
#include "media/child_process.h"

namespace mediasplit {

// A media path as ffmpeg/ffprobe must receive it: a relative path is made
// absolute, so that no name ("-x.mp3", "concat:a|b", "http:…") can be read as
// an option or a protocol. Absolute paths pass unchanged.
QString safe_path_arg(const QString& path);

// Removes the file at `path`, when there is one.
void _remove_if_exists(const QString& path);
// _remove_if_exists() for each of `paths`: what a child of several outputs left.
void remove_each_if_exists(const QStringList& paths);

// What a cut left at its target: a whole piece, or nothing because the range
// was too short to hold a single frame (not a failure), or nothing because
// what ffmpeg wrote holds too little that decodes (a damaged source: the
// file fails, its other pieces are still cut).
enum class CutResult { Written, SkippedTooShort, Undecodable };

// A planned piece shorter than this that comes out with at most one packet
// holds no playable media: it is skipped, not failed. One frame of the usual
// audio codecs lasts 20 to 60 ms (MP3 26 ms, AAC 23 ms, Opus up to 60 ms), and
// FFmpeg's own MP3 reader rejects a file of a single frame.
inline constexpr double kTooShortPieceSeconds = 0.1;

// Whether a piece that ffmpeg wrote (under `written`, with `muxed_packets`
// from its statistics) is whole, too short to hold media, or no piece. A
// piece planned shorter than `too_short_below` with at most one packet is
// too short (PCM, which holds any length, passes a single sample's time).
enum class PieceCheck { Whole, TooShort, Invalid };
PieceCheck check_cut_piece(std::optional<qint64> muxed_packets, const QString& written,
                           double planned_seconds, double too_short_below = kTooShortPieceSeconds);
// True when writing `dst` would write onto the source `src` (compared once
// the target's folders exist, so that links and ".." resolve).
bool writes_onto_source(const QString& src, const QString& dst);

// Each throws UserError with the message the user sees. A cut is written
// under temporary_path_for(dst) and renamed onto `dst` only once ffmpeg exited
// 0, reported no error and wrote at least one packet.
double probe_duration_seconds(const QString& path, const ChildControl& control = {});
void media_to_wav16k_mono(const QString& media_path, const QString& wav_out,
                          const ChildControl& control = {});
// The same conversion streamed as WAV through a pipe: `sink` receives the
// bytes as ffmpeg writes them (both RIFF sizes 0xFFFFFFFF), and no file is
// written. Ended by the cancel flag or after the stall limit without data.
void media_to_wav16k_mono_stream(const QString& media_path,
                                 const std::function<void(QByteArrayView)>& sink,
                                 const ChildControl& control = {});
// A copy starts at the keyframe at or before its start. The frames before
// the start, its lead-in, are either shown (as a copy always did) or kept
// for decoding only and hidden by the container's edit list, so that the
// piece plays from its planned start (see can_hide_lead_in()).
enum class LeadIn { Shown, Hidden };
// The output options of a copy for its lead-in: timestamps made
// non-negative show it; left as they come, the edit list hides it.
QStringList lead_in_args(LeadIn lead_in);
// Whether a cut's error output lists a cover picture (an attached picture)
// among its streams. Its one packet carries the time the source gives it,
// which the seek puts before the sound: a copy that makes timestamps
// non-negative would shift the sound by the seek too, so such a copy is
// made again with `without_timestamp_shift()`.
bool lists_attached_picture(const QString& stderr_text);
// `command` without the lead-in's shift of timestamps (lead_in_args()).
QStringList without_timestamp_shift(QStringList command);

// Whether a copy from `src` ends its picture's input early by the decode
// delay (see video_copy_end()): video in a container without an edit list,
// a source in no container of sound alone (see is_audio_container()) whose
// lead-in is shown. Copies into MP4 or MOV end as end_copied_picture() says.
bool ends_picture_by_decode_delay(const QString& src, LeadIn lead_in);
// A copy whose lead-in the edit list hides (MP4, MOV) reads its picture up
// to its end, so that it holds every frame its last B-frames are predicted
// from, and then shows the picture only up to `end`: the edit list of the
// `written` file is shortened to `end - from` (`from`: its input's "-ss",
// its time 0). False when its boxes could not be changed.
bool end_copied_picture(const QString& written, LeadIn lead_in, double from, double end);
// The "-to" of the picture's input of a video copy from `from` (its input's
// "-ss") to `end`, when it is not `end`: a copy ends where the decode times
// reach its "-to", and with B-frames they run `decode_delay` behind the play
// times, so that a copy up to a keyframe would keep that keyframe and the
// frames decoded after it. Nothing without a delay, or when the earlier end
// would not come after `from`.
std::optional<double> video_copy_end(std::optional<double> decode_delay, double from, double end);
// The maps of a copy whose picture comes from input `video_input` and its
// sound from the next one.
QStringList split_copy_maps(int video_input);

// `seek`: the input's "-ss" when it is not `ss` (see copy_seek_time()).
// With `frame_lead` (the seconds of one frame of a lossy sound in Ogg), the
// piece starts with the packet that holds `ss`: never after it, at most
// one frame before.
CutResult run_ffmpeg_cut(const QString& src, const QString& dst, double ss, double to,
                         const ChildControl& control = {}, LeadIn lead_in = LeadIn::Shown,
                         std::optional<double> seek = std::nullopt,
                         std::optional<double> frame_lead = std::nullopt);
// A video piece cut at exactly `ss` and `to` by decoding and encoding it again
// (H.264 and AAC; VP9 and Opus for WebM, Theora and Vorbis for Ogg): it comes
// within one frame of its planned length, with the audio in sync. Written,
// checked and skipped when too short like a copy; a failure throws UserError
// "重新编码失败: <reason>". `seek`: where the input seeks, before `ss`, when
// the demuxer must be sent further back to meet a keyframe; the decoded
// frames are then cut at `ss`.
CutResult run_ffmpeg_reencode_cut(const QString& src, const QString& dst, double ss, double to,
                                  const ChildControl& control = {},
                                  std::optional<double> seek = std::nullopt);

}  // namespace mediasplit
