#!/usr/bin/env bash
# Builds everything with a sanitizer and runs the engine, media and command-line suites under it.
#   scripts/sanitize.sh thread     ThreadSanitizer (build/tsan)
#   scripts/sanitize.sh address    AddressSanitizer with UBSan (build/asan)
# Any report fails the run; scripts/tsan.supp names the only reports let through.
set -euo pipefail

kind=${1:-thread}
cd "$(dirname "$0")/.."
case "$kind" in
  thread) dir=build/tsan ;;
  address) dir=build/asan ;;
  *) echo "usage: $0 thread|address" >&2; exit 2 ;;
esac

"$(dirname "$0")/setup.sh" install
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIASPLIT_BUILD_TESTS=ON \
  -DMEDIASPLIT_WERROR=ON -DMEDIASPLIT_SANITIZE="$kind" >/dev/null
cmake --build "$dir"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
# Sanitized children run several times slower: the tests' hang bounds stretch with them.
export MEDIASPLIT_TEST_TIMEOUT_SCALE=${MEDIASPLIT_TEST_TIMEOUT_SCALE:-4}
cd "$dir/tests"
# The three suites side by side; each one's report stays whole in its own file.
status=0
pids=()
for suite in engine media cli; do
  ./${suite}_tests --gtest_brief=1 >"${suite}.sanitize.log" 2>&1 &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
done
for suite in engine media cli; do
  echo "== ${suite}_tests"
  tail -n 40 "${suite}.sanitize.log"
done
grep -l "WARNING: ThreadSanitizer\|ERROR: AddressSanitizer\|runtime error:" ./*.sanitize.log && status=1
exit $status
