#!/usr/bin/env bash
# Installs what is missing, builds quaylift and runs the whole test suite:
# the tests (with the real FTP servers they start themselves), the plain-C++
# tests again under ThreadSanitizer, and a bounded run of the fuzz target.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
JOBS="$(nproc)"
"$HERE/install-deps.sh" test

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 0700 "$XDG_RUNTIME_DIR"

echo "== build and test"
cmake -S "$HERE" -B "$HERE/build" -DQUAYLIFT_TESTS=ON >/dev/null
cmake --build "$HERE/build" -j"$JOBS"
rm -rf "$HERE/build/screenshots"  # made afresh by the GUI and end-to-end tests
(cd "$HERE/build" && ctest --output-on-failure -j"$JOBS" --timeout 600)

echo "== README screenshots (same names and sizes as the ones the tests just made)"
/usr/bin/python3 "$HERE/tests/e2e/check_screenshots.py" "$HERE/docs/screenshots" "$HERE/build/screenshots"

echo "== ThreadSanitizer (tests without Qt)"
cmake -S "$HERE" -B "$HERE/build-tsan" -DQUAYLIFT_GUI=OFF -DQUAYLIFT_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$HERE/build-tsan" -j"$JOBS"
(cd "$HERE/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j"$JOBS" --timeout 900)

echo "== fuzz (bounded)"
cmake -S "$HERE" -B "$HERE/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DQUAYLIFT_GUI=OFF \
  -DQUAYLIFT_BENCH=OFF -DQUAYLIFT_FUZZ=ON -DQUAYLIFT_TEST_AREAS=fuzz >/dev/null
cmake --build "$HERE/build-fuzz" -j"$JOBS" --target xiso_fuzz list_line_fuzz reply_fuzz config_scan_fuzz
(cd "$HERE/build-fuzz" && ctest --output-on-failure -R '_fuzz_' --timeout 900)

echo "== all tests passed"
