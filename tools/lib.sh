# Shared helpers for the developer scripts. Source, don't run.

repo_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# Configures and builds into build/ (Release with debug info).
build_all() {
  local root; root=$(repo_root)
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build" -j"$(nproc)"
}

# Configures and builds the suite with sanitizers (e.g. address,undefined or
# thread) into its own folder under the repository: build_sanitized FOLDER
# SANITIZERS [TARGET...]. Without targets it builds everything. BUILD_JOBS
# caps the parallel jobs (default: one per processor).
build_sanitized() {
  local root; root=$(repo_root)
  local folder=$1 sanitizers=$2
  shift 2
  cmake -S "$root" -B "$root/$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_SANITIZE="$sanitizers" >/dev/null
  local targets=() target
  for target in "$@"; do
    targets+=(--target "$target")
  done
  cmake --build "$root/$folder" -j"${BUILD_JOBS:-$(nproc)}" "${targets[@]}"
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

# Runs the suite of a build folder (extra arguments go to ctest). Failed tests
# are run again, up to twice; the run fails only for tests that fail every
# time, and it ends by listing the tests that passed only on a retry.
run_tests_listing_retries() {
  local build=$1
  shift
  local failedLog="$build/Testing/Temporary/LastTestsFailed.log"
  rm -f "$failedLog"
  if "$(repo_root)/tools/test-session" ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"; then
    return 0
  fi
  if [ ! -s "$failedLog" ]; then
    return 1
  fi
  local firstFailures status=0
  firstFailures=$(cut -d: -f2- "$failedLog" | sort)
  "$(repo_root)/tools/test-session" ctest --test-dir "$build" --output-on-failure -j"$(nproc)" \
    --rerun-failed --repeat until-pass:2 "$@" || status=$?
  local stillFailing=""
  if [ "$status" -ne 0 ] && [ -s "$failedLog" ]; then
    stillFailing=$(cut -d: -f2- "$failedLog" | sort)
  fi
  local retried
  retried=$(comm -23 <(echo "$firstFailures") <(echo "$stillFailing") | sed '/^$/d')
  if [ -n "$retried" ]; then
    echo
    echo "Tests that passed only on a retry (each one is a defect to mend):"
    echo "$retried" | sed 's/^/  /'
  fi
  return "$status"
}
