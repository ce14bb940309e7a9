// Builds the JSON event lines with their keys in a fixed order, from Qt-escaped values.
#include "cli/json_events.h"

#include <utility>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace mediasplit {

namespace {

// Microseconds, as the plan's times are given.
constexpr int kEventTimeDecimals = 6;

// QJsonObject sorts its keys; the events keep theirs in a fixed order, so the
// object is put together here from values that Qt escapes.
QString json_value(const QJsonValue& value) {
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString json_string_or_null(const std::optional<QString>& text) {
  return text ? json_value(*text) : QStringLiteral("null");
}

using JsonMembers = std::vector<std::pair<const char*, QString>>;

QString json_object(const JsonMembers& members) {
  QString text = QStringLiteral("{");
  for (const auto& [key, value] : members) {
    if (text.size() > 1) {
      text += QLatin1Char(',');
    }
    text += json_value(QString::fromLatin1(key)) + QLatin1Char(':') + value;
  }
  return text + QLatin1Char('}');
}

QString outcome_text(FileReport::Outcome outcome) {
  switch (outcome) {
    case FileReport::Outcome::Processed:
      return QStringLiteral("processed");
    case FileReport::Outcome::Copied:
      return QStringLiteral("copied");
    case FileReport::Outcome::Failed:
      return QStringLiteral("failed");
    case FileReport::Outcome::Stopped:
      return QStringLiteral("stopped");
  }
  return QStringLiteral("failed");
}

}  // namespace

QString json_log_event(const QString& text) {
  return json_object({{"event", json_value(QStringLiteral("log"))}, {"text", json_value(text)}});
}

QString json_piece_event(const PieceReport& piece) {
  JsonMembers members{{"event", json_value(QStringLiteral("piece"))},
                      {"file", json_value(piece.file_path)},
                      {"target", json_value(piece.target)},
                      {"start", QString::number(piece.start, 'f', kEventTimeDecimals)},
                      {"end", QString::number(piece.end, 'f', kEventTimeDecimals)},
                      {"text", json_string_or_null(piece.label)}};
  // Only the lines of a plain text have a score; other pieces leave the keys out.
  if (piece.score) {
    members.emplace_back("align_score", QString::number(piece.score->align_score, 'f', 3));
    members.emplace_back("chars_per_second",
                         QString::number(piece.score->chars_per_second, 'f', 2));
  }
  return json_object(members);
}

QString json_file_event(const FileReport& file) {
  const bool failed = file.outcome == FileReport::Outcome::Failed;
  return json_object({{"event", json_value(QStringLiteral("file"))},
                      {"file", json_value(file.file_path)},
                      {"outcome", json_value(outcome_text(file.outcome))},
                      {"error", failed ? json_value(file.error) : QStringLiteral("null")}});
}

QString json_run_event(const RunSummary& summary) {
  return json_object({{"event", json_value(QStringLiteral("run"))},
                      {"version", QString::number(kJsonEventsVersion)},
                      {"processed", QString::number(summary.processed)},
                      {"copied", QString::number(summary.copied)},
                      {"failed", QString::number(summary.failed)},
                      {"stopped", QString::number(summary.stopped)},
                      {"manifests_failed", QString::number(summary.manifests_failed)}});
}

}  // namespace mediasplit
