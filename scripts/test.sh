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
status=0
echo "== tests (build)"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" "$@" || status=1
echo "== tests (sanitizers)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp":print_suppressions=0 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" "$@" || status=1
exit $status
