#!/usr/bin/env bash
# Builds and runs the whole test suite, from a fresh Debian 12 machine: installs packages and engines,
# builds the normal and the sanitizer build, starts the headless desktop (Xvfb, session bus, AT-SPI,
# PulseAudio with a virtual microphone), runs CTest on both builds and stops the desktop again.
# Extra arguments go to ctest (for example -R Shared).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
"$root/scripts/build.sh" --asan

stack=$(mktemp -d "${TMPDIR:-/tmp}/murla-stack.XXXXXX")
cleanup() { "$root/scripts/test-stack.sh" stop "$stack" || true; rm -rf "$stack"; }
trap cleanup EXIT
"$root/scripts/test-stack.sh" start "$stack"
# shellcheck disable=SC1091
source "$stack/env"
export MURLA_REQUIRE_STACK=1
export MURLA_LOG_STDERR=1

jobs=${MURLA_JOBS:-$(nproc)}
# Runs one build's tests; tests that failed run once more, one at a time, and the suite passes only if
# they pass then. The log names every test that needed the second run, so a flaky test stays visible.
run_tests() {  # label build-folder [ctest arguments...]
  local label=$1 dir=$2
  shift 2
  echo "== tests ($label)"
  if ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"; then return 0; fi
  echo "== tests ($label): failed tests, run again one at a time:"
  sed 's/^/   /' "$dir/Testing/Temporary/LastTestsFailed.log" || true
  ctest --test-dir "$dir" --output-on-failure --rerun-failed -j 1
}
status=0
run_tests build "$root/build" "$@" || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp":print_suppressions=0 \
  run_tests sanitizers "$root/build-asan" "$@" || status=1
exit $status
