#!/bin/sh
# tools/run ends with the app's status: 0 after a clean quit (or after handing
# over to an app that already runs, which also ends the started one with 0),
# the app's own status when it fails, on a display of the caller's and on the
# virtual one it starts itself (with the local test service beside it). What
# it started is gone when it returns.
set -eu
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "tools/run status: $*" >&2; exit 1; }

# A stand-in app: writes down what it was given and ends with $STUB_STATUS.
stub="$scratch/stub-app"
cat >"$stub" <<'EOF'
#!/bin/sh
printf '%s\n%s\n%s\n' "${DISPLAY:-}" "${XAUTHORITY:-}" "${QUORVANE_CA_FILE:-}" >"$STUB_SEEN"
exit "$STUB_STATUS"
EOF
chmod +x "$stub"

# A bundle without a service (API_URL elsewhere) and one with the service on
# a loopback port nobody uses now.
mkdir -p "$scratch/remote" "$scratch/local"
echo '{"API_URL": "api.example.invalid"}' >"$scratch/remote/Info.json"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "{\"API_URL\": \"127.0.0.1:$port\"}" >"$scratch/local/Info.json"

# display (given/none), bundle, the app's status
cases="given remote 0
given remote 3
none local 0
none local 3"

echo "$cases" | while read -r display bundle status; do
  name="display $display, service $bundle, app exits $status"
  seen="$scratch/seen"
  rm -f "$seen"
  if [ "$display" = given ]; then
    set -- env DISPLAY=:4242 XAUTHORITY=/nonexistent
  else
    set -- env -u DISPLAY -u XAUTHORITY
  fi
  actual=0
  "$@" HOME="$scratch" XDG_STATE_HOME="$scratch/state" QUORVANE_RESOURCE_DIR="$scratch/$bundle" \
    STUB_SEEN="$seen" STUB_STATUS="$status" \
    "$source_dir/tools/run" --no-build --app "$stub" >"$scratch/run.log" 2>&1 </dev/null || actual=$?
  [ "$actual" = "$status" ] || fail "$name: exited $actual; printed: $(cat "$scratch/run.log")"
  [ -f "$seen" ] || fail "$name: the app never ran; printed: $(cat "$scratch/run.log")"
  app_display=$(sed -n 1p "$seen")
  app_xauthority=$(sed -n 2p "$seen")
  app_ca=$(sed -n 3p "$seen")
  if [ "$display" = given ]; then
    [ "$app_display" = :4242 ] || fail "$name: the app ran on \"$app_display\""
  else
    case "$app_display" in
      :[0-9]*) ;;
      *) fail "$name: no virtual display for the app (\"$app_display\")" ;;
    esac
    # The virtual display's private folder goes with it.
    [ -n "$app_xauthority" ] || fail "$name: no cookie file for the virtual display"
    [ ! -e "$(dirname "$app_xauthority")" ] || fail "$name: $(dirname "$app_xauthority") is left behind"
  fi
  if [ "$bundle" = local ]; then
    [ -n "$app_ca" ] || fail "$name: the local service did not start; printed: $(cat "$scratch/run.log")"
    if python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 5)' "$port" \
      2>/dev/null; then
      fail "$name: the local service still listens on $port"
    fi
  else
    [ -z "$app_ca" ] || fail "$name: a service started for a remote API_URL"
  fi
done
echo "tools/run status: ok"
