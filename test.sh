#!/usr/bin/env bash
# Installs what is missing, builds quaylift and runs the whole test suite:
# the tests (with the real FTP servers they start themselves), the plain-C++
# tests again under ThreadSanitizer, the whole suite again under Address- and
# UndefinedBehaviorSanitizer, and a bounded run of the fuzz targets.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
JOBS="$(nproc)"
# Tests spend much of their time waiting on a server or a time-out: one more
# test than there are cores keeps the cores busier.
TEST_JOBS=$((JOBS + 1))
"$HERE/install-deps.sh" test

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 0700 "$XDG_RUNTIME_DIR"

# Each step's time, shown as the next one begins and all together when the
# run ends (or stops on a failure).
STEP="" STEP_START=$SECONDS TIMES=""
step() {
  if [ -n "$STEP" ]; then
    TIMES+="$(printf '%6d s  %s' $((SECONDS - STEP_START)) "$STEP")"$'\n'
    echo "   ($STEP: $((SECONDS - STEP_START)) s)"
  fi
  STEP="$1" STEP_START=$SECONDS
}

# The next build runs beside the tests of the one before, at the lowest
# priority: it takes only the time the tests leave idle while they wait, and
# the tests run as they would alone. Its output is shown once it has ended.
BESIDE_PID="" BESIDE_NAME="" BESIDE_START=0 BESIDE_LOG=""
start_beside() {
  BESIDE_NAME="$1" BESIDE_START=$SECONDS BESIDE_LOG="$(mktemp)"
  shift
  set -m  # a process group of its own, which a failed run can end whole
  ( renice -n 19 -p "$BASHPID" >/dev/null; "$@" ) >"$BESIDE_LOG" 2>&1 &
  BESIDE_PID=$!
  set +m
}
finish_beside() {
  local waited=$SECONDS status=0
  wait "$BESIDE_PID" || status=$?
  BESIDE_PID=""
  echo "== $BESIDE_NAME (built beside the tests)"
  cat "$BESIDE_LOG"
  rm -f "$BESIDE_LOG"
  TIMES+="$(printf '%6d s  %s (beside the tests; %d s of it after them)' $((SECONDS - BESIDE_START)) \
    "$BESIDE_NAME" $((SECONDS - waited)))"$'\n'
  return $status
}
end_of_run() {
  if [ -n "$BESIDE_PID" ]; then
    kill -- -"$BESIDE_PID" 2>/dev/null || true
  fi
  step ""
  printf '== times\n%s%6d s  in all\n' "$TIMES" "$SECONDS"
}
trap end_of_run EXIT

# Optimised as a release is, with line tables only: half the compile time of
# full debug information, and failures still name file and line.
build() {
  cmake -S "$HERE" -B "$HERE/build" -DQUAYLIFT_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
  cmake --build "$HERE/build" -j"$JOBS"
}

# -O1 with line tables only: the build costs more than the run, and this is
# what ThreadSanitizer asks for anyway.
build_tsan() {
  cmake -S "$HERE" -B "$HERE/build-tsan" -DQUAYLIFT_GUI=OFF -DQUAYLIFT_BENCH=OFF -DCMAKE_BUILD_TYPE=Tsan \
    -DCMAKE_CXX_FLAGS_TSAN="-O1 -g1 -fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS_TSAN="-fsanitize=thread" >/dev/null
  cmake --build "$HERE/build-tsan" -j"$JOBS"
}

# Unoptimised, with line tables only: here the build costs far more than the
# run, and -O0 -g1 halves it against -O1 -g (so the test files get no -Og
# either). Any report fails the test that made it: UBSan does not recover,
# ASan halts. Leaks are suppressed only inside third-party libraries
# (tests/sanitizers/lsan.supp). The options are set for the build too, since
# test discovery runs the test binaries.
ASAN_ENV=(
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
  LSAN_OPTIONS="suppressions=$HERE/tests/sanitizers/lsan.supp:print_suppressions=0"
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
)
build_asan() {
  cmake -S "$HERE" -B "$HERE/build-asan" -DQUAYLIFT_BENCH=OFF -DCMAKE_BUILD_TYPE=Asan -DQUAYLIFT_TEST_CODE_FLAGS= \
    -DCMAKE_CXX_FLAGS_ASAN="-O0 -g1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS_ASAN="-fsanitize=address,undefined" >/dev/null
  env "${ASAN_ENV[@]}" cmake --build "$HERE/build-asan" -j"$JOBS"
}

build_fuzz() {
  cmake -S "$HERE" -B "$HERE/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DQUAYLIFT_GUI=OFF \
    -DQUAYLIFT_BENCH=OFF -DQUAYLIFT_FUZZ=ON -DQUAYLIFT_TEST_AREAS=fuzz >/dev/null
  cmake --build "$HERE/build-fuzz" -j"$JOBS" --target xiso_fuzz image_source_fuzz list_line_fuzz reply_fuzz config_scan_fuzz xbe_fuzz
}

echo "== build and test"
step "build"
build
step "tests"
start_beside "ThreadSanitizer build" build_tsan
rm -rf "$HERE/build/screenshots"  # made afresh by the GUI and end-to-end tests
(cd "$HERE/build" && ctest --output-on-failure -j"$TEST_JOBS" --timeout 600)

echo "== README screenshots (same names and sizes as the ones the tests just made)"
step "screenshots check"
/usr/bin/python3 "$HERE/tests/e2e/check_screenshots.py" "$HERE/docs/screenshots" "$HERE/build/screenshots"
step "waiting for the ThreadSanitizer build"
finish_beside

echo "== ThreadSanitizer (tests without Qt)"
step "ThreadSanitizer tests"
start_beside "AddressSanitizer build" build_asan
# A process that ends with a thread still running (the command line's signal
# thread lives as long as it does) would sleep a whole second at exit for
# races with the exit; 50 ms keeps that window at a twentieth of the cost.
(cd "$HERE/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 atexit_sleep_ms=50" \
  ctest --output-on-failure -j"$TEST_JOBS" --timeout 900)
step "waiting for the AddressSanitizer build"
finish_beside

echo "== AddressSanitizer + UndefinedBehaviorSanitizer (whole suite: GUI tests offscreen, end-to-end under Xvfb)"
step "AddressSanitizer tests"
start_beside "fuzz build" build_fuzz
(cd "$HERE/build-asan" && env "${ASAN_ENV[@]}" ctest --output-on-failure -j"$TEST_JOBS" --timeout 900)
step "waiting for the fuzz build"
finish_beside

echo "== fuzz (bounded)"
step "fuzz runs"
# The targets run side by side: each is one process on one core.
(cd "$HERE/build-fuzz" && ctest --output-on-failure -R '_fuzz_' -j"$JOBS" --timeout 900)

echo "== all tests passed"
