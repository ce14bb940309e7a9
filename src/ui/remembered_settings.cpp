// Reads and writes the remembered values in QSettings, falling back to defaults.
#include "ui/remembered_settings.h"

#include <array>
#include <optional>
#include <utility>

#include <QSettings>

#include "language/interface_language.h"

namespace mediasplit {

namespace {

// One key per kept value; the defaults come from default_remembered_settings.
struct TextKey {
  const char* key;
  // A pointer to member, so one loop can read or write every setting of this type.
  QString SplitSettings::*field;
};
// Reading and writing both walk this table, so a new text setting needs one row here and cannot be
// saved under one key and read under another.
constexpr std::array<TextKey, 8> kTextKeys{{
    {"output/dir", &SplitSettings::output_dir},
    {"split/parts", &SplitSettings::parts_text},
    {"split/seconds", &SplitSettings::seconds_text},
    {"split/min_seconds", &SplitSettings::min_seconds_text},
    {"split/max_seconds", &SplitSettings::max_seconds_text},
    {"split/min_silence", &SplitSettings::min_silence_text},
    {"split/silence_db", &SplitSettings::silence_db_text},
    {"split/min_piece", &SplitSettings::min_piece_text},
}};

struct FlagKey {
  const char* key;
  bool SplitSettings::*field;
};
// Kept as the texts "true" and "false", see stored_flag().
constexpr std::array<FlagKey, 5> kFlagKeys{{
    {"split/keep_last", &SplitSettings::keep_last},
    {"split/only_first", &SplitSettings::only_first},
    {"run/open_folder", &SplitSettings::open_folder},
    {"output/manifest", &SplitSettings::write_manifest},
    {"output/aligned_srt", &SplitSettings::write_aligned_srt},
}};

constexpr const char* kPadKey = "split/pad_ms";
constexpr const char* kExactKey = "split/exact";
// Used in both directions. A mode without a row would not be written, and the key would keep its
// previous value.
constexpr std::array<std::pair<ExactMode, const char*>, 3> kExactTexts{{
    {ExactMode::Auto, "auto"},
    {ExactMode::Always, "always"},
    {ExactMode::Never, "never"},
}};

constexpr const char* kAlignKey = "split/align";
constexpr const char* kMethodKey = "split/method";
constexpr const char* kThreadsKey = "run/threads";
constexpr const char* kSubfoldersKey = "sources/include_subfolders";
constexpr const char* kPickerGroup = "pickers/";
constexpr const char* kGeometryKey = "window/geometry";
constexpr const char* kLanguageKey = "ui/language";

// Only a text stored as text counts; a list or a number left by a damaged
// or foreign file does not.
std::optional<QString> stored_text(const QSettings& store, const char* key) {
  // A missing key gives an invalid QVariant, which fails the type test below just like a wrong
  // type.
  const QVariant value = store.value(QLatin1String(key));
  if (value.typeId() != QMetaType::QString) {
    return std::nullopt;
  }
  return value.toString();
}

// Accepts exactly "true" and "false". Anything else, such as "1" or "True", counts as not stored,
// so the caller keeps its default.
std::optional<bool> stored_flag(const QSettings& store, const char* key) {
  const std::optional<QString> text = stored_text(store, key);
  // An empty optional compares unequal to both texts, so a missing key falls through to the end.
  if (text == QLatin1String("true")) {
    return true;
  }
  if (text == QLatin1String("false")) {
    return false;
  }
  return std::nullopt;
}

}  // namespace

RememberedSettings default_remembered_settings(const ThreadChoices& threads) {
  RememberedSettings values;
  // value() gives an empty text when the index is out of range, where operator[] would not be
  // allowed.
  values.thread_text = threads.texts.value(threads.initial_index);
  return values;
}

// Starts from the defaults and replaces only what is stored in a valid form, so one damaged entry
// costs that entry and not the rest.
RememberedSettings read_remembered_settings(const QSettings& store, const ThreadChoices& threads) {
  RememberedSettings values = default_remembered_settings(threads);
  if (store.status() != QSettings::NoError) {
    return values;
  }
  for (const TextKey& entry : kTextKeys) {
    if (const std::optional<QString> text = stored_text(store, entry.key)) {
      // Number fields are taken as the text they were, without checking here that they hold a
      // number.
      values.split.*entry.field = *text;
    }
  }
  for (const FlagKey& entry : kFlagKeys) {
    if (const std::optional<bool> flag = stored_flag(store, entry.key)) {
      values.split.*entry.field = *flag;
    }
  }
  if (const std::optional<QString> text = stored_text(store, kMethodKey)) {
    // An unknown name keeps the default method.
    values.split.split_method = parse_split_method(*text).value_or(values.split.split_method);
  }
  // A count this machine does not offer (the file came from a bigger one)
  // falls back to the drop-down's initial choice.
  if (const std::optional<QString> text = stored_text(store, kThreadsKey);
      text && threads.texts.contains(*text)) {
    values.thread_text = *text;
  }
  if (const std::optional<bool> flag = stored_flag(store, kSubfoldersKey)) {
    values.include_subfolders = *flag;
  }
  if (const std::optional<QString> text = stored_text(store, kPadKey)) {
    bool ok = false;
    const int pad_ms = text->toInt(&ok);
    // toInt() returns 0 for text that is no number, so without ok "abc" would pass as a pad of 0.
    // A value outside 0 to kMaxPadMs, such as "-5", is dropped and not clamped.
    if (ok && pad_ms >= 0 && pad_ms <= kMaxPadMs) {
      values.split.pad_ms = pad_ms;
    }
  }
  if (const std::optional<QString> text = stored_text(store, kExactKey)) {
    // If no name matches, the default mode stays.
    for (const auto& [mode, name] : kExactTexts) {
      if (*text == QLatin1String(name)) {
        values.split.exact = mode;
      }
    }
  }
  if (const std::optional<QString> text = stored_text(store, kAlignKey)) {
    values.split.align = parse_align_mode(*text).value_or(values.split.align);
  }
  values.interface_language = read_interface_language(store);
  return values;
}

// Needs only the store, so the language can be read without the other settings. An empty result
// stands for no usable choice: nothing stored, an unknown code or an unreadable store.
QString read_interface_language(const QSettings& store) {
  if (store.status() != QSettings::NoError) {
    return {};
  }
  const std::optional<QString> code = stored_text(store, kLanguageKey);
  return code && parse_interface_language(*code) ? *code : QString();
}

// Writes every value, also those still at their default. Flags and numbers go in as text, because
// stored_text() rejects any other type and would lose them on the next read.
void write_remembered_settings(QSettings& store, const RememberedSettings& values) {
  for (const TextKey& entry : kTextKeys) {
    store.setValue(QLatin1String(entry.key), values.split.*entry.field);
  }
  const auto flag_text = [](bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
  };
  for (const FlagKey& entry : kFlagKeys) {
    store.setValue(QLatin1String(entry.key), flag_text(values.split.*entry.field));
  }
  store.setValue(QLatin1String(kMethodKey), split_method_text(values.split.split_method));
  store.setValue(QLatin1String(kThreadsKey), values.thread_text);
  store.setValue(QLatin1String(kSubfoldersKey), flag_text(values.include_subfolders));
  store.setValue(QLatin1String(kPadKey), QString::number(values.split.pad_ms));
  for (const auto& [mode, name] : kExactTexts) {
    if (mode == values.split.exact) {
      store.setValue(QLatin1String(kExactKey), QLatin1String(name));
    }
  }
  store.setValue(QLatin1String(kAlignKey), align_mode_name(values.split.align));
  store.setValue(QLatin1String(kLanguageKey), values.interface_language);
}

// Each picker has its own key: "audio" would be kept under "pickers/audio". Without a stored text
// the result is empty.
QString read_picker_folder(const QSettings& store, const QString& picker) {
  if (store.status() != QSettings::NoError) {
    return {};
  }
  const QVariant value = store.value(QLatin1String(kPickerGroup) + picker);
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void write_picker_folder(QSettings& store, const QString& picker, const QString& folder) {
  store.setValue(QLatin1String(kPickerGroup) + picker, folder);
}

QByteArray read_window_geometry(const QSettings& store) {
  if (store.status() != QSettings::NoError) {
    return {};
  }
  const QVariant value = store.value(QLatin1String(kGeometryKey));
  // Geometry is binary and kept as a QByteArray, so the type test differs from stored_text(). Any
  // other type gives an empty array.
  return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

void write_window_geometry(QSettings& store, const QByteArray& geometry) {
  store.setValue(QLatin1String(kGeometryKey), geometry);
}

}  // namespace mediasplit
