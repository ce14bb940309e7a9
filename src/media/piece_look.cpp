// Reads written pieces back through mediasplit-probe and judges what they hold.

#include "media/piece_look.h"

#include <algorithm>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include "media/child_process.h"
#include "media/media_ops.h"
#include "media/media_ops_p.h"
#include "media/probe_helper.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"

namespace mediasplit {

namespace {

// A time of the answer: absent when it is "N/A" or missing; nothing at
// all when it is there but no number.
std::optional<std::optional<double>> optional_seconds(const QJsonValue& value) {
  // toString() gives an empty string for a value that is not a string, so a bare JSON number gets
  // past this test and is refused below.
  if (value.isUndefined() || value.toString() == QLatin1String("N/A")) {
    return std::optional<double>();
  }
  bool ok = false;
  const double seconds = value.toString().toDouble(&ok);
  if (!value.isString() || !ok) {
    return std::nullopt;
  }
  return std::optional<double>(seconds);
}

}  // namespace

// The outer optional tells whether the line was understood, the inner one whether the piece could
// be read. Callers must keep the two apart: the first voids the whole look, the second condemns
// one piece.
std::optional<std::optional<PieceLook>> parse_piece_look_line(QByteArrayView line) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    return std::nullopt;
  }
  const QJsonObject object = document.object();
  // Tested before the fields, since an error line without them would otherwise count as not
  // understood.
  if (object.value(QStringLiteral("error")).isString()) {
    return std::optional<PieceLook>();
  }
  const QJsonValue frames = object.value(QStringLiteral("frames"));
  const QJsonValue sound = object.value(QStringLiteral("sound"));
  const auto first = optional_seconds(object.value(QStringLiteral("first")));
  const auto length = optional_seconds(object.value(QStringLiteral("length")));
  const auto seconds = optional_seconds(sound);
  // `sound` must be there as a string, "N/A" for a piece without sound; optional_seconds() alone
  // would let a missing one pass. `first` and `length` may be missing, but not malformed.
  if (!frames.isDouble() || !sound.isString() || !seconds || !first || !length) {
    return std::nullopt;
  }
  PieceLook look{static_cast<qint64>(frames.toDouble()), *seconds, *first, *length};
  look.codec = object.value(QStringLiteral("codec")).toString();
  look.sample_rate = object.value(QStringLiteral("rate")).toInt();
  const auto video_first = optional_seconds(object.value(QStringLiteral("video_first")));
  const auto video_length = optional_seconds(object.value(QStringLiteral("video_length")));
  const auto video_frame = optional_seconds(object.value(QStringLiteral("video_frame")));
  // Missing picture times are fine and stay absent; one that is present but no number rejects the
  // line.
  if (!video_first || !video_length || !video_frame) {
    return std::nullopt;
  }
  look.video_first = *video_first;
  look.video_length = *video_length;
  look.video_frame = *video_frame;
  return std::optional<PieceLook>(look);
}

// A line that is not JSON gives an empty object, hence false.
bool is_unread_look_line(QByteArrayView line) {
  return QJsonDocument::fromJson(line.toByteArray())
      .object()
      .value(QStringLiteral("unread"))
      .isString();
}

bool piece_holds_content(const std::optional<PieceLook>& look, double planned_seconds) {
  if (!look || look->frames < 1) {
    return false;
  }
  // A piece without sound passes on its decoded frame alone, whatever its planned length. With
  // sound, 10 planned seconds need at least 5.0, while a piece planned at 0.8 passes whatever its
  // sound lasts.
  if (planned_seconds < kShortPieceSeconds || !look->sound_seconds) {
    return true;
  }
  return *look->sound_seconds >= planned_seconds / 2.0;
}

// Answers are matched to `files` by position alone, so the result has one entry per file in the
// same order, or is nothing as a whole.
std::optional<std::vector<std::optional<PieceLook>>> look_at_pieces(const QStringList& files,
                                                                    const ChildControl& control) {
  if (files.isEmpty()) {
    return std::vector<std::optional<PieceLook>>();
  }
  // A line end inside a name cannot go on the helper's lines.
  const bool sendable = std::none_of(files.begin(), files.end(), [](const QString& file) {
    return file.contains(QLatin1Char('\n'));
  });
  if (control.piece_looks != nullptr && sendable) {
    // A helper that gave up answers nothing: the look falls back on a child
    // of its own, so that no piece passes unread.
    if (auto looks = control.piece_looks->look(files)) {
      return looks;
    }
    // The shared helper's look may have come back empty because of a cancel; no new child is then
    // started.
    if (control.cancel != nullptr && control.cancel->load()) {
      return std::nullopt;
    }
  }
  const std::optional<QString> helper = find_probe_helper();
  if (!helper) {
    return std::nullopt;
  }
  QStringList command{*helper, QStringLiteral("--look")};
  for (const QString& file : files) {
    command << safe_path_arg(file);
  }
  // The callback below appends to this by reference, so it has to outlive the run.
  QByteArray output;
  ChildResult result;
  try {
    result = _run_checked(command, control,
                          streamed_to([&output](QByteArrayView bytes) { output += bytes; }));
  } catch (const UserError&) {
    // A cancel must reach the caller as the exception it is; any other failure only means that the
    // look is not possible.
    if (control.cancel != nullptr && control.cancel->load()) {
      throw;
    }
    return std::nullopt;
  }
  // Even complete lines are dropped when the child crashed or failed.
  if (result.crash_signal != 0 || result.exit_code != 0) {
    return std::nullopt;
  }
  std::vector<std::optional<PieceLook>> looks;
  for (const QByteArray& line : output.split('\n')) {
    // Splitting after the last line end leaves an empty item, which is no answer.
    if (line.isEmpty()) {
      continue;
    }
    const std::optional<std::optional<PieceLook>> look = parse_piece_look_line(line);
    // Skipping a bad line would shift the later answers onto the wrong files, so one is enough to
    // give up the look.
    if (!look) {
      return std::nullopt;
    }
    looks.push_back(*look);
  }
  if (looks.size() != static_cast<std::size_t>(files.size())) {
    return std::nullopt;
  }
  return looks;
}

// `planned` is indexed alongside `files` without a check, so it needs at least as many entries.
std::vector<bool> pieces_hold_content(const QStringList& files, std::span<const double> planned,
                                      const ChildControl& control) {
  std::vector<bool> holds(static_cast<std::size_t>(files.size()), true);
  const std::optional<std::vector<std::optional<PieceLook>>> looks = look_at_pieces(files, control);
  if (!looks) {
    return holds;
  }
  for (std::size_t index = 0; index < holds.size(); ++index) {
    const std::optional<PieceLook>& look = (*looks)[index];
    // The order matters: piece_holds_content() is false for an absent look, so the judge is asked
    // only when `*look` holds a value, and never about a piece already refused.
    holds[index] =
        piece_holds_content(look, planned[index]) &&
        (control.judge == nullptr ||
         control.judge->keeps(files[static_cast<qsizetype>(index)], *look, planned[index]));
  }
  return holds;
}

}  // namespace mediasplit
