// A video's keyframe times, read from ffprobe's packet listing with little memory.
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "media/child_control.h"

namespace mediasplit {

// Reads ffprobe's compact packet listing ("pts_time,flags" per line, as
// "-of csv=p=0" writes it) block by block and keeps the times of the
// keyframes. Lines without a readable time or without the K flag are passed
// over; only the line in progress is held, so a long listing costs memory
// for its keyframes alone.
class KeyframeListReader {
 public:
  // A line longer than this is no packet line: it is passed over.
  static constexpr qsizetype kMaxLineBytes = 4096;

  void feed(QByteArrayView bytes);
  // The keyframe times read so far (a last line without its line break
  // included), sorted and without repeats.
  std::vector<double> finish();

 private:
  void read_line(QByteArrayView line);

  QByteArray pending_line_;
  bool pending_too_long_ = false;
  std::vector<double> times_;
};

// The keyframe times of a whole listing at once.
std::vector<double> parse_keyframe_times(QByteArrayView listing);

// A source's keyframe times, or nothing for a source without video.
using KeyframeListing = std::optional<std::vector<double>>;

// A time as ffprobe prints it ("12.345678"); nothing for "N/A" and the like.
std::optional<double> read_listed_seconds(QByteArrayView text);

// Keyframe times of the container's clock, as listed, counted from its start
// time (a start listed as "N/A" counts as 0) as "-ss" counts: sorted, no
// repeats.
std::vector<double> keyframes_from_start(std::vector<double> times, double start);

// The keyframe times of the first video stream of `path` that is not an
// attached picture (cover art), in seconds from the start that "-ss" counts
// from, sorted. Nothing for a source without such a stream: its packets are
// then not listed at all. Read by mediasplit-probe when there is one; when
// there is none or it fails on the file, by ffprobe. Throws UserError when
// ffprobe fails, is stopped through `control.cancel` or stalls.
std::optional<std::vector<double>> list_keyframe_times(const QString& path,
                                                       const ChildControl& control = {});

// Whether an MP4's "moov" box (its bytes, header included) shows video
// frames stored out of the order they play in (B-frames): a track with a
// composition offset table ("ctts") of any entry. Nothing when the bytes do
// not tell: no "moov", or fragments ("mvex"), whose frames the box does not list.
std::optional<bool> moov_reorders_frames(QByteArrayView moov);

// How far an MP4's decode times run behind its play times, in seconds: the
// composition offset of the first frame of the first track that has one
// (B-frames), as the "moov" box (its bytes, header included) gives it.
// Nothing for frames stored in play order, or bytes that do not tell. A
// copy's "-to" counts decode times, so that a copy up to a keyframe ends
// there only with its video's "-to" this much earlier.
std::optional<double> moov_decode_delay(QByteArrayView moov);
// The same for the file at `path` (nothing when it is no readable MP4).
std::optional<double> mp4_decode_delay(const QString& path);

// Whether an MP4's "moov" box (its bytes, header included) holds a cover
// picture: the "covr" item of its metadata (udta, meta, ilst).
bool moov_holds_cover(QByteArrayView moov);
// The same for the file at `path` (false when it is no readable MP4).
bool mp4_holds_cover(const QString& path);

// How far the decode times of a video stream run behind its play times, from
// ffprobe's "has_b_frames,avg_frame_rate" line ("2,25/1": 0.08 s); nothing
// for a stream without B-frames or a line that does not tell.
std::optional<double> decode_delay_from_stream(QByteArrayView line);
// The decode delay of the first video stream of `path`: an MP4's from its
// "moov" box, any other container's as ffprobe reads it (in Matroska, which
// stores no decode times, ffmpeg counts them this far behind). Nothing
// without B-frames, or when ffprobe fails on the file.
std::optional<double> video_decode_delay(const QString& path, const ChildControl& control = {});

// Where the pictures of a video stream lie: its first picture, counted from
// the start of the file's earliest stream (as "-ss" counts), and one frame.
struct PictureGrid {
  double first = 0.0;
  double frame = 0.0;
};
// The grid of ffprobe's JSON answer for "stream=start_time,r_frame_rate:
// format=start_time" of the first video stream; nothing when it doesn't tell.
std::optional<PictureGrid> picture_grid_from_json(QByteArrayView json);
// The same for the file at `path`, read by ffprobe (nothing on failure).
std::optional<PictureGrid> picture_grid(const QString& path, const ChildControl& control = {});
// The first picture at or after `seconds` on `grid` (the file's first picture
// before it), when the pictures start after the sound (Matroska, MPEG-TS and
// WebM put them after the sound's priming) and it comes later than `seconds`.
std::optional<double> first_picture_from(double seconds, const PictureGrid& grid);

// The "-to" of the picture's input of a copy of a stream with B-frames that
// ends at `end`: just after the decode time of the last frame that plays
// before it, so that every such frame is kept and, of the frames that play
// after it, only those decoded before it (the ones it may be predicted from).
// `shows_after_end`: one of those plays after the end (not on it), which a
// container without an edit list shows, so that the copy ends late.
// From ffprobe's JSON answer for "packet=pts_time,dts_time:format=start_time"
// around `end`; nothing unless packets on both sides of `end` were read.
struct PictureInputEnd {
  double to = 0.0;
  bool shows_after_end = false;
};
std::optional<PictureInputEnd> picture_input_end_from_json(QByteArrayView json, double end);
// The same for the first video stream of `path`, read by ffprobe around `end`.
std::optional<PictureInputEnd> picture_input_end(const QString& path, double end,
                                                 const ChildControl& control = {});

// Whether the video of `path` may be stored out of play order: false only
// for an MP4 whose "moov" box says its frames are in order. Reads only the
// file's top-level box headers and its "moov" box.
bool may_reorder_frames(const QString& path);

}  // namespace mediasplit
