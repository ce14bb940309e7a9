// Finds a cover picture in a source's tag or metadata before its first copy, and runs copies around
// it.
#include "media/cover_picture.h"

#include <QFile>
#include <QFileInfo>

#include "media/keyframes.h"
#include "media/media_ops.h"

namespace mediasplit {

namespace {

// An ID3v2 tag larger than this is not read (its cover, if any, is then
// told by the cut's log).
constexpr qint64 kLargestTag = 32 * 1024 * 1024;

quint32 byte_at(QByteArrayView bytes, qsizetype at) {
  return static_cast<unsigned char>(bytes[at]);
}

// Four bytes of seven bits each, as ID3v2 writes its sizes.
qint64 syncsafe(QByteArrayView bytes) {
  return (byte_at(bytes, 0) << 21) | (byte_at(bytes, 1) << 14) | (byte_at(bytes, 2) << 7) |
         byte_at(bytes, 3);
}

qint64 big_endian(QByteArrayView bytes) {
  qint64 value = 0;
  for (qsizetype at = 0; at < bytes.size(); ++at) {
    value = (value << 8) | byte_at(bytes, at);
  }
  return value;
}

}  // namespace

bool id3_tag_holds_picture(QByteArrayView head) {
  if (head.size() < 10 || !head.startsWith("ID3")) {
    return false;
  }
  const int version = static_cast<int>(byte_at(head, 3));
  const bool extended = (byte_at(head, 5) & 0x40) != 0;
  const qsizetype end = std::min<qsizetype>(head.size(), 10 + syncsafe(head.sliced(6, 4)));
  // Version 2.2 names a frame with 3 letters and 3 bytes of size; later
  // versions with 4 and 4 (seven bits each from 2.4 on), then 2 of flags.
  const qsizetype id_bytes = version == 2 ? 3 : 4;
  const qsizetype header_bytes = version == 2 ? 6 : 10;
  qsizetype at = 10;
  if (extended && version >= 3 && end >= 14) {
    const qint64 size =
        version == 3 ? big_endian(head.sliced(10, 4)) + 4 : syncsafe(head.sliced(10, 4));
    at += size;
  }
  while (at + header_bytes <= end && head[at] != '\0') {
    const QByteArrayView id = head.sliced(at, id_bytes);
    if (id == QByteArrayView(version == 2 ? "PIC" : "APIC")) {
      return true;
    }
    const QByteArrayView size_bytes = head.sliced(at + id_bytes, id_bytes);
    at += header_bytes + (version >= 4 ? syncsafe(size_bytes) : big_endian(size_bytes));
  }
  return false;
}

bool header_shows_cover(const QString& path) {
  // A pipe's bytes are the cut's own: nothing is read ahead of it.
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
    return false;
  }
  const QByteArray start = file.read(10);
  if (start.startsWith("ID3") && start.size() == 10) {
    const qint64 tag = syncsafe(QByteArrayView(start).sliced(6, 4));
    return tag <= kLargestTag && id3_tag_holds_picture(start + file.read(tag));
  }
  return mp4_holds_cover(path);
}

ChildResult run_copy_for_cover(const QStringList& command, bool cover_expected,
                               const std::function<ChildResult(const QStringList&)>& run) {
  const QStringList unshifted = without_timestamp_shift(command);
  if (cover_expected && unshifted != command) {
    const ChildResult result = run(unshifted);
    // A picture the header showed but ffmpeg does not take for one: the copy
    // as any other source's.
    return lists_attached_picture(result.stderr_text) ? result : run(command);
  }
  const ChildResult result = run(command);
  return lists_attached_picture(result.stderr_text) && unshifted != command ? run(unshifted)
                                                                            : result;
}

}  // namespace mediasplit
