# Shared by bench/backup, bench/verify and bench/restore (sourced, not run):
# a 1 GiB loop device over a file of random data, page cache warm, timing of
# alternating runs, medians and ratios. Needs root for losetup.

root=$(cd "$(dirname "$0")/.." && pwd)
dir=${BENCH_DIR:-/tmp}
runs=${BENCH_RUNS:-5}
cli=${VODRAK_CLI:-$root/build/release/cli/vodrak-cli}
size=$((1024 * 1024 * 1024))
# BENCH_BACKING: another 1 GiB file to put under the loop device instead.
backing=${BENCH_BACKING:-$dir/vodrak-bench-disk.img}
image=$dir/vodrak-bench-image.vrk

if [ "$(id -u)" -ne 0 ]; then
  echo "needs root (losetup)" >&2
  exit 1
fi
if [ ! -x "$cli" ]; then
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target vodrak-cli >/dev/null)
fi
if [ ! -f "$backing" ] || [ "$(stat -c %s "$backing")" -ne "$size" ]; then
  echo "making $backing (1 GiB of random data)" >&2
  head -c "$size" /dev/urandom >"$backing"
fi
dev=$(losetup -f --show "$backing")
trap 'rm -f "$image"; losetup -d "$dev"' EXIT
cat "$backing" >/dev/null
cat "$dev" >/dev/null
expected=$(md5sum <"$backing" | cut -d' ' -f1)

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# side_by_side FIRST SECOND: both commands at once, as two processes; prints
# the first word of FIRST's output when it names a digest, else SECOND's.
# Their joint time is the limit a run that overlaps the two passes can reach.
side_by_side() {
  local out1 out2
  out1=$(mktemp)
  out2=$(mktemp)
  $1 >"$out1" &
  local pid=$!
  $2 >"$out2"
  wait "$pid"
  cut -d' ' -f1 "$out1" "$out2" | grep -m1 -E '^[0-9a-f]{32}$'
  rm -f "$out1" "$out2"
}

declare -A times
# time_tool NAME: runs prepare_NAME (untimed, optional), then run_tool NAME,
# whose standard output must be the expected digest.
time_tool() {
  if declare -F "prepare_$1" >/dev/null; then "prepare_$1"; fi
  local start end digest
  start=$(date +%s.%N)
  digest=$(run_tool "$1")
  end=$(date +%s.%N)
  if [ "$digest" != "$expected" ]; then
    echo "$1 gave '$digest', expected $expected" >&2
    exit 1
  fi
  times[$1]+="$(calc "$end - $start") "
}

# report TITLE TOOL...: medians, then the first tool's ratio to each other.
report() {
  local title=$1
  shift
  echo "$title: 1 GiB loop device, page cache warm, $runs alternating runs each, median wall time:"
  local tool m
  declare -A med
  for tool in "$@"; do
    m=$(echo "${times[$tool]}" | median)
    med[$tool]=$m
    printf '  %-12s %7.3f s  %6.0f MiB/s\n' "$tool" "$m" "$(calc "1024 / $m")"
  done
  for tool in "${@:2}"; do
    printf '  %s / %-12s %.3f\n' "$1" "$tool" "$(calc "${med[$1]} / ${med[$tool]}")"
  done
}
