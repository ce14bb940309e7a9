// Cleans texts into safe file names, cut on code points, and compares paths as the disk does.
#include "plan/naming.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "media/file_name_length.h"
#include "media/path_names.h"
#include "media/platform_style.h"
#include "media/white_space.h"

namespace mediasplit {

namespace {

const QString kFallbackName = QStringLiteral("未命名片段");

bool is_edge_junk(char32_t c) { return c == U' ' || c == U'.' || c == U'_'; }

// Works on code points, so that a character outside the BMP (an emoji)
// counts one and is never cut in half.
std::u32string strip_edge_junk(std::u32string text, bool leading) {
  while (!text.empty() && is_edge_junk(text.back())) {
    text.pop_back();
  }
  std::size_t first = 0;
  while (leading && first < text.size() && is_edge_junk(text[first])) {
    ++first;
  }
  return text.substr(first);
}

// Code point by code point: QString::fromUcs4 would read a leading U+FEFF
// as a byte-order mark and drop it from the name.
QString from_u32(const std::u32string& text) {
  QString result;
  result.reserve(static_cast<qsizetype>(text.size()));
  for (const char32_t code_point : text) {
    result.append(QChar::fromUcs4(code_point));
  }
  return result;
}

std::u32string to_u32(const QString& text) {
  const QList<uint> ucs4 = text.toUcs4();
  return std::u32string(ucs4.begin(), ucs4.end());
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension ("nul.txt").
bool is_windows_device_name(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern.match(name.section(QLatin1Char('.'), 0, 0)).hasMatch();
}

QString cut_to(const QString& name, int max_len, qsizetype max_bytes) {
  std::u32string text = to_u32(name);
  if (static_cast<long long>(text.size()) > max_len) {
    text.resize(static_cast<std::size_t>(std::max(max_len, 0)));
    text = strip_edge_junk(text, false);
  }
  QString cut = from_u32(text);
  if (utf8_size(cut) > max_bytes) {
    cut = from_u32(strip_edge_junk(to_u32(utf8_prefix(cut, max_bytes)), false));
  }
  return cut;
}

// Characters no file name should hold: those file systems refuse, control
// characters (NUL would cut an argument short, ESC starts terminal
// sequences) and the bidirectional overrides that make a name read other
// than it is stored.
bool is_forbidden_in_name(char16_t c) {
  switch (c) {
    case u'\\':
    case u'/':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
             (c >= 0x2066 && c <= 0x2069);
  }
}

QString sanitize_portable(const QString& name, int max_len, qsizetype max_bytes) {
  QString text = trim_white_space(name);
  if (text.isEmpty()) {
    return kFallbackName;
  }
  text = fold_white_space(text);
  for (QChar& c : text) {
    if (is_forbidden_in_name(c.unicode())) {
      c = u'_';
    }
  }
  text = from_u32(strip_edge_junk(to_u32(text), true));
  if (text.isEmpty()) {
    return kFallbackName;
  }
  text = cut_to(text, max_len, max_bytes);
  return text.isEmpty() ? kFallbackName : text;
}

// Anything at the path, a dangling link included: writing through a link
// that points nowhere would create a file somewhere else.
bool occupied(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// Base and extension of a path with "/" separators ("…/.profile" has no
// extension).
std::pair<QString, QString> split_extension(const QString& path) {
  const QStringView extension = path_extension(path, PlatformStyle::Posix);
  return {path.chopped(extension.size()), extension.toString()};
}

// The file name part of `base` is cut so that the candidate's name stays
// within the byte limit with its suffix and extension.
QString copy_candidate(const QString& base, const QString& extension, long long n) {
  const qsizetype name_start = base.lastIndexOf(QLatin1Char('/')) + 1;
  return base.left(name_start) +
         fit_file_name(QStringView(base).mid(name_start), copy_suffix(n) + extension);
}

// No bare trailing dot for a source without an extension: Windows would
// drop it and FFmpeg could not tell the format.
QString with_extension(const QString& name, const QString& file_ext) {
  return file_ext.isEmpty() ? name : name + QLatin1Char('.') + file_ext;
}

}  // namespace

QString part_file_name(const QString& base_name, int idx, int copy_index, const QString& file_ext) {
  QString suffix = QStringLiteral("_part") + QString::number(idx);
  if (copy_index > 0) {
    suffix += copy_suffix(copy_index);
  }
  return fit_file_name(base_name, with_extension(suffix, file_ext));
}

QString copy_suffix(long long n) { return QStringLiteral("__copy") + QString::number(n); }

QString copy_file_name(const QString& file_name, int copy_index) {
  if (copy_index <= 0) {
    return file_name;
  }
  const auto [base, extension] = split_extension(file_name);
  return fit_file_name(base, copy_suffix(copy_index) + extension);
}

QString label_file_name(const QString& label, const QString& file_ext) {
  const QString extension = with_extension(QString(), file_ext);
  return sanitize_filename(label, 80, kMaxFileNameBytes - utf8_size(extension)) + extension;
}

QString sanitize_filename_for_windows(const QString& name, int max_len, qsizetype max_bytes) {
  QString text = sanitize_portable(name, max_len, max_bytes);
  if (is_windows_device_name(text)) {
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    text.insert(dot < 0 ? text.size() : dot, QLatin1Char('_'));
    text = cut_to(text, max_len, max_bytes);
  }
  return text;
}

QString sanitize_filename(const QString& name, int max_len, qsizetype max_bytes) {
  if constexpr (native_platform_style() == PlatformStyle::Windows) {
    return sanitize_filename_for_windows(name, max_len, max_bytes);
  }
  return sanitize_portable(name, max_len, max_bytes);
}

QString first_free_path(const QString& wanted, const std::function<bool(const QString&)>& taken) {
  if (!taken(wanted)) {
    return wanted;
  }
  const auto [base, extension] = split_extension(QDir::fromNativeSeparators(wanted));
  for (long long n = 1;; ++n) {
    const QString candidate = copy_candidate(base, extension, n);
    if (!taken(candidate)) {
      return candidate;
    }
  }
}

QString _unique_copy_path(const QString& dst_path) { return first_free_path(dst_path, occupied); }

std::pair<QString, QString> split_path_extension(const QString& path) {
  return split_extension(QDir::fromNativeSeparators(path));
}

QString file_system_key(const QString& path) {
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  // Windows and macOS compare names without regard to case by default.
  if constexpr (native_platform_style() == PlatformStyle::Windows) {
    return absolute.toCaseFolded();
  }
#ifdef Q_OS_MACOS
  return absolute.toCaseFolded();
#else
  return absolute;
#endif
}

QString TargetReservations::reserve_unique(const QString& wanted,
                                           const std::set<QString>& replaceable) {
  const std::lock_guard lock(mutex_);
  return reserve_free_locked(wanted, replaceable);
}

QString TargetReservations::reserve_replacing(const QString& wanted) {
  const std::lock_guard lock(mutex_);
  if (reserved_.insert(file_system_key(wanted)).second) {
    return wanted;
  }
  return reserve_free_locked(wanted);
}

void TargetReservations::protect(const QString& source) {
  const std::lock_guard lock(mutex_);
  reserved_.insert(file_system_key(source));
}

bool TargetReservations::is_reserved(const QString& path) {
  const std::lock_guard lock(mutex_);
  return reserved_.count(file_system_key(path)) > 0;
}

QString TargetReservations::reserve_free_locked(const QString& wanted,
                                                const std::set<QString>& replaceable) {
  const QString result = first_free_path(wanted, [&](const QString& path) {
    const QString key = file_system_key(path);
    return reserved_.count(key) > 0 || (occupied(path) && replaceable.count(key) == 0);
  });
  reserved_.insert(file_system_key(result));
  return result;
}

}  // namespace mediasplit
