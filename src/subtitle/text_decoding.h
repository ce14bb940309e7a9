// Reads cue and text files as UTF-8, GB18030 or GBK, whichever decodes them cleanly.
#pragma once

#include <array>
#include <optional>

#include <QByteArrayView>
#include <QString>

namespace mediasplit {

// The encodings a text or cue file is tried in, in this order. The first one
// drops a leading UTF-8 byte-order mark; the second keeps it as U+FEFF.
enum class TextEncoding { Utf8DropBom, Utf8, Gb18030, Gbk };

inline constexpr std::array<TextEncoding, 4> kTextEncodingOrder = {
    TextEncoding::Utf8DropBom, TextEncoding::Utf8, TextEncoding::Gb18030, TextEncoding::Gbk};

// Cue and text files are small; anything larger is refused before it is read
// so that a wrongly chosen medium or device cannot exhaust memory.
inline constexpr qint64 kMaxTextFileBytes = qint64{64} * 1024 * 1024;

// The whole of `bytes` in `encoding`, or nothing when any byte sequence is
// invalid there (never substitutes characters). A GB18030 or GBK decoding
// that yields a private-use code point counts as invalid.
std::optional<QString> decode_strict(QByteArrayView bytes, TextEncoding encoding);

// The text of a file that starts with a UTF-32 or UTF-16 byte-order mark,
// without the mark; nothing when there is no such mark or the rest is not
// valid in that encoding.
std::optional<QString> decode_marked_unicode(QByteArrayView bytes);

// Why one attempt failed: the decoder's wording for an invalid sequence.
QString decode_failure_description(TextEncoding encoding);

// Reads the file afresh for every encoding in order and returns the first
// complete decoding; a file with a UTF-32 or UTF-16 byte-order mark is read
// in that encoding first. Throws UserError(failure_prefix + the last attempt's
// description) when no attempt succeeds.
QString read_text_file(const QString& path, const QString& failure_prefix);

}  // namespace mediasplit
