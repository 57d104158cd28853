#!/usr/bin/env bash
# quaylift-cli put of a 1 GiB game (one file) to Debian's proftpd on 127.0.0.1,
# against curl uploading the same file to the same server (active mode), and
# against the window's "Copy ->" job of the same game (bench_window_put). Every
# side is a whole process, timed by bench/pair_time.py in pairs; quote the medians.
#
#   bench/cli/bench_cli_put.sh [BUILD_DIR (build)] [MiB (1024)] [RUNS (5)]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$source_dir/build}" && pwd)"
mib="${2:-1024}"
runs="${3:-5}"
cli="$build/cli/quaylift-cli"
window="$build/bench/cli/bench_window_put"
pair_time="$source_dir/bench/pair_time.py"
for program in "$cli" "$window" /usr/sbin/proftpd curl /usr/bin/python3 /usr/bin/time; do
  command -v "$program" >/dev/null || { echo "missing: $program" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/quaylift-bench-cli.XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root/E/Games" "$work/state" "$work/games/Big"
/usr/bin/python3 "$source_dir/tests/harness/proftpd_server.py" --root "$work/root" --state "$work/state" \
  --user xbox --password xbox > "$work/port" 2> "$work/server.log" &
server_pid=$!
until grep -q '^PORT ' "$work/port" 2>/dev/null; do sleep 0.1; done
port="$(sed -n 's/^PORT //p' "$work/port")"
sleep 0.5  # proftpd is up once it answers; give it its start

echo "writing a $mib MiB game..."
head -c "$((mib << 20))" /dev/urandom > "$work/games/Big/data.bin"
games="$work/root/E/Games"
remote="$games"  # proftpd without chroot: real absolute paths
printf '%s, %s, xbox, xbox, 127.0.0.1:%s, 100' "$work/games" "$remote" "$port" > "$work/config.txt"

curl_side="sh -c 'rm -rf $games/Big; exec curl -sS --ftp-port - --disable-eprt --ftp-create-dirs -T $work/games/Big/data.bin ftp://xbox:xbox@127.0.0.1:$port/%2F${remote#/}/Big/data.bin'"
window_side="sh -c 'rm -rf $games/Big; exec $window $work Big'"

echo "== quaylift-cli put (A) against curl -T (B), $mib MiB"
/usr/bin/python3 "$pair_time" -n "$runs" --timeout 1200 --vs "$curl_side" -- sh -c "rm -rf $games/Big; cd $work && exec $cli --quiet put games/Big"
cmp "$work/games/Big/data.bin" "$games/Big/data.bin" && echo "arrived whole"
echo "== quaylift-cli put (A) against the window's Copy -> job (B), $mib MiB"
/usr/bin/python3 "$pair_time" -n "$runs" --timeout 1200 --vs "$window_side" -- sh -c "rm -rf $games/Big; cd $work && exec $cli --quiet put games/Big"
cmp "$work/games/Big/data.bin" "$games/Big/data.bin" && echo "arrived whole"
