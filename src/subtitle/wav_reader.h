// Reads PCM WAV sample frames a block at a time, so long media never sit in memory.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace mediasplit {

// What the header of a PCM WAV file says about its sample data.
struct WavHeader {
  qint64 rate = 0;       // sample frames per second, as written (may be 0)
  int sample_width = 0;  // bytes per sample: bits per sample rounded up
  int channels = 0;
  qint64 frame_count = 0;  // whole sample frames in the data chunk
};

// Reads an uncompressed PCM RIFF/WAVE file: the header on construction, then
// the sample frames in file order, a block at a time, so that a long medium is
// never held in memory. The file stays open for the reader's lifetime.
//
// A data chunk whose size runs past the end of the file (a truncated file, or
// 0xFFFFFFFF as FFmpeg writes when it cannot seek back) is read to the end of
// the file. Throws UserError for files that are missing, not WAV, not PCM or
// whose header is damaged.
class WavReader {
 public:
  explicit WavReader(const QString& path);

  const WavHeader& header() const { return header_; }
  // Bytes of one sample frame (all channels).
  int frame_bytes() const { return header_.channels * header_.sample_width; }

  // Replaces `buffer` with the next `frames` sample frames, fewer at the end
  // of the data. Returns the number of bytes delivered; 0 once the data ends.
  qint64 read_frames(qint64 frames, QByteArray& buffer);

 private:
  void read_header();
  void read_format_chunk(quint32 size);

  QFile file_;
  WavHeader header_;
  qint64 remaining_bytes_ = 0;
};

// The same WAV format, read as it arrives from a pipe (ffmpeg writing to
// "pipe:1", both sizes 0xFFFFFFFF): the header is taken once it is complete,
// then every byte of the data chunk is handed on. frame_count stays 0; the
// caller counts the sample frames it receives.
class WavStreamParser {
 public:
  // Appends the sample bytes among `bytes` to `samples`. Throws UserError for
  // a stream that is not PCM WAV or whose header is damaged.
  void feed(QByteArrayView bytes, QByteArray& samples);
  // At the end of the stream: throws when its header never completed.
  void finish() const;

  bool has_header() const { return in_data_; }
  const WavHeader& header() const { return header_; }

 private:
  void take_samples(QByteArrayView bytes, QByteArray& samples);

  QByteArray head_;
  qint64 chunk_pos_ = 12;
  bool have_format_ = false;
  bool in_data_ = false;
  qint64 data_left_ = -1;  // -1: until the stream ends
  WavHeader header_;
};

}  // namespace mediasplit
