#!/usr/bin/env bash
# Installs what is missing, builds quaylift and opens its window. config.txt is
# read from (and written to) the folder you start it in.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$HERE/install-deps.sh" run
cmake -S "$HERE" -B "$HERE/build" -DQUAYLIFT_TESTS=OFF -DQUAYLIFT_BENCH=OFF >/dev/null
cmake --build "$HERE/build" -j"$(nproc)" --target quaylift
exec "$HERE/build/app/quaylift" "$@"
