// The frames, command times and LAME header of MP3 pieces that ffmpeg copies.
#include "media/mp3_copy.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFile>
#include <QFileInfo>

#include "media/media_ops.h"
#include "mp3/mp3_edges.h"
#include "mp3/mp3_frames.h"

namespace mediasplit {

namespace {

// A frame is at most 2,881 bytes; what follows an ID3v2 tag that is read.
constexpr qint64 kFrameBytes = 4096;
// A tag that claims more than 64 MiB makes read_head() give up before it reads that many bytes
// into memory.
constexpr qint64 kLargestTag = 64 * 1024 * 1024;

// The result borrows the array's memory, so it must not be used after the array is changed or
// destroyed.
Mp3Bytes bytes_of(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
          static_cast<std::size_t>(bytes.size())};
}

// The caller must make sure that `count` bytes exist from `at`; more than four would push the
// first ones out of the 32 bits.
std::uint32_t big_endian(const QByteArray& bytes, qsizetype at, int count) {
  std::uint32_t value = 0;
  for (int index = 0; index < count; ++index) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + index]);
  }
  return value;
}

std::optional<Mp3InfoFrame> first_frame(const QByteArray& head) {
  return mp3_first_frame(bytes_of(head));
}

// The start of a file up to past its first frame.
std::optional<QByteArray> read_head(QFile& file) {
  // The ten bytes of an ID3v2 header are enough to learn the tag's length. Without a tag they
  // already belong to the sound, so they stay in `head`.
  QByteArray head = file.read(10);
  const qint64 tag = mp3_id3_length(bytes_of(head));
  if (tag > kLargestTag) {
    return std::nullopt;
  }
  // Less the bytes already read: a tag of 1,000 bytes gives 5,086 more, 5,096 in all. A shorter
  // file simply gives a shorter head.
  head += file.read(tag + kFrameBytes - head.size());
  return head;
}

}  // namespace

std::optional<Mp3Grid> mp3_grid_of(const QByteArray& head) {
  const std::optional<Mp3InfoFrame> info = first_frame(head);
  if (!info) {
    return std::nullopt;
  }
  // A cover picture is a stream of its own, which pieces of sound alone
  // leave out.
  const QByteArray tag = head.left(info->frame);
  // Version 2 of ID3v2 names its frames with three letters, later versions with four.
  if (tag.contains("APIC") || (tag.size() > 3 && tag[3] == 2 && tag.contains("PIC"))) {
    return std::nullopt;
  }
  Mp3Grid grid;
  grid.rate = info->rate;
  grid.frame_samples = info->frame_samples;
  grid.frames = info->frames;
  std::int64_t end_padding = 0;
  if (info->lame_read) {
    // Three bytes hold two 12-bit numbers, the delay above the padding: 0x2403E8 is a delay of
    // 0x240 = 576 and a padding of 0x3E8 = 1000 samples. The decoder's own delay comes on top of
    // the first and is taken off the second.
    const std::uint32_t edges = big_endian(head, info->lame_at + kLameEdgesAt, 3);
    grid.lead = (edges >> 12) + kMp3DecoderDelay;
    end_padding = static_cast<std::int64_t>(edges & 0xfff) - kMp3DecoderDelay;
  }
  if (grid.frames) {
    // 100 frames of 1152 samples with 471 left to drop end at 115200 - 471 = 114729. A padding
    // smaller than the decoder's delay counts as zero, so the end never lies past the last frame.
    grid.sound_end = *grid.frames * grid.frame_samples - std::max<std::int64_t>(0, end_padding);
  }
  return grid;
}

std::optional<Mp3Grid> read_mp3_grid(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  const std::optional<QByteArray> head = read_head(file);
  return head ? mp3_grid_of(*head) : std::nullopt;
}

// Turns play times into sample positions counted from the first frame, hence the added lead: at
// 44100 Hz, 10 s is sample 441000 + lead. An end before the start is raised to the start, and a
// known frame count caps it at the sound's end.
Mp3Copy plan_mp3_copy(const Mp3Grid& grid, double start, double end) {
  const std::int64_t first = static_cast<std::int64_t>(std::llround(start * grid.rate)) + grid.lead;
  std::int64_t last = std::max<std::int64_t>(first, std::llround(end * grid.rate) + grid.lead);
  if (grid.frames) {
    last = std::min(last, grid.sound_end);
  }
  const Mp3Frames frames = mp3_frames_for(first, last, grid.frame_samples, grid.frames);
  return {frames.first_frame, frames.last_frame, static_cast<int>(frames.delay),
          static_cast<int>(frames.padding), frames.priming_frames};
}

// Half a frame away from both edges, so that rounding the time cannot select a neighbouring frame.
// Frame 10 of 1152 samples at 44100 Hz without lead gives 10.5 * 1152 / 44100 = 0.274286 s.
double mp3_frame_middle(const Mp3Grid& grid, std::int64_t frame) {
  return (static_cast<double>(frame) + 0.5) * grid.frame_samples / grid.rate -
         static_cast<double>(grid.lead) / grid.rate;
}

// Three muxed packets with one priming frame count as two. A piece that has packets keeps at least
// one, while zero or a negative count passes unchanged.
qint64 own_mp3_packets(qint64 muxed, std::int64_t priming) {
  return muxed > 0 ? std::max<qint64>(1, muxed - priming) : muxed;
}

// Fixed notation, since the default format would write a very small time with an exponent.
QString mp3_time_arg(double seconds) { return QString::number(seconds, 'f', 6); }

QStringList mp3_copy_input(const Mp3Grid& grid, std::int64_t first, std::int64_t last,
                           const QString& src) {
  QStringList input;
  if (first > 0) {
    input << QStringLiteral("-ss") << mp3_time_arg(mp3_frame_middle(grid, first));
  }
  // Both times stand before "-i" and so count in the source's time. The middle of the last frame
  // lies after that frame's start and before the next one's, so the copy ends with it.
  input << QStringLiteral("-to") << mp3_time_arg(mp3_frame_middle(grid, last))
        << QStringLiteral("-i") << safe_path_arg(src);
  return input;
}

// All checks come before the first write, so a false result leaves `piece` as it was. The length
// never changes, which lets trim_mp3_piece() write the head back in place.
bool set_mp3_trim(QByteArray& piece, const Mp3Grid& grid, const Mp3Copy& copy) {
  const std::optional<Mp3InfoFrame> info = first_frame(piece);
  if (!info || !info->frames || info->lame_at < 0 || info->frame_samples != grid.frame_samples) {
    return false;
  }
  const std::int64_t planned = copy.last_frame - copy.first_frame + 1;
  int padding = copy.padding;
  if (*info->frames != planned) {
    // Fewer frames than planned only where the source's sound ends, when
    // its header does not tell where: then the piece plays all of them.
    if (grid.frames || *info->frames > planned || *info->frames <= 0) {
      return false;
    }
    // mp3_grid_of() takes this same delay off again, which leaves nothing to drop at the end.
    padding = static_cast<int>(kMp3DecoderDelay);
  }
  const qsizetype lame = info->lame_at;
  if (!info->lame_read) {
    // The encoder string that ffmpeg's demuxer reads the delay after.
    piece.replace(lame, 9, QByteArray("Lavf\0\0\0\0\0", 9));
  }
  // Both values must fit in 12 bits, as a larger padding would run into the delay. 576 and 1000
  // give the bytes 0x24, 0x03, 0xE8.
  const std::uint32_t edges =
      (static_cast<std::uint32_t>(copy.delay) << 12) | static_cast<std::uint32_t>(padding);
  piece[lame + kLameEdgesAt] = static_cast<char>(edges >> 16);
  piece[lame + kLameEdgesAt + 1] = static_cast<char>(edges >> 8);
  piece[lame + kLameEdgesAt + 2] = static_cast<char>(edges);
  // The checksum covers the frame from its start up to the checksum field, so it must be computed
  // after everything before that field is written.
  const auto tagged = static_cast<std::size_t>(lame + kLameTagCrcAt - info->frame);
  const std::uint16_t crc =
      mp3_lame_crc(bytes_of(piece).subspan(static_cast<std::size_t>(info->frame), tagged));
  piece[lame + kLameTagCrcAt] = static_cast<char>(crc >> 8);
  piece[lame + kLameTagCrcAt + 1] = static_cast<char>(crc);
  return true;
}

namespace {

void put_big_endian(QByteArray& bytes, qsizetype at, std::uint32_t value) {
  for (int index = 3; index >= 0; --index) {
    bytes[at + index] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
}

}  // namespace

// Joins the segments in list order behind one info frame, taken from the first of them. The sound
// is gathered in memory, and `target` is opened only after every check has passed.
bool join_mp3_segments(const QStringList& segments, const QString& target, const Mp3Grid& grid,
                       const Mp3Copy& copy) {
  QByteArray head;
  QByteArray audio;
  std::vector<qsizetype> starts;  // of each frame in `audio`
  for (const QString& segment : segments) {
    QFile file(segment);
    if (!file.open(QIODevice::ReadOnly)) {
      return false;
    }
    const QByteArray bytes = file.readAll();
    const std::optional<Mp3InfoFrame> info = first_frame(bytes);
    if (!info || !info->info) {
      return false;
    }
    if (head.isEmpty()) {
      head = bytes.left(info->frame + info->size);
    }
    // Each segment's own info frame is skipped, or it would be counted and played as sound.
    qsizetype at = info->frame + info->size;
    // Stops at the first bytes that are no frame header, such as a tag at the end. A cut-off last
    // frame is dropped too, and the count below then shows whether frames are missing.
    while (const std::optional<Mp3FrameHeader> frame = mp3_frame_header_at(bytes_of(bytes), at)) {
      if (at + frame->size > bytes.size()) {
        break;
      }
      starts.push_back(audio.size());
      audio += bytes.mid(at, frame->size);
      at += frame->size;
    }
  }
  std::optional<Mp3InfoFrame> info = first_frame(head);
  const auto frames = static_cast<std::int64_t>(starts.size());
  if (!info || info->frames_at < 0 || frames != copy.last_frame - copy.first_frame + 1) {
    return false;
  }
  put_big_endian(head, info->frames_at, static_cast<std::uint32_t>(frames));
  // Counts from the info frame on, without a tag that precedes it in `head`.
  const qsizetype total = info->size + audio.size();
  if (info->bytes_at >= 0) {
    put_big_endian(head, info->bytes_at, static_cast<std::uint32_t>(total));
  }
  if (info->toc_at >= 0) {
    // Where each hundredth of the frames starts, in 256ths of the bytes.
    for (std::int64_t hundredth = 0; hundredth < 100; ++hundredth) {
      // With 40 frames, entries 50 and 51 both point to frame 20. A start halfway through the
      // bytes is stored as 128; 255 is the most a byte holds.
      const qsizetype start =
          info->size + starts[static_cast<std::size_t>(hundredth * frames / 100)];
      head[static_cast<qsizetype>(info->toc_at + hundredth)] =
          static_cast<char>(std::min<qsizetype>(255, start * 256 / total));
    }
  }
  if (info->lame_at >= 0) {
    put_big_endian(head, info->lame_at + 28, static_cast<std::uint32_t>(total));
    // The music checksum of the joined frames, not of the first segment's.
    const std::uint16_t music = mp3_lame_crc(bytes_of(audio));
    head[static_cast<qsizetype>(info->lame_at + kLameMusicCrcAt)] = static_cast<char>(music >> 8);
    head[static_cast<qsizetype>(info->lame_at + kLameMusicCrcAt + 1)] = static_cast<char>(music);
  }
  // Must come last: it compares the frame count written above with the plan, and its checksum
  // covers the fields just filled in.
  if (!set_mp3_trim(head, grid, copy)) {
    return false;
  }
  QFile out(target);
  return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(head) == head.size() &&
         out.write(audio) == audio.size() && out.flush();
}

bool trim_mp3_piece(const QString& path, const Mp3Grid& grid, const Mp3Copy& copy) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
    return false;
  }
  std::optional<QByteArray> head = read_head(file);
  if (!head || !set_mp3_trim(*head, grid, copy)) {
    return false;
  }
  // Reading left the position behind the head. Only the head is overwritten; the frames after it
  // stay untouched.
  return file.seek(0) && file.write(*head) == head->size() && file.flush();
}

std::optional<std::int64_t> read_unfed_mp3_samples(const QString& path) {
  // The frames that play first: a frame borrows from at most 511 bytes back.
  constexpr qint64 kPlayedFirst = 64 * 1024;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  std::optional<QByteArray> head = read_head(file);
  if (!head) {
    return std::nullopt;
  }
  *head += file.read(kPlayedFirst);
  return mp3_unfed_samples(bytes_of(*head));
}

// An empty list means that no bitrate could be read, and the caller then has no setting from the
// source.
QStringList mp3_encoder_options(const QString& path) {
  QFile file(path);
  std::optional<QByteArray> head;
  if (file.open(QIODevice::ReadOnly)) {
    head = read_head(file);
  }
  const std::optional<Mp3Bitrate> bitrate = head ? mp3_bitrate(bytes_of(*head)) : std::nullopt;
  if (!bitrate) {
    return {};
  }
  if (!bitrate->variable) {
    return {QStringLiteral("-b:a"), QStringLiteral("%1k").arg(bitrate->kbits)};
  }
  // LAME's average bitrates of its VBR qualities 0 (best) to 9.
  constexpr std::array<int, 10> kAverageKbits{245, 225, 190, 175, 165, 130, 115, 100, 85, 65};
  int quality = 0;
  for (int level = 1; level < static_cast<int>(kAverageKbits.size()); ++level) {
    // 180 kbit/s is 5 from 175 and 10 from 190, so it gets quality 3. On a tie, as with 170, the
    // strict comparison keeps the better quality.
    if (std::abs(kAverageKbits[level] - bitrate->kbits) <
        std::abs(kAverageKbits[quality] - bitrate->kbits)) {
      quality = level;
    }
  }
  return {QStringLiteral("-q:a"), QString::number(quality)};
}

// The target is judged by its extension in any letter case, the source by its content.
std::optional<Mp3Grid> trimmable_mp3_copy(const QString& source, const QString& target) {
  if (QFileInfo(target).suffix().compare(QLatin1String("mp3"), Qt::CaseInsensitive) != 0) {
    return std::nullopt;
  }
  return read_mp3_grid(source);
}

}  // namespace mediasplit
