// Lists a video's keyframe times with ffprobe, reading its packet listing as it streams.
#include "media/keyframes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <system_error>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "media/child_process.h"
#include "media/decode_delays.h"
#include "media/media_ops.h"
#include "media/media_ops_p.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"

namespace mediasplit {

std::optional<double> read_listed_seconds(QByteArrayView text) {
  const QByteArrayView trimmed = text.trimmed();
  double value = 0.0;
  const char* end = trimmed.data() + trimmed.size();
  const auto [ptr, ec] = std::from_chars(trimmed.data(), end, value);
  if (trimmed.isEmpty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

namespace {

QString ffprobe_path() {
  const std::optional<QString> ffprobe = get_ff_paths().ffprobe;
  if (!ffprobe) {
    throw UserError(QCoreApplication::translate("Media", "找不到 ffprobe"));
  }
  return *ffprobe;
}

void throw_if_failed(const QString& ffprobe, const ChildResult& result) {
  if (result.crash_signal != 0) {
    throw UserError(QCoreApplication::translate("Media", "无法读取关键帧: ") +
                    crash_reason(ffprobe, result.crash_signal));
  }
  if (result.exit_code != 0) {
    const QString reason = result.stderr_text.trimmed();
    throw UserError(QCoreApplication::translate("Media", "无法读取关键帧: ") +
                    _short_err(reason.isEmpty()
                                   ? QCoreApplication::translate("Media", "ffprobe 返回非零")
                                   : reason));
  }
}

// The start that "-ss" counts from, when the source has a video stream that
// is no cover art: one look at the headers, no packet read.
std::optional<double> video_start_time(const QString& ffprobe, const QString& path,
                                       const ChildControl& control) {
  const ChildResult result = _run_checked(
      {ffprobe, QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
       QStringLiteral("V"), QStringLiteral("-show_entries"),
       QStringLiteral("stream=index:format=start_time"), QStringLiteral("-of"),
       QStringLiteral("json"), safe_path_arg(path)},
      control);
  throw_if_failed(ffprobe, result);
  // Nothing at all on standard output: nothing to list, as for the duration.
  if (result.stdout_text.trimmed().isEmpty()) {
    return std::nullopt;
  }
  QJsonParseError error{};
  const QJsonObject top = QJsonDocument::fromJson(result.stdout_text.toUtf8(), &error).object();
  if (error.error != QJsonParseError::NoError) {
    throw UserError(QCoreApplication::translate("Media", "无法读取关键帧: ") + error.errorString());
  }
  if (top.value(QStringLiteral("streams")).toArray().isEmpty()) {
    return std::nullopt;
  }
  const QString start =
      top.value(QStringLiteral("format")).toObject().value(QStringLiteral("start_time")).toString();
  return read_listed_seconds(start.toUtf8()).value_or(0.0);
}

}  // namespace

void KeyframeListReader::feed(QByteArrayView bytes) {
  while (!bytes.isEmpty()) {
    const qsizetype newline = bytes.indexOf('\n');
    const QByteArrayView part = newline < 0 ? bytes : bytes.first(newline);
    if (!pending_too_long_) {
      if (pending_line_.size() + part.size() > kMaxLineBytes) {
        pending_too_long_ = true;
        pending_line_.clear();
      } else {
        pending_line_.append(part);
      }
    }
    if (newline < 0) {
      return;
    }
    if (!pending_too_long_) {
      read_line(pending_line_);
    }
    pending_line_.clear();
    pending_too_long_ = false;
    bytes = bytes.sliced(newline + 1);
  }
}

void KeyframeListReader::read_line(QByteArrayView line) {
  // "1.423222,K_" or, with side data, "1.423222,K_,"; "N/A" for no time.
  // With the decode time too, "pts,dts,flags": a container without
  // presentation times (AVI) has its keyframes at their decode times.
  QList<QByteArrayView> fields;
  for (qsizetype from = 0;;) {
    const qsizetype comma = line.indexOf(',', from);
    fields << line.sliced(from, (comma < 0 ? line.size() : comma) - from);
    if (comma < 0) {
      break;
    }
    from = comma + 1;
  }
  if (fields.size() < 2) {
    return;
  }
  const bool with_decode_time =
      fields.size() >= 3 && (read_listed_seconds(fields[1]) || fields[1].trimmed() == "N/A");
  const QByteArrayView flags = fields[with_decode_time ? 2 : 1];
  if (!flags.trimmed().startsWith('K')) {
    return;
  }
  std::optional<double> time = read_listed_seconds(fields[0]);
  if (!time && with_decode_time && fields[0].trimmed() == "N/A") {
    time = read_listed_seconds(fields[1]);
  }
  if (time) {
    times_.push_back(*time);
  }
}

std::vector<double> KeyframeListReader::finish() {
  if (!pending_too_long_) {
    read_line(pending_line_);
  }
  pending_line_.clear();
  pending_too_long_ = false;
  std::vector<double> times = std::move(times_);
  times_.clear();
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

std::vector<double> keyframes_from_start(std::vector<double> times, double start) {
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  for (double& time : times) {
    time -= start;
  }
  return times;
}

std::vector<double> parse_keyframe_times(QByteArrayView listing) {
  KeyframeListReader reader;
  reader.feed(listing);
  return reader.finish();
}

namespace {

// The listing of "mediasplit-probe --keyframes": a JSON line first (whether
// there is video, and the start time), then keyframe lines as ffprobe
// writes them.
class HelperListing {
 public:
  void feed(QByteArrayView bytes) {
    if (!header_done_) {
      const qsizetype newline = bytes.indexOf('\n');
      header_.append(newline < 0 ? bytes : bytes.first(newline));
      if (newline < 0) {
        return;
      }
      header_done_ = true;
      bytes = bytes.sliced(newline + 1);
    }
    keyframes_.feed(bytes);
  }

  // Nothing when the helper gave no usable answer (ffprobe is then asked);
  // an empty inner optional for a source without video.
  std::optional<KeyframeListing> finish() {
    const QJsonObject header = QJsonDocument::fromJson(header_).object();
    const QJsonValue video = header.value(QStringLiteral("video"));
    if (!header_done_ || !video.isBool()) {
      return std::nullopt;
    }
    if (!video.toBool()) {
      return KeyframeListing();
    }
    const QString start = header.value(QStringLiteral("start_time")).toString();
    return KeyframeListing(keyframes_from_start(keyframes_.finish(),
                                                read_listed_seconds(start.toUtf8()).value_or(0.0)));
  }

 private:
  QByteArray header_;
  bool header_done_ = false;
  KeyframeListReader keyframes_;
};

// The listing from mediasplit-probe, which reads the packets in one child
// without printing each; nothing when ffprobe must be asked (no helper, or
// one that failed on this file), so that whatever the user reads about a
// file comes from ffprobe. Throws UserError when a stop ends it.
std::optional<KeyframeListing> list_through_helper(const QString& path,
                                                   const ChildControl& control) {
  const std::optional<QString> helper = find_probe_helper();
  if (!helper) {
    return std::nullopt;
  }
  HelperListing listing;
  const ChildOptions options =
      streamed_to([&listing](QByteArrayView bytes) { listing.feed(bytes); });
  ChildResult result;
  try {
    result = _run_checked({*helper, QStringLiteral("--keyframes"), safe_path_arg(path)}, control,
                          options);
  } catch (const UserError&) {
    if (control.cancel != nullptr && control.cancel->load()) {
      throw;
    }
    return std::nullopt;  // stalled: ffprobe judges the file
  }
  if (result.crash_signal != 0 || result.exit_code != 0) {
    return std::nullopt;
  }
  return listing.finish();
}

std::optional<std::vector<double>> list_through_ffprobe(const QString& path,
                                                        const ChildControl& control) {
  const QString ffprobe = ffprobe_path();
  const std::optional<double> start = video_start_time(ffprobe, path, control);
  if (!start) {
    return std::nullopt;
  }
  // Packets only: no frame is decoded, and the listing streams as the file
  // is read, so a long source is judged by whether it still moves.
  KeyframeListReader reader;
  const ChildOptions options = streamed_to([&reader](QByteArrayView bytes) { reader.feed(bytes); });
  const ChildResult result = _run_checked(
      {ffprobe, QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
       QStringLiteral("V:0"), QStringLiteral("-show_entries"),
       QStringLiteral("packet=pts_time,dts_time,flags"), QStringLiteral("-of"),
       QStringLiteral("csv=p=0"), safe_path_arg(path)},
      control, options);
  throw_if_failed(ffprobe, result);
  return keyframes_from_start(reader.finish(), *start);
}

}  // namespace

namespace {

// One MP4 box: its type and its contents.
struct Mp4Box {
  QByteArrayView type;
  QByteArrayView body;
};

quint64 big_endian(QByteArrayView bytes) {
  quint64 value = 0;
  for (const char byte : bytes) {
    value = (value << 8) | static_cast<unsigned char>(byte);
  }
  return value;
}

// The boxes that follow one another in `bytes`; a box that runs past the
// end ends the list.
std::vector<Mp4Box> mp4_boxes(QByteArrayView bytes) {
  std::vector<Mp4Box> boxes;
  while (bytes.size() >= 8) {
    quint64 size = big_endian(bytes.first(4));
    qsizetype header = 8;
    if (size == 1 && bytes.size() >= 16) {
      size = big_endian(bytes.sliced(8, 8));
      header = 16;
    } else if (size == 0) {
      size = static_cast<quint64>(bytes.size());
    }
    if (size < static_cast<quint64>(header) || size > static_cast<quint64>(bytes.size())) {
      break;
    }
    const auto whole = static_cast<qsizetype>(size);
    boxes.push_back({bytes.sliced(4, 4), bytes.sliced(header, whole - header)});
    bytes = bytes.sliced(whole);
  }
  return boxes;
}

// Whether any "ctts" under `box` (a container box's contents) has entries.
bool holds_composition_offsets(QByteArrayView contents) {
  static const QByteArrayView containers[] = {"trak", "mdia", "minf", "stbl"};
  for (const Mp4Box& box : mp4_boxes(contents)) {
    if (box.type == QByteArrayView("ctts")) {
      // Version and flags, then the entry count.
      if (box.body.size() >= 8 && big_endian(box.body.sliced(4, 4)) > 0) {
        return true;
      }
    } else if (std::find(std::begin(containers), std::end(containers), box.type) !=
                   std::end(containers) &&
               holds_composition_offsets(box.body)) {
      return true;
    }
  }
  return false;
}

// The contents of the box of `type` among `contents`, or nothing.
std::optional<QByteArrayView> child_box(QByteArrayView contents, QByteArrayView type) {
  for (const Mp4Box& box : mp4_boxes(contents)) {
    if (box.type == type) {
      return box.body;
    }
  }
  return std::nullopt;
}

// A track's composition offset of its first frame in seconds: how far its
// decode times run behind its play times. Nothing without offsets.
std::optional<double> first_composition_offset(QByteArrayView trak) {
  const std::optional<QByteArrayView> mdia = child_box(trak, "mdia");
  const std::optional<QByteArrayView> mdhd = mdia ? child_box(*mdia, "mdhd") : std::nullopt;
  const std::optional<QByteArrayView> minf = mdia ? child_box(*mdia, "minf") : std::nullopt;
  const std::optional<QByteArrayView> stbl = minf ? child_box(*minf, "stbl") : std::nullopt;
  const std::optional<QByteArrayView> ctts = stbl ? child_box(*stbl, "ctts") : std::nullopt;
  if (!mdhd || !ctts || ctts->size() < 16 || big_endian(ctts->sliced(4, 4)) == 0) {
    return std::nullopt;
  }
  // Version 1 of "mdhd" holds 64-bit times before the time scale.
  const qsizetype scale_at = mdhd->front() == 1 ? 20 : 12;
  if (mdhd->size() < scale_at + 4) {
    return std::nullopt;
  }
  const quint64 scale = big_endian(mdhd->sliced(scale_at, 4));
  // The first entry: a sample count, then the offset (signed in version 1).
  const auto offset = static_cast<qint32>(big_endian(ctts->sliced(12, 4)));
  if (scale == 0 || offset <= 0) {
    return std::nullopt;
  }
  return static_cast<double>(offset) / static_cast<double>(scale);
}

// The "moov" box of the MP4 at `path`, header included, from its top-level
// boxes; nothing when there is none or it is larger than `max_bytes`.
std::optional<QByteArray> read_moov(const QString& path, quint64 max_bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  quint64 at = 0;
  const auto file_size = static_cast<quint64>(file.size());
  while (at + 8 <= file_size) {
    if (!file.seek(static_cast<qint64>(at))) {
      return std::nullopt;
    }
    const QByteArray header = file.read(16);
    if (header.size() < 8) {
      return std::nullopt;
    }
    quint64 size = big_endian(QByteArrayView(header).first(4));
    if (size == 1 && header.size() == 16) {
      size = big_endian(QByteArrayView(header).sliced(8, 8));
    } else if (size == 0) {
      size = file_size - at;
    }
    if (size < 8 || size > file_size - at) {
      return std::nullopt;
    }
    if (QByteArrayView(header).sliced(4, 4) == QByteArrayView("moov")) {
      if (size > max_bytes || !file.seek(static_cast<qint64>(at))) {
        return std::nullopt;
      }
      return file.read(static_cast<qint64>(size));
    }
    at += size;
  }
  return std::nullopt;
}

// A "moov" box larger than this is not read.
constexpr quint64 kMaxMoovBytes = 64ull * 1024 * 1024;

}  // namespace

std::optional<double> moov_decode_delay(QByteArrayView moov) {
  const std::vector<Mp4Box> top = mp4_boxes(moov);
  if (top.size() != 1 || top.front().type != QByteArrayView("moov")) {
    return std::nullopt;
  }
  for (const Mp4Box& box : mp4_boxes(top.front().body)) {
    if (box.type == QByteArrayView("trak")) {
      if (const std::optional<double> delay = first_composition_offset(box.body)) {
        return delay;
      }
    }
  }
  return std::nullopt;
}

std::optional<double> mp4_decode_delay(const QString& path) {
  const std::optional<QByteArray> moov = read_moov(path, kMaxMoovBytes);
  return moov ? moov_decode_delay(*moov) : std::nullopt;
}

bool moov_holds_cover(QByteArrayView moov) {
  const std::vector<Mp4Box> top = mp4_boxes(moov);
  if (top.size() != 1 || top.front().type != QByteArrayView("moov")) {
    return false;
  }
  const std::optional<QByteArrayView> udta = child_box(top.front().body, "udta");
  const std::optional<QByteArrayView> meta = udta ? child_box(*udta, "meta") : std::nullopt;
  if (!meta) {
    return false;
  }
  // iTunes metadata's "meta" starts with a version and flags, QuickTime's
  // with its boxes.
  std::optional<QByteArrayView> ilst =
      meta->size() >= 4 ? child_box(meta->sliced(4), "ilst") : std::nullopt;
  if (!ilst) {
    ilst = child_box(*meta, "ilst");
  }
  return ilst && child_box(*ilst, "covr").has_value();
}

bool mp4_holds_cover(const QString& path) {
  const std::optional<QByteArray> moov = read_moov(path, kMaxMoovBytes);
  return moov && moov_holds_cover(*moov);
}

std::optional<bool> moov_reorders_frames(QByteArrayView moov) {
  const std::vector<Mp4Box> top = mp4_boxes(moov);
  if (top.size() != 1 || top.front().type != QByteArrayView("moov")) {
    return std::nullopt;
  }
  const std::vector<Mp4Box> inside = mp4_boxes(top.front().body);
  if (std::any_of(inside.begin(), inside.end(),
                  [](const Mp4Box& box) { return box.type == QByteArrayView("mvex"); })) {
    return std::nullopt;
  }
  return holds_composition_offsets(top.front().body);
}

bool may_reorder_frames(const QString& path) {
  // A "moov" box that can't be read counts as reordering its frames.
  const std::optional<QByteArray> moov = read_moov(path, kMaxMoovBytes);
  return moov ? moov_reorders_frames(*moov).value_or(true) : true;
}

std::optional<double> decode_delay_from_stream(QByteArrayView line) {
  // "has_b_frames,avg_frame_rate", as "-of csv=p=0" writes them: "2,25/1";
  // MPEG-TS lists its stream once more under its program: the first line.
  const QByteArray first = line.trimmed().toByteArray().split('\n').front().trimmed();
  const QList<QByteArray> fields = first.split(',');
  if (fields.size() != 2) {
    return std::nullopt;
  }
  const QList<QByteArray> rate = fields[1].split('/');
  bool reorders_ok = false;
  bool num_ok = false;
  bool den_ok = false;
  const int reordered = fields[0].toInt(&reorders_ok);
  const double num = rate.front().toDouble(&num_ok);
  const double den = rate.size() == 2 ? rate.back().toDouble(&den_ok) : 1.0;
  if (!reorders_ok || !num_ok || (rate.size() == 2 && !den_ok) || reordered <= 0 || num <= 0.0 ||
      den <= 0.0) {
    return std::nullopt;
  }
  return reordered * den / num;
}

std::optional<double> video_decode_delay(const QString& path, const ChildControl& control) {
  if (control.decode_delays != nullptr) {
    ChildControl reading = control;
    reading.decode_delays = nullptr;
    return control.decode_delays->of(path, [&] { return video_decode_delay(path, reading); });
  }
  if (const std::optional<QByteArray> moov = read_moov(path, kMaxMoovBytes)) {
    return moov_decode_delay(*moov);
  }
  const QString ffprobe = ffprobe_path();
  const ChildResult result = _run_checked(
      {ffprobe, QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
       QStringLiteral("V:0"), QStringLiteral("-show_entries"),
       QStringLiteral("stream=has_b_frames,avg_frame_rate"), QStringLiteral("-of"),
       QStringLiteral("csv=p=0"), safe_path_arg(path)},
      control);
  if (result.crash_signal != 0 || result.exit_code != 0) {
    return std::nullopt;  // the cut itself says what is wrong with the file
  }
  return decode_delay_from_stream(result.stdout_text.toUtf8());
}

std::optional<PictureInputEnd> picture_input_end_from_json(QByteArrayView json, double end) {
  const QJsonObject root = QJsonDocument::fromJson(json.toByteArray()).object();
  bool file_ok = false;
  const double file_start = root.value(QStringLiteral("format"))
                                .toObject()
                                .value(QStringLiteral("start_time"))
                                .toString()
                                .toDouble(&file_ok);
  if (!file_ok) {
    return std::nullopt;
  }
  // Times as containers round them (Matroska to the millisecond).
  constexpr double kSame = 5e-4;
  std::optional<double> last_decoded;
  bool after = false;
  std::vector<std::pair<double, double>> later;  // play and decode times from the end on
  for (const QJsonValue& value : root.value(QStringLiteral("packets")).toArray()) {
    const QJsonObject packet = value.toObject();
    bool pts_ok = false;
    bool dts_ok = false;
    const double pts = packet.value(QStringLiteral("pts_time")).toString().toDouble(&pts_ok);
    const double dts = packet.value(QStringLiteral("dts_time")).toString().toDouble(&dts_ok);
    if (!pts_ok || !dts_ok) {
      continue;
    }
    if (pts - file_start < end - kSame) {
      last_decoded = std::max(last_decoded.value_or(dts - file_start), dts - file_start);
    } else {
      later.emplace_back(pts - file_start, dts - file_start);
      // Every packet decoded from the end on plays after it.
      after = after || dts - file_start >= end - kSame;
    }
  }
  if (!last_decoded || !after) {
    return std::nullopt;
  }
  const bool shows = std::any_of(later.begin(), later.end(), [&](const auto& packet) {
    return packet.first > end + kSame && packet.second < *last_decoded + kSame;
  });
  // Past that decode time once written with three decimals, short of the next.
  return PictureInputEnd{*last_decoded + 0.0015, shows};
}

std::optional<PictureInputEnd> picture_input_end(const QString& path, double end,
                                                 const ChildControl& control) {
  // The interval counts the file's own times: wide enough for the start
  // offset of most files; one it misses tells nothing (see above).
  constexpr double kBefore = 5.0;
  constexpr double kLength = 15.0;
  const ChildResult result = _run_checked(
      {ffprobe_path(), QStringLiteral("-v"), QStringLiteral("error"),
       QStringLiteral("-select_streams"), QStringLiteral("V:0"), QStringLiteral("-read_intervals"),
       QStringLiteral("%1%+%2").arg(std::max(0.0, end - kBefore), 0, 'f', 3).arg(kLength),
       QStringLiteral("-show_entries"),
       QStringLiteral("packet=pts_time,dts_time:format=start_time"), QStringLiteral("-of"),
       QStringLiteral("json"), safe_path_arg(path)},
      control);
  if (result.crash_signal != 0 || result.exit_code != 0) {
    return std::nullopt;
  }
  return picture_input_end_from_json(result.stdout_text.toUtf8(), end);
}

std::optional<PictureGrid> picture_grid_from_json(QByteArrayView json) {
  const QJsonObject root = QJsonDocument::fromJson(json.toByteArray()).object();
  const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
  if (streams.isEmpty()) {
    return std::nullopt;
  }
  const QJsonObject stream = streams.first().toObject();
  bool start_ok = false;
  bool file_ok = false;
  const double start = stream.value(QStringLiteral("start_time")).toString().toDouble(&start_ok);
  const double file_start = root.value(QStringLiteral("format"))
                                .toObject()
                                .value(QStringLiteral("start_time"))
                                .toString()
                                .toDouble(&file_ok);
  const QStringList rate = stream.value(QStringLiteral("r_frame_rate")).toString().split('/');
  const double num = rate.front().toDouble();
  const double den = rate.size() == 2 ? rate.back().toDouble() : 1.0;
  if (!start_ok || !file_ok || !(num > 0.0) || !(den > 0.0)) {
    return std::nullopt;
  }
  return PictureGrid{start - file_start, den / num};
}

std::optional<PictureGrid> picture_grid(const QString& path, const ChildControl& control) {
  if (control.decode_delays != nullptr) {
    ChildControl reading = control;
    reading.decode_delays = nullptr;
    const std::optional<DecodeDelays::Grid> grid =
        control.decode_delays->grid_of(path, [&]() -> std::optional<DecodeDelays::Grid> {
          if (const std::optional<PictureGrid> read = picture_grid(path, reading)) {
            return DecodeDelays::Grid{read->first, read->frame};
          }
          return std::nullopt;
        });
    return grid ? std::optional(PictureGrid{grid->first, grid->second}) : std::nullopt;
  }
  const ChildResult result = _run_checked(
      {ffprobe_path(), QStringLiteral("-v"), QStringLiteral("error"),
       QStringLiteral("-select_streams"), QStringLiteral("V:0"), QStringLiteral("-show_entries"),
       QStringLiteral("stream=start_time,r_frame_rate:format=start_time"), QStringLiteral("-of"),
       QStringLiteral("json"), safe_path_arg(path)},
      control);
  if (result.crash_signal != 0 || result.exit_code != 0) {
    return std::nullopt;
  }
  return picture_grid_from_json(result.stdout_text.toUtf8());
}

std::optional<double> first_picture_from(double seconds, const PictureGrid& grid) {
  // Times as containers round them (Matroska to the millisecond).
  constexpr double kSame = 5e-4;
  if (grid.first <= kSame || !(grid.frame > 0.0)) {
    return std::nullopt;
  }
  const double frames = std::max(0.0, std::ceil((seconds - grid.first) / grid.frame - kSame));
  const double picture = grid.first + frames * grid.frame;
  return picture > seconds + kSame ? std::optional<double>(picture) : std::nullopt;
}

std::optional<std::vector<double>> list_keyframe_times(const QString& path,
                                                       const ChildControl& control) {
  if (std::optional<KeyframeListing> listed = list_through_helper(path, control)) {
    return std::move(*listed);
  }
  return list_through_ffprobe(path, control);
}

}  // namespace mediasplit
