// Feeds arbitrary bytes through the strict decoder and every cue parser, and
// checks the promises the readers make about their items.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QByteArrayView>

#include "media/user_error.h"
#include "subtitle/cue_parsers.h"
#include "subtitle/cue_readers.h"
#include "subtitle/cue_text.h"
#include "subtitle/text_decoding.h"

namespace {

using namespace mediasplit;

// Aborting turns a broken promise into a crash, which the fuzzer records together with its input.
// Unlike assert, it also works in builds with NDEBUG.
void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

// The empty test has to come first, since front() and back() need at least one character.
bool is_trimmed_line(const QString& text) {
  return !text.isEmpty() && !text.contains(u'\n') && !text.contains(u'\r') &&
         !is_cue_white_space(text.front()) && !is_cue_white_space(text.back());
}

// Finite times are tested apart from their order, because an infinite end would still pass as
// later than the start.
void check_items(const std::vector<SubtitleItem>& items) {
  for (const SubtitleItem& item : items) {
    require(std::isfinite(item.start) && std::isfinite(item.end), "finite times");
    require(item.end > item.start, "end after start");
    require(is_trimmed_line(item.text), "one trimmed, non-empty line of text");
  }
}

// A UserError is the accepted way to refuse a text. Any other exception escapes and ends the run
// as a finding.
void check_time(double (*parse)(const QString&), const QString& text) {
  try {
    require(std::isfinite(parse(text)), "finite time value");
  } catch (const UserError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArrayView bytes(data, static_cast<qsizetype>(size));
  std::optional<QString> text;
  // The loop goes on after the first success so that each decoder sees the input; the text kept is
  // from the first encoding in the order that accepts it.
  for (const TextEncoding encoding : kTextEncodingOrder) {
    std::optional<QString> decoded = decode_strict(bytes, encoding);
    if (decoded && !text) {
      text = std::move(decoded);
    }
  }
  if (!text) {
    return 0;
  }
  const QStringList lines = parse_text_lines(*text);
  for (const QString& line : lines) {
    require(is_trimmed_line(line), "trimmed, non-empty lines");
  }
  // No exception is caught around these parsers, so arbitrary text must give items or an empty
  // list, never a throw.
  check_items(parse_srt_text(*text));
  check_items(parse_vtt_text(*text));
  check_items(parse_lrc_lines(lines));
  // The size counts UTF-16 units: 255 still reach the time parsers, 256 do not.
  if (text->size() < 256) {
    check_time(&_parse_srt_time, *text);
    check_time(&_parse_vtt_time, *text);
  }
  return 0;
}
