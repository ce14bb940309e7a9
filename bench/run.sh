#!/usr/bin/env bash
# Benchmarks side by side (see run_bench.py). Run after the README's set-up:
#   bench/run.sh [--reps N] [--scratch DIR] [--only 1,2,...,exactness]
# Prints a table of medians and the target ratios; writes bench/out/table.md and summary.json.
# The exactness table (bench/exactness.py) writes bench/out/exactness.md.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for package in python3 python3-numpy mp3splt; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
    || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEDIASPLIT_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
exec python3 bench/run_bench.py --build build/release "$@"
