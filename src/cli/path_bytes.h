// Carries paths that are not valid UTF-8 reversibly from the command line to the report.
#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace mediasplit {

// Paths reach the command line as bytes (its arguments, standard input). A
// name that is not UTF-8 can't be handed to Qt's file functions faithfully,
// so it is carried reversibly, each stray byte as the lone surrogate
// U+DC80..U+DCFF (Python's "surrogateescape"), until it is reported with its
// bytes shown; valid UTF-8 decodes as usual.
QString decode_path_bytes(QByteArrayView bytes);

// A path that decode_path_bytes() marked, shown with each stray byte escaped
// ("a\xff.mp3"); nothing for a path that was valid UTF-8.
std::optional<QString> undecodable_path_display(const QString& path);

// The paths of a list read from standard input: one per line (LF or CR LF),
// empty lines skipped, everything else kept byte for byte (blanks, a leading "-").
QList<QByteArray> path_lines(const QByteArray& input);

}  // namespace mediasplit
