#!/usr/bin/env bash
# Builds Release into build-bench/ and measures the program against its goals:
#   - a whole run on the largest user file (32767 records) within 1.3 times
#     `cat` of the same file, both with standard output to a file on tmpfs;
#   - peak memory that does not grow with the user file;
#   - on a terminal, exactly one write(2) per counter redraw.
# Environment: PAIRS (default 31), WARMUP (default 3), SKIP_MICRO=1 to skip
# the in-process benchmarks, SKIP_DISK=1 to skip the run on a real disk.
# Exits 0 only when all three goals are met.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
pairs=${PAIRS:-31}
warmup=${WARMUP:-3}

for tool in strace tmux /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (apt-get install strace tmux time)" >&2; exit 1; }
done

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DGLIMVOR_BENCH=ON >/dev/null
cmake --build build-bench -j2 --target glimvor glimvor_bench make_large_bbs pair_timer >/dev/null
bin=$root/build-bench/src/glimvor
tools=$root/build-bench/bench

load_before=$(uptime)
# tmpfs, so the fsync of the two bulletins costs nothing and the comparison
# with cat is one of reading and computing, not of the disk.
work=$(mktemp -d /dev/shm/glimvor-bench.XXXXXX)
socket=glimvor-bench-$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work" "$root/build-bench/disk-bbs"
}
trap cleanup EXIT

"$tools/make_large_bbs" "$work/large" 32767
"$tools/make_large_bbs" "$work/small" 134
"$tools/make_large_bbs" "$work/one" 1
size=$(stat -c %s "$work/large/data/USERFILE.DAT")
[ "$size" -eq 12877431 ] || { echo "run.sh: the large user file has $size bytes" >&2; exit 1; }

line() { printf '%s\n' "------------------------------------------------------------------------"; }

# The in-process benchmarks.
if [ "${SKIP_MICRO:-0}" != 1 ]; then
  line
  echo "In-process benchmarks (in-memory platform, 32767 records)"
  line
  "$tools/glimvor_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 |
    grep -E '^(BM_|Load|Run on|\*\*\*)' | grep -Ev '_(mean|stddev|cv)\b' | tee "$work/micro.txt"
fi

# The whole program against cat.
line
echo "Whole run on 32767 records ($size bytes) in $work/large, stdout to a file on tmpfs"
line
(cd "$work/large" && "$bin" >"$work/stdout.txt")
grep -q 32767 "$work/large/GLIMVORS.ASC" || { echo "run.sh: the bulletin does not count 32767 users" >&2; exit 1; }
"$tools/pair_timer" "$pairs" "$warmup" "$work/large" "$work/stdout.txt" -- "$bin" --vs cat data/USERFILE.DAT |
  tee "$work/pairs.txt"
read -r _ whole_glimvor whole_cat whole_ratio < <(grep '^RESULT' "$work/pairs.txt")

disk_result=""
if [ "${SKIP_DISK:-0}" != 1 ]; then
  line
  echo "For information: the same on the disk under build-bench/, fsync of both bulletins included"
  line
  cp -r "$work/large" "$root/build-bench/disk-bbs"
  "$tools/pair_timer" 11 2 "$root/build-bench/disk-bbs" "$work/stdout.txt" -- "$bin" --vs cat data/USERFILE.DAT |
    tee "$work/disk.txt"
  read -r _ disk_glimvor disk_cat disk_ratio < <(grep '^RESULT' "$work/disk.txt")
  disk_result="glimvor $disk_glimvor ms, cat $disk_cat ms, ratio $disk_ratio (11 pairs; not a goal)"
fi

# Peak memory: the median of 21 runs for each size of the peak resident set
# and of the minor page faults. The peak moves by some 300 KiB from one run to
# the next on the same file (the kernel keeps its resident-set counts per CPU
# and adds them up only roughly), so the page faults, which count exactly the
# pages a run touches, are the figure to judge by. Three times the largest file shows whether
# anything grows with the file.
line
echo "Peak memory (/usr/bin/time -f '%M %R': max RSS and minor page faults, median of 21 runs, stdout to a file)"
line
"$tools/make_large_bbs" "$work/huge" 98301
memory() {
  local folder=$1
  : >"$work/memory.txt"
  for _ in $(seq 21); do
    (cd "$folder" && /usr/bin/time -a -o "$work/memory.txt" -f '%M %R' "$bin" >"$work/stdout.txt")
  done
  printf '%s %s\n' "$(cut -d' ' -f1 "$work/memory.txt" | sort -n | sed -n 11p)" \
    "$(cut -d' ' -f2 "$work/memory.txt" | sort -n | sed -n 11p)"
}
read -r rss_one faults_one < <(memory "$work/one")
read -r rss_small faults_small < <(memory "$work/small")
read -r rss_large faults_large < <(memory "$work/large")
read -r rss_huge faults_huge < <(memory "$work/huge")
printf '%6s records: max RSS %6s KiB, %4s minor faults\n' 1 "$rss_one" "$faults_one" 134 "$rss_small" "$faults_small" \
  32767 "$rss_large" "$faults_large" 98301 "$rss_huge" "$faults_huge"
rss_growth=$((rss_large - rss_one))
touched_growth=$(((faults_large - faults_one) * 4))
touched_beyond=$(((faults_huge - faults_large) * 4))

# Device writes off a terminal, for information: buffered into a few pieces.
strace -e trace=write -o "$work/file.strace" sh -c "cd '$work/large' && exec '$bin' >'$work/stdout.txt'"
file_writes=$(grep -c '^write(1,' "$work/file.strace" || true)

# On a terminal: a real 80x25 pseudo-terminal from a tmux server of our own.
line
echo "On a terminal: write(2) calls to standard output, 134 records, tmux 80x25 under strace"
line
printf 'set -g status off\n' >"$work/tmux.conf"
tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s bench -x 80 -y 25 \
  "cd '$work/small' && strace -f -e trace=write -xx -s 256 -o '$work/tty.strace' '$bin'; tmux -L '$socket' wait-for -S bench-done; sleep 60"
timeout 30 tmux -L "$socket" wait-for bench-done
screen_row6=$(tmux -L "$socket" capture-pane -p -t bench | sed -n 6p)
tmux -L "$socket" kill-server 2>/dev/null || true
# Every write to fd 1, with -f lines carry the pid first. The first holds the
# title, the label and the 0; write n+1 must be ESC [6;13H and then n, whole.
tty_report=$(awk '
  function hexOf(text,   i, out) {
    out = ""
    for (i = 1; i <= length(text); i++) out = out sprintf("\\x%02x", ord[substr(text, i, 1)])
    return out
  }
  BEGIN { for (i = 32; i < 127; i++) ord[sprintf("%c", i)] = i; prefix = "\\x1b" hexOf("[6;13H") }
  {
    sub(/^[0-9]+ +/, "")
    if ($0 !~ /^write\(1, "/) next
    writes++
    text = $0; sub(/^write\(1, "/, "", text); sub(/".*$/, "", text)
    if ($0 !~ /\) = [0-9]+$/) short++
    else { n = $0; sub(/^.*\) = /, "", n); m = $0; sub(/\) = [0-9]+$/, "", m); sub(/^.*, /, "", m); if (m != n) short++ }
    if (writes == 1) { if (index(text, hexOf(title)) == 0 || index(text, hexOf("Processing: 0")) == 0) bad++ }
    else if (text != prefix hexOf(writes - 1)) bad++
  }
  END { printf "%d %d %d\n", writes, bad + 0, short + 0 }' title="Glimvor - the age distribution bulletin of your BBS" "$work/tty.strace")
read -r tty_writes tty_bad tty_short <<<"$tty_report"
echo "writes to fd 1: $tty_writes (expected 135: one for the title, label and 0, then 134 redraws)"
echo "writes not of the form ESC[6;13H<n> in order: $tty_bad;  short writes: $tty_short"
echo "row 6 of the screen afterwards: '$screen_row6'"
load_after=$(uptime)

pass() { if "$@"; then echo PASS; else echo FAIL; fi; }
ratio_ok() { awk -v r="$whole_ratio" 'BEGIN { exit !(r <= 1.3) }'; }
# A run allocates nothing per record; what a large file adds is at most the
# console's one buffer of 64 KiB filling up once, and past that nothing.
memory_ok() { [ "$touched_growth" -le 96 ] && [ "$touched_beyond" -le 16 ]; }
tty_ok() { [ "$tty_writes" -eq 135 ] && [ "$tty_bad" -eq 0 ] && [ "$tty_short" -eq 0 ] && [ "$screen_row6" = "Processing: 134" ]; }

ratio_verdict=$(pass ratio_ok)
memory_verdict=$(pass memory_ok)
tty_verdict=$(pass tty_ok)

line
echo "SUMMARY ($(nproc) CPUs)"
line
echo "load before: $load_before"
echo "load after:  $load_after"
printf 'whole run, 32767 records, tmpfs: glimvor median %s ms, cat median %s ms\n' "$whole_glimvor" "$whole_cat"
printf '  median per-pair ratio glimvor/cat %s (goal <= 1.3, %s pairs): %s\n' "$whole_ratio" "$pairs" "$ratio_verdict"
[ -z "$disk_result" ] || echo "whole run on disk: $disk_result"
printf 'peak memory (max RSS, median): 1 record %s KiB, 134 records %s KiB, 32767 records %s KiB, 98301 records %s KiB\n' \
  "$rss_one" "$rss_small" "$rss_large" "$rss_huge"
printf '  max RSS 32767 less 1 record: %s KiB (this figure moves by ~300 KiB from run to run)\n' "$rss_growth"
printf '  pages touched (minor faults x 4 KiB): 32767 less 1 record %s KiB, 98301 less 32767 %s KiB\n' \
  "$touched_growth" "$touched_beyond"
printf '  (goal: no growth with the file; at most the 64 KiB console buffer): %s\n' "$memory_verdict"
printf 'terminal: %s writes to fd 1 for 134 records, %s malformed, %s short (goal 135, 0, 0): %s\n' \
  "$tty_writes" "$tty_bad" "$tty_short" "$tty_verdict"
printf 'off a terminal: %s writes to fd 1 for 32767 records (buffered)\n' "$file_writes"
[ "$ratio_verdict$memory_verdict$tty_verdict" = PASSPASSPASS ]
