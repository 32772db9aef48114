#!/usr/bin/env bash
# The station's live loop as an operator leaves it running: pictavo in a virtual X display (Xvfb)
# on the emulated camera at LIVE_FPS frames per second (default 30), watched for LIVE_FRAMES frames
# (default 10000, counted from the camera trace). Prints the process's CPU use as a share of one
# core (from /proc/PID/stat: user + system time over wall time), the same per thread, and the
# resident set (VmRSS) at the start, the end, its lowest and highest over the run.
# Usage: bench/live_loop.sh [build-dir]   (default build; pictavo and pictavo-host built there;
#        LIVE_PROGRAM=path runs another pictavo binary, e.g. one built from an earlier commit;
#        LIVE_SIM=knobs adds emulated-camera knobs, e.g. pattern=image:PATH;
#        LIVE_FRAMING_GUIDE=0 or 1 stores the FramingGuide setting before the start)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build="$PWD/$build" ;; esac
fps=${LIVE_FPS:-30}
frames=${LIVE_FRAMES:-10000}
warmup=${LIVE_WARMUP_SECONDS:-5}
program=${LIVE_PROGRAM:-$build/app/pictavo}
[ -x "$program" ] || { echo "no $program: build the pictavo target first" >&2; exit 1; }

work=$(mktemp -d)
. "$root/bench/private_station.sh"
cleanup() {
  stop_private_station
  rm -rf "$work"
}
trap cleanup EXIT
trace="$work/camera.trace"
if [ -n "${LIVE_FRAMING_GUIDE:-}" ]; then
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Pictavo]\n"FramingGuide"=dword:%08x\n' \
    "$LIVE_FRAMING_GUIDE" >"$work/registry.reg"
fi
start_private_station "$program" "$work" CAMLINK_SIM="fps=$fps${LIVE_SIM:+,$LIVE_SIM}"

ticks=$(getconf CLK_TCK)
frames_read() { grep -c '^bulk-read' "$trace" 2>/dev/null || echo 0; }
# User + system time: fields 14 and 15, counted after the name in parentheses (it may hold blanks).
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
alive() { kill -0 "$station_pid" 2>/dev/null || { echo "pictavo ended early:" >&2; cat "$work/pictavo.log" >&2; exit 1; }; }

sleep "$warmup"
alive
declare -A thread_start thread_name
for task in /proc/"$station_pid"/task/*; do
  id=${task##*/}
  thread_start[$id]=$(cpu_ticks "$station_pid/task/$id")
  thread_name[$id]=$(cat "$task/comm")
done
start_ticks=$(cpu_ticks "$station_pid")
start_frames=$(frames_read)
start_time=$(date +%s.%N)
rss_start=$(rss_kb)
rss_min=$rss_start
rss_max=$rss_start
echo "pictavo pid $station_pid at $fps fps; watching $frames frames; load average $(cut -d' ' -f1-3 /proc/loadavg)"
while :; do
  sleep 10
  alive
  rss=$(rss_kb)
  ((rss < rss_min)) && rss_min=$rss
  ((rss > rss_max)) && rss_max=$rss
  seen=$(($(frames_read) - start_frames))
  printf '  %6d frames, VmRSS %d kB\n' "$seen" "$rss"
  ((seen >= frames)) && break
done
end_time=$(date +%s.%N)
end_ticks=$(cpu_ticks "$station_pid")
rss_end=$(rss_kb)
wall=$(awk -v a="$start_time" -v b="$end_time" 'BEGIN {print b - a}')
share() { awk -v t="$1" -v hz="$ticks" -v s="$wall" 'BEGIN {printf "%.2f", 100 * t / hz / s}'; }
echo "frames read: $seen in $(printf '%.1f' "$wall") s ($(awk -v n="$seen" -v s="$wall" 'BEGIN {printf "%.1f", n / s}') per s)"
echo "CPU: $(share $((end_ticks - start_ticks))) % of one core"
for id in "${!thread_start[@]}"; do
  [ -r "/proc/$station_pid/task/$id/stat" ] || continue
  echo "  thread $id (${thread_name[$id]}): $(share $(($(cpu_ticks "$station_pid/task/$id") - thread_start[$id]))) %"
done
echo "VmRSS kB: start $rss_start, end $rss_end, lowest $rss_min, highest $rss_max"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

# The close request runs the station's close sequence; the trap ends whatever is left.
PICTAVO_WINDOWS_DIR="$work/windows" "$build/tools/pictavo-host" close >/dev/null 2>&1 || true
for _ in $(seq 50); do kill -0 "$station_pid" 2>/dev/null || break; sleep 0.1; done
