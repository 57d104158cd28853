#!/usr/bin/env bash
# A 1 GiB upload and download through our FTP client against curl in active
# mode (-P -), on each Debian server of the test harness (vsftpd, proftpd,
# pure-ftpd when run as root) and the pyftpdlib stand-in, timed as whole
# processes in pairs by bench/pair_time.py (medians of 5; ratios ours/curl in time,
# so below 1.0 is faster than curl).
#
#   bench/inet/transfer_vs_curl.sh BUILD_DIR [MEGABYTES (1024)] [SERVERS ("vsftpd proftpd pure-ftpd standin")]
#
# Environment: OURS_UP / OURS_DOWN add arguments to our program (for example
# OURS_UP=write for 8192-byte writes, OURS_UP=reference for sendfile to this
# machine's servers too).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
HARNESS="$HERE/../../tests/harness"
PAIR_TIME="$HERE/../pair_time.py"
BUILD="$(cd "$1" && pwd)"
MEGABYTES="${2:-1024}"
SERVERS="${3:-vsftpd proftpd pure-ftpd standin}"
OURS="${OURS:-$BUILD/bench/inet/bench_inet_transfer}"
WORK="$(mktemp -d /tmp/quaylift-bench-inet.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -- -"$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

head -c "$((MEGABYTES * 1024 * 1024))" /dev/urandom > "$WORK/source.bin"

# Starts a harness server in its own process group; sets PORT.
start() {
  local name="$1"; shift
  mkdir -p "$WORK/$name/root" "$WORK/$name/state"
  setsid "$@" > "$WORK/$name/state/port" 2> "$WORK/$name/state/log" &
  pids+=("$!")
  for _ in $(seq 100); do
    PORT="$(sed -n 's/^PORT //p' "$WORK/$name/state/port")"
    [ -n "$PORT" ] && break
    sleep 0.1
  done
  sleep 0.3
}

for server in $SERVERS; do
  case "$server" in
    vsftpd)
      start vsftpd /usr/bin/python3 "$HARNESS/vsftpd_server.py" --root "$WORK/vsftpd/root" --state "$WORK/vsftpd/state"
      USER=anonymous; PASS=x; FOLDER="$WORK/vsftpd/root" ;;
    proftpd)
      start proftpd /usr/bin/python3 "$HARNESS/proftpd_server.py" --root "$WORK/proftpd/root" --state "$WORK/proftpd/state" --user xbox --password xbox
      USER=xbox; PASS=xbox; FOLDER="$WORK/proftpd/root" ;;
    pure-ftpd)
      if [ "$(id -u)" -ne 0 ]; then echo "== pure-ftpd: skipped (needs root)"; continue; fi
      start pure-ftpd /usr/bin/python3 "$HARNESS/pureftpd_server.py" --root "$WORK/pure-ftpd/root" --state "$WORK/pure-ftpd/state" --user xbox --password xbox
      USER=xbox; PASS=xbox; FOLDER="/" ;;
    standin)
      start standin /usr/bin/python3 "$HARNESS/standin_console.py" --root "$WORK/standin/root" --user xbox --password xbox
      USER=xbox; PASS=xbox; FOLDER="/" ;;
  esac
  URL="ftp://$USER:$PASS@127.0.0.1:$PORT$FOLDER"
  [ "$FOLDER" = "/" ] || URL="ftp://$USER:$PASS@127.0.0.1:$PORT/$FOLDER"
  cp "$WORK/source.bin" "$WORK/$server/root/down.bin"
  [ "$server" = pure-ftpd ] && chown nobody "$WORK/$server/root/down.bin" "$WORK/$server/root"
  rm -f "$WORK/ours-down.bin"
  # One of each first: a server that did not come up stops the script here.
  "$OURS" up "127.0.0.1:$PORT" "$USER" "$PASS" "$FOLDER" ours-up.bin "$WORK/source.bin" ${OURS_UP:-}
  curl -s -S -P - -T "$WORK/source.bin" "$URL/curl-up.bin"
  echo "== $server: upload, ours vs curl -P -"
  /usr/bin/python3 "$PAIR_TIME" -n 5 --timeout 900 --vs "curl -s -S -P - -T $WORK/source.bin $URL/curl-up.bin" -- \
    "$OURS" up "127.0.0.1:$PORT" "$USER" "$PASS" "$FOLDER" ours-up.bin "$WORK/source.bin" ${OURS_UP:-}
  echo "== $server: download, ours vs curl -P -"
  /usr/bin/python3 "$PAIR_TIME" -n 5 --timeout 900 --vs "curl -s -S -P - -o $WORK/curl-down.bin $URL/down.bin" -- \
    "$OURS" down "127.0.0.1:$PORT" "$USER" "$PASS" "$FOLDER" down.bin "$WORK/ours-down.bin" ${OURS_DOWN:-}
  cmp "$WORK/source.bin" "$WORK/ours-down.bin"
  cmp "$WORK/source.bin" "$WORK/$server/root/ours-up.bin"
done
