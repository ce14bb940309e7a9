// MP3 pieces copied by ffmpeg that play exactly their planned samples: the frames to take, the
// times that make ffmpeg take them, and the LAME header that trims them.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mediasplit {

// The frame grid of an MP3 stream as ffmpeg's demuxer times it: frame k
// starts on sample k * frame_samples, and the sound plays from sample
// `lead` on (the source's LAME header's delay plus the decoder's own 529
// samples; 0 without a header).
struct Mp3Grid {
  int rate = 0;
  int frame_samples = 0;
  std::int64_t lead = 0;
  std::optional<std::int64_t> frames;  // the frames the header counts
  std::int64_t sound_end = 0;          // with `frames`: the sample after the last one played
};

// The grid of a file's stream, from its first frame (after an ID3v2 tag);
// nothing for what is not MPEG layer III or carries a cover picture (a
// stream a copy of sound alone does not keep).
std::optional<Mp3Grid> mp3_grid_of(const QByteArray& head);
std::optional<Mp3Grid> read_mp3_grid(const QString& path);

// The frames a copied piece planned as [start, end) seconds takes, and
// the LAME header's delay and padding that make it play those samples.
struct Mp3Copy {
  std::int64_t first_frame = 0;
  std::int64_t last_frame = 0;  // included
  int delay = 0;
  int padding = 0;
  std::int64_t priming_frames = 0;  // taken only to prime the decoder
};
Mp3Copy plan_mp3_copy(const Mp3Grid& grid, double start, double end);

// The time, as "-ss" and "-to" count it, of the middle of frame `frame`:
// an input "-ss" there lands on that frame; an output "-ss" there keeps the
// frames after it; a "-to" there keeps it and none after.
double mp3_frame_middle(const Mp3Grid& grid, std::int64_t frame);

// The input options that read the frames from `first` to `last` of `src`
// (its "-ss", where the first frame is not the stream's, "-to" and "-i").
// The packets of a piece's `muxed` ones that count as its own: without the
// `priming` frames, and one at least where any was written (so that a
// piece past the sound's end is told by what decodes, not as invalid).
qint64 own_mp3_packets(qint64 muxed, std::int64_t priming);

QStringList mp3_copy_input(const Mp3Grid& grid, std::int64_t first, std::int64_t last,
                           const QString& src);

// A time with the digits that keep a frame's middle apart from its edges.
QString mp3_time_arg(double seconds);

// Writes `copy`'s delay and padding into the LAME header that ffmpeg's
// muxer put in a piece of that copy (`piece` its bytes from the start up
// to past its first frame), and the header's checksum; false, the bytes
// unchanged, when the header is not there or counts other frames than
// the copy takes (the end of a source may give fewer: then the header
// ends the piece where the source's sound ends).
bool set_mp3_trim(QByteArray& piece, const Mp3Grid& grid, const Mp3Copy& copy);
// The same on a written file; false when it was left as it is.
bool trim_mp3_piece(const QString& path, const Mp3Grid& grid, const Mp3Copy& copy);

// Joins the frames of `segments` (files of one pass of the segment muxer,
// in order, each headed by the muxer's Info frame) into `target`, headed by
// the first one's tag and Info frame, counted anew and trimmed as `copy`
// plans; false when they are not the frames the copy takes (what was
// written is then the caller's to remove).
bool join_mp3_segments(const QStringList& segments, const QString& target, const Mp3Grid& grid,
                       const Mp3Copy& copy);

// How many samples at the head of the MP3 file at `path` come from frames
// that lack the bytes of the bit reservoir they borrow (see
// mp3_unfed_samples()): 0 when it plays whole; nothing for what is not an
// MP3 file with a LAME header, or can't be read.
std::optional<std::int64_t> read_unfed_mp3_samples(const QString& path);

// The options of libmp3lame that encode like the MP3 file at `path`: its
// constant bitrate ("-b:a 64k"), or the VBR quality nearest its average
// bitrate ("-q:a 6"); none when its head does not tell.
QStringList mp3_encoder_options(const QString& path);

// Whether a copy from `source` into `target` is one of MP3 into MP3 that
// the LAME header can trim: the source's grid, else nothing.
std::optional<Mp3Grid> trimmable_mp3_copy(const QString& source, const QString& target);

}  // namespace mediasplit
