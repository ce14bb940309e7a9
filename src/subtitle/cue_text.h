// One set of white space and line ends for all cue and text files.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace mediasplit {

// White space of cue and text files: the Unicode White_Space characters of
// media/white_space.h, the set the file-name sanitiser uses too. Trimming,
// the blank-line test and word splitting all use this one set.
bool is_cue_white_space(QChar c);
QString trim_cue_white_space(QStringView text);

// The same set as a regular-expression character class, for patterns that
// must agree with the trimming above.
inline constexpr char16_t kCueWhiteSpaceClass[] =
    u"[\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    u"\\x{202F}\\x{205F}\\x{3000}]";

// CR LF, a lone CR and a lone LF each become one LF; no other character ends
// a line.
QString normalize_line_ends(QStringView text);

// The line list of a plain text: every line trimmed, blank ones dropped.
QStringList parse_text_lines(QStringView text);

}  // namespace mediasplit
