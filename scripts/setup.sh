#!/usr/bin/env bash
# Installs what is missing, builds, and then starts the program or runs every test.
#   scripts/setup.sh run    build in Release and start the window
#   scripts/setup.sh test   build and run every test through ctest, the Debian
#                           package check (scripts/check_package.sh) among them
#   scripts/setup.sh install  only install what is missing
set -euo pipefail

mode=${1:-run}
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          ffmpeg libavformat-dev pkgconf locales fonts-noto-cjk fonts-dejavu-core qt6-translations-l10n
          # speech synthesis for the word aligner and the tests' recordings; sound output
          # for the review; the English translation
          libespeak-ng-dev espeak-ng qt6-multimedia-dev qt6-l10n-tools
          # Qt Linguist's CMake functions, which build the English translation
          qt6-tools-dev
          # JSON lines of the cutting worker (header-only)
          nlohmann-json3-dev
          # the Debian package and its check; GNU parallel for the shard recipe's test
          dpkg-dev file help2man lintian desktop-file-utils parallel
          # the exactness table finds each piece's samples in its source
          python3-numpy)

install_missing() {
  local missing=()
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$package")
  done
  if ((${#missing[@]})); then
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
      "${missing[@]}"
  fi
}

# The tests check number formatting under a comma-decimal locale.
ensure_test_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "note: de_DE.UTF-8 unavailable"
}

build() {
  local dir=$1 type=$2 tests=$3
  shift 3
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DMEDIASPLIT_BUILD_TESTS="$tests" \
    "$@" >/dev/null
  cmake --build "$dir"
}

install_missing
case "$mode" in
  install)
    ;;
  run)
    build build/release Release OFF
    exec build/release/src/mediasplit
    ;;
  test)
    ensure_test_locale
    build build/test RelWithDebInfo ON -DMEDIASPLIT_PACKAGE_CHECK=ON -DMEDIASPLIT_WERROR=ON
    cd build/test
    exec ctest --output-on-failure -j "$(nproc)"
    ;;
  *)
    echo "usage: $0 run|test|install" >&2
    exit 2
    ;;
esac
