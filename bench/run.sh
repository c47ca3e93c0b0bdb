#!/usr/bin/env bash
# Measures the program users run, the one the Debian package carries (built
# with tools/build-deb into build-bench/deb/), against its goals, with the
# benchmark tools from a Release build in build-bench/:
#   - the cost of one more record: at most 100 user-space instructions, counted
#     with callgrind as (a run on 20000 records - a run on 1) / 19999 (skipped
#     when valgrind is missing);
#   - a whole run on the largest user file (32767 records) within 1.10 times
#     its floor: the reading, the faster of `dd bs=201216` and `cat` of the
#     same file, plus the start of an empty C++ program built with the
#     package's own flags (what no code of ours can make faster); all on tmpfs
#     with standard output to /dev/null, medians of ROUNDS interleaved runs of
#     each; the ratio to plain `cat` is shown beside it;
#   - the marginal cost, (32767 records - 1 record), within 1.05 times the same
#     difference for the floor;
#   - peak memory that does not grow with the user file;
#   - on a terminal, exactly one write(2) per counter redraw.
# For information it also measures a one-record run with --html --history on a
# history of 16 MB: its instructions (callgrind) and its median wall time.
# For information it also times whole runs on the largest user file with
# standard output on a terminal (a tmux pane), medians of ROUNDS rounds.
# Environment: ROUNDS (default 101, at least 31), WARMUP (default 3),
# SKIP_MICRO=1 to skip the in-process benchmarks, GLIMVOR_BIN=path to measure
# another build of the program (the plain build-bench/src/glimvor, an older
# one) instead of the package's,
# GLIMVOR_BASELINE=path to time another build in the same rounds on the
# terminal, for comparison.
# Exits 0 only when every goal is met.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${ROUNDS:-101}
warmup=${WARMUP:-3}
((rounds >= 31)) || { echo "run.sh: ROUNDS must be at least 31" >&2; exit 2; }

for tool in strace tmux /usr/bin/time dd cat dpkg-buildflags; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (apt-get install strace tmux time dpkg-dev)" >&2; exit 1; }
done

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DGLIMVOR_BENCH=ON >/dev/null
cmake --build build-bench -j2 --target glimvor glimvor_bench make_large_bbs round_timer read_alignment >/dev/null
if [ -n "${GLIMVOR_BIN:-}" ]; then
  bin=$(realpath "$GLIMVOR_BIN")
else
  tools/build-deb build-bench/deb >build-bench/deb.log 2>&1 || { tail -20 build-bench/deb.log >&2; exit 1; }
  rm -rf build-bench/package
  dpkg-deb -x build-bench/deb/glimvor_*_"$(dpkg --print-architecture)".deb build-bench/package
  bin=$root/build-bench/package/usr/bin/glimvor
fi
tools=$root/build-bench/bench

load_before=$(uptime)
# tmpfs, so that the fsync of the two bulletins costs nothing and every run
# reads the file from memory: what is compared is reading and computing.
work=$(mktemp -d /dev/shm/glimvor-bench.XXXXXX)
socket=glimvor-bench-$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The start of any C++ program of the system, built with the package's flags
# (dpkg-buildflags under debian/rules' options) and loading the C++ runtime as
# glimvor does, which an empty program would otherwise drop.
maint_options=$(sed -n 's/^export DEB_BUILD_MAINT_OPTIONS *= *//p' debian/rules)
read -ra package_flags < <(export DEB_BUILD_MAINT_OPTIONS="$maint_options"
  echo "$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get LDFLAGS)")
printf 'int main() {}\n' >"$work/empty.cpp"
c++ "${package_flags[@]}" -Wl,--no-as-needed "$work/empty.cpp" -o "$work/empty"

"$tools/make_large_bbs" "$work/large" 32767
"$tools/make_large_bbs" "$work/callgrind" 20000
"$tools/make_large_bbs" "$work/small" 134
"$tools/make_large_bbs" "$work/one" 1
size=$(stat -c %s "$work/large/data/USERFILE.DAT")
[ "$size" -eq 12877431 ] || { echo "run.sh: the large user file has $size bytes" >&2; exit 1; }

line() { printf '%s\n' "------------------------------------------------------------------------"; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }
pass() { if "$@"; then echo PASS; else echo FAIL; fi; }
# The median of each column of a table that round_timer wrote, on one line.
medians() {
  awk -F'\t' '
    NR == 1 { n = NF; next }
    { for (i = 1; i <= n; i++) v[i, NR - 1] = $i; rows = NR - 1 }
    function median(col,   i, j, t, a) {
      for (i = 1; i <= rows; i++) a[i] = v[col, i]
      for (i = 2; i <= rows; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
      return rows % 2 ? a[(rows + 1) / 2] : (a[rows / 2] + a[rows / 2 + 1]) / 2
    }
    END { for (i = 1; i <= n; i++) printf "%.4f%s", median(i), i < n ? " " : "\n" }' "$1"
}

echo "measuring $bin"

# The in-process benchmarks.
if [ "${SKIP_MICRO:-0}" != 1 ]; then
  line
  echo "In-process benchmarks (in-memory platform, 32767 records)"
  line
  "$tools/glimvor_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 |
    grep -E '^(BM_|Load|Run on|\*\*\*)' | grep -Ev '_(mean|stddev|cv)\b'
fi

# Instructions per record: what a run on 20000 records costs more than a run
# on one, per record. Only user-space instructions are counted.
per_record=""
if command -v valgrind >/dev/null; then
  line
  echo "Instructions per record (valgrind --tool=callgrind, standard output to /dev/null)"
  line
  instructions() {
    (cd "$1" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" "${@:2}" >/dev/null 2>"$work/callgrind.txt")
    sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/callgrind.txt"
  }
  ir_one=$(instructions "$work/one")
  ir_many=$(instructions "$work/callgrind")
  per_record=$(awk -v a="$ir_many" -v b="$ir_one" 'BEGIN { printf "%.1f", (a - b) / 19999 }')
  echo "1 record: $ir_one instructions; 20000 records: $ir_many; per record: $per_record"
  # For information: what the web page costs once, on top of the bulletins.
  echo "1 record with --html: $(instructions "$work/one" --html) instructions"
fi

# For information: a one-record run that keeps a history of 16 MB (a census
# an hour, about two years of them) and draws it on the web page. Each run
# adds its line and drops the oldest, so the history stays at the bound.
line
echo "With --html --history on a 16 MB history, 1 record"
line
"$tools/make_large_bbs" "$work/history" 1
(cd "$work/history" && "$bin" --json) >"$work/census.json"
awk -v limit=16777216 '
  { line = $0 }
  END {
    for (i = 0; size + length(line) + 1 <= limit; i++) {
      stamp = sprintf("\"counted_at\":\"%04d-%02d-%02dT%02d:00:00+00:00\"", 1990 + int(i / 8064), 1 + int(i / 672) % 12,
                      1 + int(i / 24) % 28, i % 24)
      out = line; sub(/"counted_at":"[^"]*"/, stamp, out); sub(/"records":[0-9]+/, "\"records\":" (100 + i % 50), out)
      print out; size += length(out) + 1
    }
  }' "$work/census.json" >"$work/history/AGES.JSONL"
history_size=$(stat -c %s "$work/history/AGES.JSONL")
history_command=("$bin" --html --history AGES.JSONL)
ir_history="-"
if command -v valgrind >/dev/null; then
  ir_history=$(cd "$work/history" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "${history_command[@]}" \
    2>&1 >/dev/null | sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p')
fi
"$tools/round_timer" 31 "$warmup" /dev/null "$work/history-rounds.tsv" \
  -- glimvor-1-history "$work/history" "${history_command[@]}" -- glimvor-1 "$work/one" "$bin"
read -r run_history run_plain < <(medians "$work/history-rounds.tsv")
printf 'history of %s bytes: %s instructions; median %.3f ms against %.3f ms without the option (31 rounds)\n' \
  "$history_size" "$ir_history" "$run_history" "$run_plain"

# The whole program against the read floor, every command in every round.
line
echo "Whole run against the read floor: tmpfs, standard output to /dev/null, $rounds rounds"
line
(cd "$work/large" && "$bin" >/dev/null)
grep -q 32767 "$work/large/GLIMVORS.ASC" || { echo "run.sh: the bulletin does not count 32767 users" >&2; exit 1; }
dd_command=(dd if=data/USERFILE.DAT bs=201216 of=/dev/null status=none)
"$tools/round_timer" "$rounds" "$warmup" /dev/null "$work/rounds.tsv" \
  -- glimvor-32767 "$work/large" "$bin" -- glimvor-1 "$work/one" "$bin" \
  -- dd-32767 "$work/large" "${dd_command[@]}" -- cat-32767 "$work/large" cat data/USERFILE.DAT \
  -- dd-1 "$work/one" "${dd_command[@]}" -- cat-1 "$work/one" cat data/USERFILE.DAT \
  -- empty-c++ "$work/one" "$work/empty"
# Medians of each column, then the ratios.
read -r run_large run_one dd_large cat_large dd_one cat_one empty < <(medians "$work/rounds.tsv")
read -r floor_large floor_one whole_ratio marginal_ratio cat_ratio < <(awk -v g="$run_large" -v g1="$run_one" \
  -v dl="$dd_large" -v cl="$cat_large" -v d1="$dd_one" -v c1="$cat_one" -v e="$empty" 'BEGIN {
    fl = (dl < cl ? dl : cl) + e; f1 = (d1 < c1 ? d1 : c1) + e
    printf "%.3f %.3f %.3f %.3f %.3f\n", fl, f1, g / fl, (g - g1) / (fl - f1), g / cl }')
printf 'medians (ms): glimvor %.3f / %.3f, dd %.3f / %.3f, cat %.3f / %.3f (32767 records / 1 record), empty C++ program %.3f\n' \
  "$run_large" "$run_one" "$dd_large" "$dd_one" "$cat_large" "$cat_one" "$empty"
printf 'floor (the faster of dd and cat, plus the empty C++ program): %s ms on 32767 records, %s ms on 1\n' \
  "$floor_large" "$floor_one"
echo "For information, reading the same file into a buffer off a page boundary (the scan's is aligned):"
"$tools/read_alignment" "$work/large/data/USERFILE.DAT"

# Peak memory: the median of 21 runs for each size of the peak resident set
# and of the minor page faults. The peak moves by some 300 KiB from one run to
# the next on the same file (the kernel keeps its resident-set counts per CPU
# and adds them up only roughly), so the page faults, which count exactly the
# pages a run touches, are the figure to judge by. A run touches its read
# buffer only as far as the file fills it; three times the largest file
# shows whether anything grows beyond that.
line
echo "Peak memory (/usr/bin/time -f '%M %R': max RSS and minor page faults, median of 21 runs)"
line
"$tools/make_large_bbs" "$work/huge" 98301
memory() {
  local folder=$1
  : >"$work/memory.txt"
  for _ in $(seq 21); do
    (cd "$folder" && /usr/bin/time -a -o "$work/memory.txt" -f '%M %R' "$bin" >/dev/null)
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
touched_growth=$(((faults_large - faults_one) * 4))
touched_beyond=$(((faults_huge - faults_large) * 4))

# Device writes off a terminal, for information: none, as nothing is shown there.
strace -e trace=write -o "$work/file.strace" sh -c "cd '$work/large' && exec '$bin' >/dev/null"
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
# title, the label and the 0; write n+1 must be ESC [6;13H and then n, whole;
# the last one, CR LF alone, ends the counter's line for the shell's prompt.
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
    text = $0; sub(/^write\(1, "/, "", text); sub(/".*$/, "", text)
    if ($0 !~ /\) +=  *[0-9]+$/) short++
    else { n = $0; sub(/^.*\) +=  */, "", n); m = $0; sub(/\) +=  *[0-9]+$/, "", m); sub(/^.*, /, "", m); if (m != n) short++ }
    if (text == "\\x0d\\x0a") { ends++; next }
    writes++
    if (writes == 1) { if (index(text, hexOf(title)) == 0 || index(text, hexOf("Processing: 0")) == 0) bad++ }
    else if (text != prefix hexOf(writes - 1)) bad++
  }
  END { printf "%d %d %d %d\n", writes, bad + 0, short + 0, ends + 0 }' title="Glimvor - the age distribution bulletin of your BBS" "$work/tty.strace")
read -r tty_writes tty_bad tty_short tty_ends <<<"$tty_report"
echo "writes to fd 1: $tty_writes (expected 135: one for the title, label and 0, then 134 redraws)"
echo "then the line's end alone: $tty_ends (expected 1)"
echo "writes not of the form ESC[6;13H<n> in order: $tty_bad;  short writes: $tty_short"
echo "row 6 of the screen afterwards: '$screen_row6'"

# On a terminal, timed: every redraw is a write(2) and the terminal takes it,
# so this is what a sysop watching the run waits for. round_timer itself runs
# in the pane and gives each run the pane's terminal as standard output.
line
echo "On a terminal: whole runs on 32767 records, tmux 80x25, $rounds rounds"
line
tty_commands=(-- glimvor-tty "$work/large" "$bin")
[ -z "${GLIMVOR_BASELINE:-}" ] || tty_commands+=(-- baseline-tty "$work/large" "$(realpath "$GLIMVOR_BASELINE")")
tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s timing -x 80 -y 25 \
  "'$tools/round_timer' $rounds $warmup \"\$(tty)\" '$work/tty-rounds.tsv' ${tty_commands[*]@Q} >'$work/tty-timing.txt' 2>&1;
   echo \$? >'$work/tty-timing.rc'; tmux -L '$socket' wait-for -S timing-done; sleep 60"
timeout 900 tmux -L "$socket" wait-for timing-done
tmux -L "$socket" kill-server 2>/dev/null || true
cat "$work/tty-timing.txt"
[ "$(cat "$work/tty-timing.rc")" = 0 ] || { echo "run.sh: the timed runs on the terminal failed" >&2; exit 1; }
read -r tty_run tty_baseline < <(medians "$work/tty-rounds.tsv")
tty_timing=$(printf '%.3f ms' "$tty_run")
[ -z "${tty_baseline:-}" ] ||
  tty_timing+=$(awk -v a="$tty_run" -v b="$tty_baseline" 'BEGIN { printf ", baseline %.3f ms: ratio %.3f", b, a / b }')
load_after=$(uptime)

# The one fixed buffer a run fills at most, 512 records of the scan's reads
# (197 KiB), and a few pages besides; past it nothing may grow. Off a terminal
# nothing is drawn, so no console output adds to it.
memory_ok() { [ "$touched_growth" -le 216 ] && [ "$touched_beyond" -le 16 ]; }
tty_ok() {
  [ "$tty_writes" -eq 135 ] && [ "$tty_ends" -eq 1 ] && [ "$tty_bad" -eq 0 ] && [ "$tty_short" -eq 0 ] &&
    [ "$screen_row6" = "Processing: 134" ]
}

whole_verdict=$(pass below "$whole_ratio" 1.10)
marginal_verdict=$(pass below "$marginal_ratio" 1.05)
memory_verdict=$(pass memory_ok)
tty_verdict=$(pass tty_ok)
per_record_verdict="not measured (valgrind missing)"
[ -z "$per_record" ] || per_record_verdict=$(pass below "$per_record" 100)

line
echo "SUMMARY ($(nproc) CPUs) for $bin"
line
echo "load before: $load_before"
echo "load after:  $load_after"
printf 'instructions per record (callgrind, 20000 vs 1 record): %s (goal <= 100): %s\n' "${per_record:--}" "$per_record_verdict"
printf 'whole run, 32767 records: glimvor %.3f ms, floor %s ms: ratio %s (goal <= 1.10): %s; to plain cat %s\n' \
  "$run_large" "$floor_large" "$whole_ratio" "$whole_verdict" "$cat_ratio"
printf 'marginal, 32767 less 1 record: glimvor %.3f ms, floor %.3f ms: ratio %s (goal <= 1.05): %s\n' \
  "$(awk -v a="$run_large" -v b="$run_one" 'BEGIN { print a - b }')" \
  "$(awk -v a="$floor_large" -v b="$floor_one" 'BEGIN { print a - b }')" "$marginal_ratio" "$marginal_verdict"
printf '  (medians of %s interleaved rounds; the floor is the faster of dd bs=201216 and cat at each size plus\n' "$rounds"
printf '  the start of an empty C++ program built with the package'"'"'s flags, %.3f ms)\n' "$empty"
printf 'peak memory (max RSS, median): 1 record %s KiB, 134 records %s KiB, 32767 records %s KiB, 98301 records %s KiB\n' \
  "$rss_one" "$rss_small" "$rss_large" "$rss_huge"
printf '  pages touched (minor faults x 4 KiB): 32767 less 1 record %s KiB, 98301 less 32767 %s KiB\n' \
  "$touched_growth" "$touched_beyond"
printf '  (goal: nothing beyond the read buffer, <= 216 KiB, and then no growth, <= 16 KiB): %s\n' "$memory_verdict"
printf 'terminal: %s writes to fd 1 for 134 records, %s malformed, %s short (goal 135, 0, 0): %s\n' \
  "$tty_writes" "$tty_bad" "$tty_short" "$tty_verdict"
printf 'off a terminal: %s writes to fd 1 for 32767 records (nothing is shown off a terminal)\n' "$file_writes"
printf 'whole run on a terminal, 32767 records (median, for information): %s\n' "$tty_timing"
printf 'one record with --html --history on a %s-byte history (for information): %s instructions, %.3f ms\n' \
  "$history_size" "$ir_history" "$run_history"
[ "$whole_verdict$marginal_verdict$memory_verdict$tty_verdict" = PASSPASSPASSPASS ] &&
  [ "$per_record_verdict" != FAIL ]
