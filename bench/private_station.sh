# Sourced by the benchmark scripts: a private station in its own virtual X display.
# start_private_station PROGRAM WORK [NAME=VALUE...] starts Xvfb (any free display) and PROGRAM on
# the emulated camera with its own settings, window endpoints, drive C, camera lock and camera
# trace ($WORK/camera.trace), so that nothing else running on the machine is touched (a second
# station would close the first); extra NAME=VALUE pairs go into its environment. Sets
# station_pid, xvfb_pid and station_display; stop_private_station ends both.
xvfb_pid=""
station_pid=""
station_display=""

start_private_station() {
  local program=$1 work=$2
  shift 2
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; return 1; }
  station_display=":$(head -n1 "$work/display")"
  env DISPLAY="$station_display" \
    PICTAVO_REGISTRY="$work/registry.reg" PICTAVO_WINDOWS_DIR="$work/windows" XDG_DATA_HOME="$work" \
    XDG_CONFIG_HOME="$work" CAMLINK_DEVICE=sim CAMLINK_SIM_LOCK_DIR="$work" \
    CAMLINK_TRACE="$work/camera.trace" "$@" "$program" >"$work/pictavo.log" 2>&1 &
  station_pid=$!
}

stop_private_station() {
  [ -n "$station_pid" ] && kill "$station_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$station_pid/status"; }
