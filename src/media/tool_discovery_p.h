// The steps of the tool search, exposed so each can be tested on its own.
#pragma once

// The steps of the tool search, each testable on its own.

#include "media/tool_discovery.h"

namespace mediasplit {

// Absolute against `working_dir`, "."/".."/repeated separators folded as text,
// "/" turned into "\" for Windows; no links resolved, case kept.
QString _norm_dir(const QString& p, PlatformStyle style, const QString& working_dir);
QString _norm_dir(const QString& p);

std::optional<QString> _unpack_dir();
QString _exe_dir();
QString _script_dir();

QStringList _env_dirs(const DiscoveryFacts& facts);
QStringList _env_dirs();

QStringList _candidate_bin_dirs(const DiscoveryFacts& facts);
QStringList _candidate_bin_dirs();

std::optional<QString> _find_bin(const QString& base, const DiscoveryFacts& facts);
std::optional<QString> _find_bin(const QString& base);

}  // namespace mediasplit
