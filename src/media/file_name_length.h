// Keeps made-up file names within the 255 bytes common file systems allow.
#pragma once

#include <QString>
#include <QStringView>

namespace mediasplit {

// The longest file name that common file systems (ext4, XFS, Btrfs, APFS,
// NTFS in practice) take, in bytes of UTF-8.
inline constexpr qsizetype kMaxFileNameBytes = 255;

qsizetype utf8_size(QStringView text);

// The longest start of `text`, in whole code points, whose UTF-8 form takes
// at most `max_bytes` (empty when max_bytes <= 0).
QString utf8_prefix(QStringView text, qsizetype max_bytes);

// `stem` + `suffix`, the stem cut on a code-point boundary so that the whole
// stays within kMaxFileNameBytes; the suffix ("_part3.mp3") is always kept.
QString fit_file_name(QStringView stem, QStringView suffix);

}  // namespace mediasplit
