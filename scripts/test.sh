#!/usr/bin/env bash
# Builds and runs the whole test suite, from a fresh Debian 12 machine: installs packages and engines,
# builds the normal and the sanitizer build, starts the headless desktop (Xvfb, session bus, AT-SPI,
# PulseAudio with a virtual microphone), runs CTest on both builds and stops the desktop again. The
# sanitizer build compiles while tests run.
# Extra arguments go to ctest (for example -R Shared).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

stack=$(mktemp -d "${TMPDIR:-/tmp}/murla-stack.XXXXXX")
asan_build=""
cleanup() {
  if [ -n "$asan_build" ]; then kill -- -"$asan_build" 2>/dev/null || true; fi
  "$root/scripts/test-stack.sh" stop "$stack" || true
  rm -rf "$stack"
}
trap cleanup EXIT
# The sanitizer build compiles while the normal build's tests run: those mostly wait (on the display, the
# buses, audio played in real time), and the compiler takes the processor time they leave. It runs under
# the idle scheduling policy, so a test that wants a core gets it at once: the speech engines' worker
# threads wait for each other spinning, and are slowed many times over by any runnable neighbour of
# ordinary priority, even niced. Its output is shown once it has ended.
# The application's own tests (launch, dictation into other programs) are the longest chain of tests that
# take turns at the desktop, and they mostly wait: their programs are built first, and those tests run while
# the rest of the sanitizer build compiles.
asan_log="$stack/build-asan.log"
launch_label=MurlaAppShell  # the tests of Murla/App/Shell: CTest runs that folder of the build on its own, so
launch_dir=Murla/App/Shell   # it does not list the other test programs while they are being linked
launch_ready="$stack/build-asan-launch-ready"
asan_ended="$stack/build-asan-ended"
set -m  # the build gets a process group of its own, which cleanup can stop as a whole
low_priority=(chrt --idle 0)
"${low_priority[@]}" true 2>/dev/null || low_priority=(nice -n 19)  # where the policy cannot be set
{
  set +e
  "${low_priority[@]}" "$root/scripts/build.sh" --asan "${launch_label}Tests" &&
    touch "$launch_ready" &&
    # configured once: configuring rewrites the test lists, which CTest reads for the launch tests meanwhile
    MURLA_CONFIGURE=0 "${low_priority[@]}" "$root/scripts/build.sh" --asan
  built=$?
  touch "$asan_ended"
  exit $built
} </dev/null >"$asan_log" 2>&1 &
asan_build=$!
set +m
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
run_sanitizer_tests() {  # label build-folder [ctest arguments...]
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp":print_suppressions=0 \
    run_tests "$@"
}
status=0
run_tests build "$root/build" "$@" || status=1
until [ -e "$launch_ready" ] || [ -e "$asan_ended" ]; do sleep 1; done
if [ -e "$launch_ready" ]; then
  run_sanitizer_tests "sanitizers, $launch_dir while the rest builds" "$root/build-asan/$launch_dir" "$@" || status=1
fi
echo "== sanitizer build"
asan_status=0
wait "$asan_build" || asan_status=$?
asan_build=""
cat "$asan_log"
if [ "$asan_status" -ne 0 ]; then
  echo "== sanitizer build failed (status $asan_status)"
  exit 1
fi
run_sanitizer_tests sanitizers "$root/build-asan" -LE "^$launch_label\$" "$@" || status=1
exit $status
