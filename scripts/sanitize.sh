#!/usr/bin/env bash
# Builds the tests with sanitizers and runs them; any finding fails the run.
#
#   scripts/sanitize.sh address   preset asan, in build-asan/: AddressSanitizer
#                                 (with LeakSanitizer) and UndefinedBehaviorSanitizer;
#                                 every unit test and the e2e tests
#   scripts/sanitize.sh thread    preset tsan, in build-tsan/: ThreadSanitizer;
#                                 the tests that run threads (see below)
#
# The e2e tests run the instrumented qbd of the same build, so a finding in
# the program fails the test that ran it. Debian's Qt is not instrumented;
# scripts/sanitizers/ holds the few suppressions that this needs, each with
# its reason. Exit status: 0 when every test passed, non-zero otherwise
# (2 for a usage error).
set -euo pipefail

case "${1:-}" in
  address) preset=asan ;;
  thread) preset=tsan ;;
  *) echo "usage: scripts/sanitize.sh address|thread" >&2; exit 2 ;;
esac

cd "$(dirname "$0")/.."
top=$(pwd)
scripts/install-deps.sh

# Set before building too: the build lists each test program's cases by
# running it, instrumented.
supp=$top/scripts/sanitizers
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:exitcode=86
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=86
export TSAN_OPTIONS=suppressions=$supp/tsan.supp:print_suppressions=0:second_deadlock_stack=1
export QT_QPA_PLATFORM=offscreen

cmake --preset "$preset" >/dev/null
if [ "$preset" = tsan ]; then
  # Threads run in batches (qbd convert -j), in the picture cache they share
  # and in the PNG encoder's strips; the other suites run on one thread and
  # are covered by the address run, so this run builds and runs only these.
  suites='imaging_test|batch_test|cli_test|e2e_test'
  cmake --build --preset tsan --target qbd imaging_test batch_test cli_test e2e_test
  ctest --preset tsan --parallel "$(nproc)" --timeout 900 -R "^($suites)\."
else
  cmake --build --preset asan
  ctest --preset asan --parallel "$(nproc)" --timeout 900
fi
