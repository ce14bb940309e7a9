// One definition of white space, so cue labels and the file names made from them agree.
#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

namespace mediasplit {

// White space as Unicode's White_Space property defines it (space, tab, LF,
// VT, FF, CR, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000), all in the BMP. Cue texts and the file names made
// from them use this one set, so that a label and its file name agree on what
// is blank (U+180E and U+FEFF are not).
bool is_white_space(QChar c);

QString trim_white_space(QStringView text);

// Every run of white space as one space, nothing trimmed.
QString fold_white_space(QStringView text);

}  // namespace mediasplit
