#!/usr/bin/env bash
# A run as root that the directory's owner stops for good still ends under the
# bound the cron lines give it (here timeout -k 1 2 in place of -k 30 1h): the
# run takes the owner's ids, so the owner may signal it, keeps the user file
# changing so that the run watches it, and stops the run again whenever it is
# continued. timeout's SIGTERM and SIGCONT, then its SIGKILL, end it; the next
# run writes both bulletins and leaves no temporary file.
# Exit 77 (skipped) unless run as root with setpriv and timeout.
# Usage: stopped_run_test.sh GLIMVOR_BINARY SOURCE_DIR
set -euo pipefail
binary=$1 source=$2
fail() { echo "stopped run test: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null || ! command -v timeout >/dev/null; then
  echo "stopped run test: needs root, setpriv and timeout, skipped"
  exit 77
fi
owner=$(id -u daemon 2>/dev/null || echo 1)
as_owner=(setpriv --reuid "$owner" --regid "$owner" --clear-groups)
scratch=$(mktemp -d)
toucher=""
stopper=""
cleanup() {
  for helper in $toucher $stopper; do kill "$helper" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
chmod 755 "$scratch"
bbs=$scratch/bbs
mkdir "$bbs"
cp -r "$source/examples/sample-bbs/GLIMVOR.CFG" "$source/examples/sample-bbs/data" "$bbs/"
chown -R "$owner:$owner" "$bbs"
user_file=$(find "$bbs/data" -maxdepth 1 -iname userfile.dat)

# The owner keeps the user file changing, so the run keeps watching it.
"${as_owner[@]}" sh -c "while :; do touch '$user_file'; sleep 0.05; done" &
toucher=$!

started=$(date +%s%N)
timeout -k 1 2 "$binary" -q -C "$bbs" &
bound=$!
# The run once it has taken the owner's ids, then stopped by that owner,
# again and again.
run=""
for _ in $(seq 200); do
  run=$(pgrep -P "$bound" || true)
  [ -n "$run" ] && [ "$(awk '/^Uid:/ { print $2 }' "/proc/$run/status" 2>/dev/null)" = "$owner" ] && break
  sleep 0.01
done
[ -n "$run" ] || fail "the run did not start under timeout"
[ "$(awk '/^Uid:/ { print $2 }' "/proc/$run/status")" = "$owner" ] || fail "the run did not take the owner's ids"
"${as_owner[@]}" sh -c "while kill -STOP $run 2>/dev/null; do sleep 0.02; done" &
stopper=$!
sleep 0.2
[ "$(awk '{ print $3 }' "/proc/$run/stat" 2>/dev/null)" = T ] || fail "the owner could not stop the run"

status=0
wait "$bound" || status=$?
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
kill "$toucher" "$stopper" 2>/dev/null || true
wait "$toucher" "$stopper" 2>/dev/null || true
toucher="" stopper=""
echo "stopped run test: the stopped run ended after $elapsed_ms ms with status $status"
# 124: ended by timeout's SIGTERM; 137: killed by its SIGKILL.
[ "$status" -eq 124 ] || [ "$status" -eq 137 ] || fail "the bounded run ended with status $status"
[ "$elapsed_ms" -lt 6000 ] || fail "the bounded run took $elapsed_ms ms to end"
[ ! -e "/proc/$run" ] || fail "the stopped run is still there"

"$binary" -q -C "$bbs" || fail "the next run fails"
for bulletin in GLIMVORS.ANS GLIMVORS.ASC; do
  [ "$(stat -c %u "$bbs/$bulletin" 2>/dev/null)" = "$owner" ] || fail "no $bulletin of the owner's after the next run"
done
leftovers=$(find "$bbs" -name '*.tmp-*')
[ -z "$leftovers" ] || fail "the next run leaves temporaries: $leftovers"
echo "stopped run test: the next run wrote both bulletins and left no temporary"
