// Turns a plan into preview rows: times as "mm:ss.mmm", targets as planned.
#include "ui/plan_preview_rows.h"

#include <cmath>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include "ui/plan_edits.h"

namespace mediasplit {

QString plan_number_text(double value) {
  // Through Qt's JSON writer, so that the preview and the command line's
  // plan never disagree on a digit.
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QStringList plan_preview_headers() {
  const auto header = [](const char* text) {
    return QCoreApplication::translate("PlanPreviewRows", text);
  };
  return {header(QT_TRANSLATE_NOOP("PlanPreviewRows", "序号")),
          header(QT_TRANSLATE_NOOP("PlanPreviewRows", "开始")),
          header(QT_TRANSLATE_NOOP("PlanPreviewRows", "结束")),
          header(QT_TRANSLATE_NOOP("PlanPreviewRows", "时长")),
          header(QT_TRANSLATE_NOOP("PlanPreviewRows", "标签")),
          header(QT_TRANSLATE_NOOP("PlanPreviewRows", "输出文件")),
          header(QT_TRANSLATE_NOOP("PlanPreviewRows", "对齐评分"))};
}

QString align_score_text(const std::optional<LineScore>& score) {
  if (!score) {
    return {};
  }
  const QString number = QString::number(score->align_score, 'f', 2);
  if (score->align_score < kDoubtfulAlignScore) {
    return QCoreApplication::translate("PlanPreviewRows", "%1（可能未对齐）").arg(number);
  }
  return number;
}

std::vector<QStringList> plan_preview_rows(const FilePlan& plan) {
  std::vector<QStringList> rows;
  rows.reserve(plan.pieces.size());
  int index = 0;
  for (const PlannedPiece& piece : plan.pieces) {
    // Plan times carry six decimals; their difference is shown the same way.
    const double length = std::round((piece.end - piece.start) * 1e6) / 1e6;
    QString label = piece.label.value_or(QString());
    if (piece.only_first_copy) {
      label = QCoreApplication::translate("PlanPreviewRows", "不足固定秒数→原样复制");
    }
    rows.push_back({QString::number(++index), clock_text(piece.start), clock_text(piece.end),
                    clock_text(length), label, piece.target, align_score_text(piece.score)});
  }
  return rows;
}

}  // namespace mediasplit
