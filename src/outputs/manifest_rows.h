// The manifest's rows and columns, in the layout audio dataset loaders read.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "outputs/run_report.h"

namespace mediasplit {

// The manifest's file name in each output folder, in the layout that audio
// dataset loaders read: one row per clip, "file_name" first and relative to
// the folder, every other column a feature of the clip.
inline constexpr char16_t kManifestFileName[] = u"metadata.csv";

// One clip of the manifest.
struct ManifestRow {
  QString file_name;  // relative to the manifest's folder
  QString source;     // the medium it was cut from, as the run named it
  double start = 0.0;
  double end = 0.0;
  QString text;    // the cue's text or the text line; empty for the time methods
  QString method;  // "equal_parts", …, "subtitle_items"
  std::optional<int> boundary_silence_ms = std::nullopt;  // lines aligned to speech only
  std::optional<LineScore> score = std::nullopt;          // lines of a plain text only
  // Values of the columns a user added (a speaker, a check mark), by name.
  QMap<QString, QString> extra = {};

  friend bool operator==(const ManifestRow&, const ManifestRow&) = default;
};

// An earlier manifest as read back: its rows and the columns of its own
// that a user added, in their order.
struct ManifestTable {
  QStringList extra_columns;
  std::vector<ManifestRow> rows;
};

// The header: file_name, source, start, end, duration, text, method,
// boundary_silence_ms, align_score, chars_per_second (the last three empty
// where the method has no such value).
QStringList manifest_columns();

// The row of a piece reported done, at its real times where reading it back told them.
ManifestRow manifest_row(const PieceReport& piece);

// Header and rows as CSV: fields quoted where they hold a comma, a quote, a
// line break or white space at an end; times in seconds with three decimals,
// whatever the locale; align_score with three decimals, chars_per_second
// with two; "\n" after every row.
// The user's `extra_columns` follow ours, each row with its values.
QString manifest_text(const std::vector<ManifestRow>& rows, const QStringList& extra_columns = {});

// The records of a CSV text (quoted fields may hold commas, quotes and line
// breaks; CR LF and LF both end a record; a leading byte-order mark is skipped).
std::vector<QStringList> parse_csv(QStringView text);

// The rows of an earlier manifest, columns found by their header names;
// records without a file name are passed over. Nothing when the text is not
// a manifest: its first record has no "file_name" column. An empty text is
// an empty manifest.
std::optional<ManifestTable> manifest_table_from_text(QStringView text);
std::vector<ManifestRow> manifest_rows_from_text(QStringView text);
// The same of a manifest file's bytes; nothing when they are not UTF-8 either.
std::optional<ManifestTable> manifest_table_from_bytes(const QByteArray& bytes);

// The manifest after a run: the earlier rows, except those whose file this
// run wrote again and those whose file is gone (`exists` tells), then this
// run's rows; ordered by source, then start, then file name. A rewritten
// piece keeps the values the user gave it in columns of their own.
std::vector<ManifestRow> merge_manifest_rows(const std::vector<ManifestRow>& earlier,
                                             const std::vector<ManifestRow>& written,
                                             const std::function<bool(const QString&)>& exists);

}  // namespace mediasplit
