#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace mediasplit {

// What the header of a PCM WAV file says about its sample data.
struct WavHeader {
  qint64 rate = 0;          // sample frames per second, as written (may be 0)
  int sample_width = 0;     // bytes per sample: bits per sample rounded up
  int channels = 0;
  qint64 frame_count = 0;   // whole sample frames in the data chunk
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

}  // namespace mediasplit
