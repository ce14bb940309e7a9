// Turns a medium's plan, or its failure, into one compact JSON line.
#include "cli/plan_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace mediasplit {

namespace {

// Compact output holds no line break of its own, and JSON escapes those inside strings, so the
// newline added here is the one that ends the record.
QByteArray compact_line(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

QByteArray plan_json_line(const QString& file, const FilePlan& plan) {
  QJsonArray segments;
  for (const PlannedPiece& piece : plan.pieces) {
    // A piece without a label still gets the "label" key, as a default QJsonValue is null.
    QJsonObject segment{
        {QStringLiteral("start"), piece.start},
        {QStringLiteral("end"), piece.end},
        {QStringLiteral("label"), piece.label ? QJsonValue(*piece.label) : QJsonValue()},
        {QStringLiteral("target"), piece.target},
    };
    // The key is left out otherwise, so a reader takes a missing "copy" as false.
    if (piece.only_first_copy) {
      segment.insert(QStringLiteral("copy"), true);
    }
    segments.append(segment);
  }
  // QJsonObject keeps its keys sorted, so "duration" comes out before "file" whatever the order
  // here.
  return compact_line(QJsonObject{
      {QStringLiteral("file"), file},
      {QStringLiteral("duration"), plan.duration},
      {QStringLiteral("output_dir"), plan.output_dir},
      {QStringLiteral("segments"), segments},
  });
}

QByteArray plan_error_json_line(const QString& file, const QString& message) {
  return compact_line(QJsonObject{
      {QStringLiteral("file"), file},
      {QStringLiteral("error"), message},
  });
}

}  // namespace mediasplit
