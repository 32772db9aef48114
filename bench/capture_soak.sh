#!/usr/bin/env bash
# Memory over a day of captures: pictavo in a virtual X display on the emulated camera (30 fps),
# a capture (Alt+C, no review, the fixed-name file of SOAK_CAPTURE_TYPE: 1 JPG, 2 BMP; default 1)
# every SOAK_INTERVAL seconds (default 5), SOAK_CAPTURES times (default 120: ten minutes).
# Each capture is waited for (its file replaced) before the interval runs. Prints the resident set
# (VmRSS) before the first capture, after the first, after the last, and its lowest and highest
# over the captures, each read at the end of a capture's interval, and how many captures were
# delivered.
# Usage: bench/capture_soak.sh [build-dir]   (default build; pictavo built there;
#        SOAK_PROGRAM=path runs another pictavo binary, e.g. one built from an earlier commit)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build="$PWD/$build" ;; esac
interval=${SOAK_INTERVAL:-5}
captures=${SOAK_CAPTURES:-120}
program=${SOAK_PROGRAM:-$build/app/pictavo}
[ -x "$program" ] || { echo "no $program: build the pictavo target first" >&2; exit 1; }

work=$(mktemp -d)
. "$root/bench/private_station.sh"
cleanup() {
  stop_private_station
  rm -rf "$work"
}
trap cleanup EXIT
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' '[HKEY_CURRENT_USER\Software\Pictavo]' \
  "\"Capture Type\"=dword:0000000${SOAK_CAPTURE_TYPE:-1}" '"Save File Type"=dword:00000000' \
  '"PreviewCapture"=dword:00000000' '"FlashCapture"=dword:00000000' >"$work/registry.reg"
start_private_station "$program" "$work" CAMLINK_SIM=fps=30 QT_QPA_PLATFORM=xcb
alive() { kill -0 "$station_pid" 2>/dev/null || { echo "pictavo ended early:" >&2; cat "$work/pictavo.log" >&2; exit 1; }; }
xdo() { DISPLAY="$station_display" xdotool "$@"; }
# The delivered file (drive C is $XDG_DATA_HOME/pictavo/drive_c): its time stamp and inode change
# at each delivery, as it is replaced by rename.
[ "${SOAK_CAPTURE_TYPE:-1}" = 2 ] && delivered="$work/pictavo/drive_c/Tresno USB.BMP" ||
  delivered="$work/pictavo/drive_c/Tresno USB.JPG"
stamp() { stat -c '%i %Y.%y' "$delivered" 2>/dev/null || echo none; }

window=$(xdo search --sync --onlyvisible --name '^Pictavo$' | head -n1)
sleep 5
alive
rss_before=$(rss_kb)
echo "pictavo pid $station_pid; $captures captures, one every $interval s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "VmRSS before the first capture: $rss_before kB"
rss_min=""
rss_max=0
deliveries=0
for i in $(seq "$captures"); do
  before=$(stamp)
  started=$(date +%s.%N)
  xdo windowfocus --sync "$window" key alt+c
  for _ in $(seq 300); do [ "$(stamp)" != "$before" ] && break; sleep 0.1; done
  [ "$(stamp)" != "$before" ] && deliveries=$((deliveries + 1))
  sleep "$(awk -v s="$started" -v n="$(date +%s.%N)" -v i="$interval" 'BEGIN {r = i - (n - s); print (r > 0 ? r : 0)}')"
  alive
  rss=$(rss_kb)
  [ "$i" -eq 1 ] && rss_first=$rss
  [ -z "$rss_min" ] || ((rss < rss_min)) && rss_min=$rss
  ((rss > rss_max)) && rss_max=$rss
  ((i % 10 == 0)) && printf '  %4d captures, VmRSS %d kB\n' "$i" "$rss"
done
echo "captures delivered: $deliveries of $captures"
echo "VmRSS kB: before $rss_before, after the first capture $rss_first, after the last $rss, lowest $rss_min, highest $rss_max"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
PICTAVO_WINDOWS_DIR="$work/windows" "$build/tools/pictavo-host" close >/dev/null 2>&1 || true
for _ in $(seq 50); do kill -0 "$station_pid" 2>/dev/null || break; sleep 0.1; done
