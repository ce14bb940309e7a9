// Splits a gathered file list across machines the same way on every machine.
#pragma once

#include <optional>

#include <QString>

namespace mediasplit {

// One share of a gathered list split across N machines or job-array members:
// member `index` (counted from 1) of `count`.
struct Shard {
  int index = 1;
  int count = 1;
  friend bool operator==(const Shard&, const Shard&) = default;
};

// "K/N" with whole numbers 1 <= K <= N (blanks around the text allowed);
// nothing for any other text.
std::optional<Shard> parse_shard(const QString& text);

// The member (1..count) that owns the file at `relative_path`, the path below
// the PATH argument it was found under, with "/" separators. It is the first
// eight bytes of the SHA-1 of the path's UTF-8 bytes, modulo `count`: it
// depends on that text alone, so every machine that sees the same tree, at
// whatever mount point, in whatever listing order, makes the same choice.
int shard_of(const QString& relative_path, int count);

}  // namespace mediasplit
