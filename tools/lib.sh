# Shared helpers for the developer scripts. Source, don't run.

repo_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# Configures and builds into build/ (Release with debug info).
build_all() {
  local root; root=$(repo_root)
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build" -j"$(nproc)"
}

# Starts a virtual X display (1920x1080, 24-bit) that only holders of its
# cookie may use, and exports DISPLAY and XAUTHORITY. Its pid is left in
# XVFB_PID and its private folder in XVFB_DIR.
start_xvfb() {
  XVFB_DIR=$(mktemp -d)
  local n
  for n in $(seq 90 250); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    export XAUTHORITY="$XVFB_DIR/Xauthority"
    : >"$XAUTHORITY"
    xauth -q -f "$XAUTHORITY" add ":$n" . "$(mcookie)"
    Xvfb ":$n" -auth "$XAUTHORITY" -screen 0 1920x1080x24 -nolisten tcp -noreset \
      >"$XVFB_DIR/xvfb.log" 2>&1 &
    XVFB_PID=$!
    local tries
    for tries in $(seq 1 100); do
      if [ -S "/tmp/.X11-unix/X$n" ] && xdpyinfo_ok ":$n"; then
        export DISPLAY=":$n"
        return 0
      fi
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$XVFB_PID" 2>/dev/null || true
  done
  echo "could not start Xvfb" >&2
  return 1
}

# True once the display answers.
xdpyinfo_ok() {
  DISPLAY="$1" xdotool getdisplaygeometry >/dev/null 2>&1
}
