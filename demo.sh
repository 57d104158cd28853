#!/usr/bin/env bash
# Tries quaylift without a console: installs what is missing, builds the
# program, and makes one new folder (printed below; kept afterwards) with
#   xbox/E/Games/   the disk of a stand-in console, with a few sample games
#   games/          local sample games: two folders and one ISO image
#   config.txt      pointing the program at both
# Then it starts the stand-in (an FTP server on 127.0.0.1, a free port, that
# also takes the "execute" command) and opens the window in that folder.
# Closing the window stops the server.
#
# Usage: ./demo.sh
# (QUAYLIFT_DEMO_BINARY=/path/to/quaylift skips the install and the build.)
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PYTHON=/usr/bin/python3

if [ -n "${QUAYLIFT_DEMO_BINARY:-}" ]; then
  BINARY="$(readlink -f "$QUAYLIFT_DEMO_BINARY")"
else
  "$HERE/install-deps.sh" demo
  cmake -S "$HERE" -B "$HERE/build" -DQUAYLIFT_TESTS=OFF -DQUAYLIFT_BENCH=OFF >/dev/null
  cmake --build "$HERE/build" -j"$(nproc)" --target quaylift
  BINARY="$HERE/build/app/quaylift"
fi

DEMO="$(mktemp -d "${TMPDIR:-/tmp}/quaylift-demo.XXXXXX")"
echo "quaylift demo: everything it makes is in $DEMO"
case "$DEMO" in
  *,*) echo "quaylift demo: config.txt cannot hold a folder with a comma in its name; set TMPDIR elsewhere" >&2
       exit 1 ;;
esac
"$PYTHON" "$HERE/tests/harness/demo/make_demo.py" "$DEMO"

SERVER=""
WATCH=""
READER=""
APP=""
stop_server() {
  if [ -n "$APP" ]; then
    kill "$APP" 2>/dev/null || true
    wait "$APP" 2>/dev/null || true
  fi
  if [ -n "$WATCH" ]; then
    kill "$WATCH" 2>/dev/null || true
    wait "$WATCH" "$READER" 2>/dev/null || true  # the reader ends with the file's writer
    rm -f "$DEMO/.launches"
  fi
  if [ -n "$SERVER" ]; then
    kill "$SERVER" 2>/dev/null || true
    wait "$SERVER" 2>/dev/null || true
    echo "quaylift demo: the stand-in console has stopped; its disk stays in $DEMO/xbox"
  fi
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

: >"$DEMO/launched.log"
"$PYTHON" "$HERE/tests/harness/standin_console.py" --root "$DEMO/xbox" --user xbox --password xbox \
  --console a --execute --execute-log "$DEMO/launched.log" \
  >"$DEMO/xbox-server.out" 2>"$DEMO/xbox-server.log" &
SERVER=$!
echo "$SERVER" >"$DEMO/xbox-server.pid"

# The stand-in prints "PORT <n>" once it listens.
PORT=""
for _ in $(seq 100); do
  if read -r word number <"$DEMO/xbox-server.out" 2>/dev/null && [ "$word" = PORT ]; then
    PORT="$number"
    break
  fi
  if ! kill -0 "$SERVER" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if [ -z "$PORT" ]; then
  echo "quaylift demo: the stand-in console did not start:" >&2
  cat "$DEMO/xbox-server.log" >&2
  exit 1
fi

# local games folder, Xbox games folder, user, password, address, gigs for games
(umask 077 && printf '%s, /E/Games, xbox, xbox, 127.0.0.1:%s, 8.000000' "$DEMO/games" "$PORT" >"$DEMO/config.txt")

# Games started from the window (double-click on the right) show up here.
mkfifo "$DEMO/.launches"
tail -n 0 -F "$DEMO/launched.log" >"$DEMO/.launches" 2>/dev/null &
WATCH=$!
while IFS=$'\t' read -r folder what; do
  echo "quaylift demo: the console was told to run $what in $folder"
done <"$DEMO/.launches" &
READER=$!

echo "quaylift demo: stand-in console at 127.0.0.1:$PORT (user xbox, password xbox), games in /E/Games"
echo "quaylift demo: press Update to see both sides; close the window to end the demo"
# The window runs in the background so that Ctrl+C or a TERM here ends it and
# the server at once.
(cd "$DEMO" && exec "$BINARY") &
APP=$!
status=0
wait "$APP" || status=$?
APP=""
exit "$status"
