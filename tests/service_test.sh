#!/usr/bin/env bash
# The systemd units as shipped: systemd-analyze verify accepts them, the
# service's exposure score stays within its goal, its start and stop limits
# are as written and match root's cron lines in the documents; as root, the program with no
# more capabilities than the service's bounding set still replaces another
# user's bulletins in a directory of root's and enters a BBS directory behind a
# closed one; and where systemd runs, the program under the service's own
# properties writes both bulletins of a scratch BBS as the directory's owner.
# Exit 77 (skipped) without systemd-analyze.
# Usage: service_test.sh GLIMVOR_BINARY SOURCE_DIR
set -euo pipefail
binary=$1 source=$2
units=$source/examples/systemd
fail() { echo "service test: $*" >&2; exit 1; }

command -v systemd-analyze >/dev/null || { echo "service test: no systemd-analyze, skipped"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# verify resolves ExecStart's plain name only where the program is installed,
# and runs man for Documentation=: the copies call the build's program.
for unit in glimvor@.service glimvor@.timer; do
  sed "s|^ExecStart=glimvor |ExecStart=$binary |" "$units/$unit" >"$scratch/${unit/@/@srv-bbs}"
done
(cd "$scratch" && systemd-analyze verify --man=no glimvor@srv-bbs.service glimvor@srv-bbs.timer) ||
  fail "systemd-analyze verify refuses the units"

if systemd-analyze security --help | grep -q -- --threshold; then
  scored=0
  report=$(systemd-analyze security --offline=yes --threshold=20 "$units/glimvor@.service") || scored=$?
  tail -1 <<<"$report"
  [ "$scored" -eq 0 ] || fail "glimvor@.service is exposed above 2.0"
else
  echo "service test: this systemd-analyze cannot score offline; the score is not checked"
fi

# The start and stop limits as written: timespans systemd reads, the start
# limit the same bound that root's cron lines give timeout in the documents.
limit() { sed -n "s/^$1=//p" "$units/glimvor@.service"; }
start_limit=$(limit TimeoutStartSec) stop_limit=$(limit TimeoutStopSec)
[ "$start_limit" = 1h ] && [ "$stop_limit" = 15 ] ||
  fail "glimvor@.service has TimeoutStartSec=$start_limit and TimeoutStopSec=$stop_limit, not 1h and 15"
for span in "$start_limit" "${stop_limit}s"; do
  systemd-analyze timespan "$span" >/dev/null || fail "systemd does not read the timespan $span"
done
for document in README.md doc/glimvor.1; do
  bounds=$(sed 's/\\-/-/g' "$source/$document" | grep -o 'root  *timeout -k [0-9]* [0-9a-z]* [^ ]*glimvor' | awk '{ print $5 }' | sort -u)
  [ "$bounds" = "$start_limit" ] || fail "root's cron lines in $document are bounded by '$bounds', not $start_limit"
done

# An account of a real user (not the overflow user, whose rights are refused).
owner=$(id -u daemon 2>/dev/null || echo 1)
sample() {
  mkdir -p "$1"
  cp -r "$source/examples/sample-bbs/GLIMVOR.CFG" "$source/examples/sample-bbs/data" "$1/"
  chown -R "$owner:$owner" "$1"
}

if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  bounding=$(sed -n 's/^CapabilityBoundingSet=//p' "$units/glimvor@.service" | tr 'A-Z ' 'a-z\n' | sed -n 's/^cap_/+/p' | paste -sd,)
  capped() { setpriv --bounding-set "-all,$bounding" --inh-caps -all "$binary" -q -C "$1"; }
  # A directory of root's whose inputs and bulletins are another user's, mode 0600 and 0640.
  rooted=$scratch/rooted
  sample "$rooted"
  chown root:root "$rooted"
  chmod 600 "$rooted/GLIMVOR.CFG"
  chmod 700 "$rooted/data"
  for bulletin in GLIMVORS.ANS GLIMVORS.ASC; do
    printf old >"$rooted/$bulletin"
    chown "$owner:$owner" "$rooted/$bulletin"
    chmod 640 "$rooted/$bulletin"
  done
  capped "$rooted" || fail "with the service's capabilities ($bounding) a run in a directory of root's fails"
  for bulletin in GLIMVORS.ANS GLIMVORS.ASC; do
    [ "$(stat -c '%u %a %s' "$rooted/$bulletin")" != "$owner 640 3" ] || fail "$bulletin was not replaced"
    [ "$(stat -c '%u %a' "$rooted/$bulletin")" = "$owner 640" ] || fail "$bulletin lost its owner or mode"
  done
  # The BBS's directory inside a directory only its owner may enter.
  closed=$scratch/closed
  mkdir -m 700 "$closed"
  sample "$closed/bbs"
  chown "$owner:$owner" "$closed"
  capped "$closed/bbs" || fail "with the service's capabilities ($bounding) a run behind a closed directory fails"
  [ -f "$closed/bbs/GLIMVORS.ASC" ] || fail "no bulletin behind the closed directory"
  echo "service test: the service's capabilities ($bounding) are enough"
fi

if [ ! -d /run/systemd/system ] || [ "$(id -u)" -ne 0 ] || ! command -v systemd-run >/dev/null; then
  echo "service test: systemd is not running here (or not as root): no run under the service's properties"
  exit 0
fi
# Outside /tmp, which the service's PrivateTmp= hides; a directory of another
# user's, so that the run has to take its owner's rights.
run=$(mktemp -d /run/glimvor-service-test.XXXXXX)
trap 'rm -rf "$scratch" "$run"' EXIT
chmod 755 "$run"
install -m 755 "$binary" "$run/glimvor"
bbs=$run/bbs
sample "$bbs"
properties=()
while IFS= read -r line; do
  properties+=(-p "${line//%f/$bbs}")
done < <(sed -n '/^\[Service\]/,/^\[/p' "$units/glimvor@.service" | grep -E '^[A-Za-z]+=' | grep -Ev '^(ExecStart|Type)=')
systemd-run --quiet --pipe --wait --collect -p Type=oneshot "${properties[@]}" "$run/glimvor" -q -C "$bbs" ||
  fail "the program fails under the service's properties"
for bulletin in GLIMVORS.ANS GLIMVORS.ASC; do
  [ "$(stat -c %u "$bbs/$bulletin" 2>/dev/null)" = "$owner" ] || fail "no $bulletin of the directory's owner after the run"
done
echo "service test: the run under the service's properties wrote both bulletins"
