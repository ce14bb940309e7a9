// Turns pieces into CSV rows, reads an existing manifest back and merges the two.
#include "outputs/manifest_rows.h"

#include <algorithm>

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include "media/time_values.h"

namespace mediasplit {

namespace {

// Leading or trailing white space also calls for quotes, so that a program that trims bare fields
// keeps it. Quotes inside are doubled: a"b becomes "a""b".
QString csv_field(const QString& value) {
  const bool needs_quotes =
      value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) ||
      value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) ||
      (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
  if (!needs_quotes) {
    return value;
  }
  QString quoted = value;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString seconds_text(double seconds) { return format_ffmpeg_time(seconds); }

}  // namespace

// manifest_text lists its fields in this same order, so a change here needs the same change there.
// Reading goes by column name and doesn't depend on the order.
QStringList manifest_columns() {
  return {QStringLiteral("file_name"),   QStringLiteral("source"),
          QStringLiteral("start"),       QStringLiteral("end"),
          QStringLiteral("duration"),    QStringLiteral("text"),
          QStringLiteral("method"),      QStringLiteral("boundary_silence_ms"),
          QStringLiteral("align_score"), QStringLiteral("chars_per_second")};
}

// The measured start and end win over the planned ones, each on its own: a piece with only a real
// end keeps its planned start.
ManifestRow manifest_row(const PieceReport& piece) {
  return ManifestRow{QFileInfo(piece.target).fileName(),
                     piece.file_path,
                     piece.real_start.value_or(piece.start),
                     piece.real_end.value_or(piece.end),
                     piece.label.value_or(QString()),
                     split_method_text(piece.method),
                     piece.boundary_silence_ms,
                     piece.score};
}

QString manifest_text(const std::vector<ManifestRow>& rows, const QStringList& extra_columns) {
  QStringList header = manifest_columns();
  for (const QString& column : extra_columns) {
    header << csv_field(column);
  }
  QString text = header.join(QLatin1Char(',')) + QLatin1Char('\n');
  for (const ManifestRow& row : rows) {
    // The duration is derived from start and end, never below 0, and is not read back. A missing
    // silence or score becomes an empty field, which fails to parse as a number on reading and so
    // comes back as missing.
    QStringList fields{
        csv_field(row.file_name),
        csv_field(row.source),
        seconds_text(row.start),
        seconds_text(row.end),
        seconds_text(std::max(0.0, row.end - row.start)),
        csv_field(row.text),
        csv_field(row.method),
        row.boundary_silence_ms ? QString::number(*row.boundary_silence_ms) : QString(),
        row.score ? QString::number(row.score->align_score, 'f', 3) : QString(),
        row.score ? QString::number(row.score->chars_per_second, 'f', 2) : QString(),
    };
    for (const QString& column : extra_columns) {
      // A row without a value for the column gets an empty field, so each record has as many
      // fields as the header.
      fields << csv_field(row.extra.value(column));
    }
    text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
  }
  return text;
}

// Walks the text once with a single piece of state, whether it is inside quotes. There, commas and
// line breaks are ordinary text, so a record can span several lines. A byte order mark at the
// start is dropped, or it would become part of the first column's name.
std::vector<QStringList> parse_csv(QStringView text) {
  if (text.startsWith(QChar(0xFEFF))) {
    text = text.mid(1);
  }
  std::vector<QStringList> records;
  QStringList record;
  QString field;
  bool quoted = false;
  // Tells a last record without a line break from nothing at all after the final one: "a,b\n"
  // gives one record, not a second empty one. A lone pair of quotes sets it too, though its field
  // is empty.
  bool record_started = false;
  const auto end_field = [&] {
    record.append(field);
    field.clear();
  };
  const auto end_record = [&] {
    end_field();
    records.push_back(record);
    record.clear();
    record_started = false;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == QLatin1Char('"')) {
        // Two quotes in a row inside quotes stand for one; the second is skipped so that it
        // doesn't end the quoted part.
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
          field += c;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    if (c == QLatin1Char('"')) {
      quoted = true;
      record_started = true;
    } else if (c == QLatin1Char(',')) {
      end_field();
      record_started = true;
    } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
      continue;  // the LF ends the record
    } else if (c == QLatin1Char('\n')) {
      // A blank line becomes a record with one empty field; manifest_table_from_text then skips it
      // for want of a file name.
      end_record();
    } else {
      field += c;
      record_started = true;
    }
  }
  // Ends a record that the text leaves open, including one whose closing quote never comes.
  if (record_started || !field.isEmpty()) {
    end_record();
  }
  return records;
}

std::optional<ManifestTable> manifest_table_from_text(QStringView text) {
  const std::vector<QStringList> records = parse_csv(text);
  ManifestTable table;
  if (records.empty()) {
    // Empty text counts as a manifest without rows, not as a foreign file, so update_manifest
    // fills an empty file in place instead of moving it aside.
    return table;
  }
  const QStringList ours = manifest_columns();
  QHash<QString, qsizetype> column;
  for (qsizetype i = 0; i < records.front().size(); ++i) {
    const QString name = records.front()[i].trimmed();
    // Where a name occurs twice in the header, the first column counts and later ones are passed
    // over.
    if (!column.contains(name)) {
      column.insert(name, i);
      if (!ours.contains(name) && !name.isEmpty()) {
        table.extra_columns << name;
      }
    }
  }
  // This column is what marks a CSV file as a manifest; the others may be missing and read as
  // empty.
  if (!column.contains(QStringLiteral("file_name"))) {
    return std::nullopt;
  }
  const auto cell = [&](const QStringList& record, const QString& name) {
    // A record shorter than the header gives empty text for the cells it lacks.
    const qsizetype at = column.value(name, -1);
    return at >= 0 && at < record.size() ? record[at] : QString();
  };
  for (std::size_t r = 1; r < records.size(); ++r) {
    const QStringList& record = records[r];
    ManifestRow row;
    row.file_name = cell(record, QStringLiteral("file_name"));
    if (row.file_name.isEmpty()) {
      continue;
    }
    row.source = cell(record, QStringLiteral("source"));
    row.start = cell(record, QStringLiteral("start")).toDouble();
    row.end = cell(record, QStringLiteral("end")).toDouble();
    row.text = cell(record, QStringLiteral("text"));
    row.method = cell(record, QStringLiteral("method"));
    bool ok = false;
    const int silence = cell(record, QStringLiteral("boundary_silence_ms")).toInt(&ok);
    if (ok) {
      row.boundary_silence_ms = silence;
    }
    // `ok` is set anew by this call. The score hangs on align_score alone: without it the row has
    // none, while an unreadable chars_per_second becomes 0.
    const double score = cell(record, QStringLiteral("align_score")).toDouble(&ok);
    if (ok) {
      row.score = LineScore{score, cell(record, QStringLiteral("chars_per_second")).toDouble()};
    }
    for (const QString& name : table.extra_columns) {
      // Only filled cells are stored, so an empty `extra` means that the user entered nothing in
      // this row; merge_manifest_rows relies on that.
      if (const QString value = cell(record, name); !value.isEmpty()) {
        row.extra.insert(name, value);
      }
    }
    table.rows.push_back(row);
  }
  return table;
}

// Gives just the rows: the list of extra columns is lost, and text that is no manifest looks the
// same as one without rows.
std::vector<ManifestRow> manifest_rows_from_text(QStringView text) {
  std::optional<ManifestTable> table = manifest_table_from_text(text);
  return table ? std::move(table->rows) : std::vector<ManifestRow>();
}

std::optional<ManifestTable> manifest_table_from_bytes(const QByteArray& bytes) {
  // Stateless makes a character cut off at the end an error instead of a remainder kept for a next
  // call. Decoding takes place when the result is turned into the QString, so hasError() must be
  // asked after that.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    return std::nullopt;
  }
  return manifest_table_from_text(text);
}

// A file name identifies a row. Earlier rows that aren't written again stay only while their file
// exists; rewritten ones give way to the new row but hand on the user's values. Rows in `written`
// are not checked for existence.
std::vector<ManifestRow> merge_manifest_rows(const std::vector<ManifestRow>& earlier,
                                             const std::vector<ManifestRow>& written,
                                             const std::function<bool(const QString&)>& exists) {
  QSet<QString> rewritten;
  for (const ManifestRow& row : written) {
    rewritten.insert(row.file_name);
  }
  std::vector<ManifestRow> merged;
  QHash<QString, QMap<QString, QString>> user_values;
  for (const ManifestRow& row : earlier) {
    if (!rewritten.contains(row.file_name)) {
      if (exists(row.file_name)) {
        merged.push_back(row);
      }
    } else if (!row.extra.isEmpty()) {
      user_values.insert(row.file_name, row.extra);
    }
  }
  // A piece written twice in one run (a name given out again) keeps its last row.
  QSet<QString> taken;
  // Going backwards makes the first row met for a name the last one written: from a(1), b, a(2) it
  // takes a(2) and b. The sort below puts the rows back in order.
  for (auto row = written.rbegin(); row != written.rend(); ++row) {
    if (!taken.contains(row->file_name)) {
      taken.insert(row->file_name);
      merged.push_back(*row);
      // The user's values are filled in only when the new row brings none of its own.
      if (merged.back().extra.isEmpty()) {
        merged.back().extra = user_values.value(row->file_name);
      }
    }
  }
  // Orders by source, then start, then file name, so the manifest comes out the same whichever
  // order the pieces finished in.
  std::stable_sort(merged.begin(), merged.end(), [](const ManifestRow& a, const ManifestRow& b) {
    if (a.source != b.source) {
      return a.source < b.source;
    }
    if (a.start != b.start) {
      return a.start < b.start;
    }
    return a.file_name < b.file_name;
  });
  return merged;
}

}  // namespace mediasplit
