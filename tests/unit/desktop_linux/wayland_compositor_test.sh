#!/usr/bin/env bash
# The real program in a real Wayland session: sway's headless back end with Xwayland, a
# private session bus, no desktop portal. The program's windows open through Xwayland, and
# with no global shortcuts portal it warns that the hotkeys only reach X11 windows. sway
# does not run as root: as root, the session runs as the user "nobody". Skipped (77) where
# sway or Xwayland is not installed.
# Usage: wayland_compositor_test.sh <quorbel executable>
set -uo pipefail
program=$1
for tool in sway swaymsg Xwayland dbus-daemon xwininfo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed" >&2; exit 77; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/quorbel-wayland.XXXXXX")
chmod 755 "$dir"
pids=()
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  "${as_user[@]}" test -x "$program" || { echo "skipped: the user nobody cannot run $program" >&2; exit 77; }
fi
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
fail() {
  echo "FAIL: $*" >&2
  for f in "$dir"/*.log; do [ -s "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }; done
  exit 1
}
# wait_for <command> <limit in tenths of a second>, scaled by the tests' time scale.
source "$(cd "$(dirname "$0")/../../support/desktop_session" && pwd)/deadlines.sh"

mkdir -p "$dir/home" "$dir/run"
chmod 700 "$dir/run"
[ ${#as_user[@]} -gt 0 ] && chown 65534:65534 "$dir/home" "$dir/run"
base_env=(HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config"
          XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache" PATH="$PATH" NO_AT_BRIDGE=1)
run_user() { "${as_user[@]}" env -i "${base_env[@]}" "$@"; }

{ read -r bus; read -r bus_pid; } < <(run_user dbus-daemon --session --fork --nosyslog --print-address=1 \
  --print-pid=1 2>"$dir/dbus.log")
[ -n "${bus:-}" ] || fail "the session bus did not start"
base_env+=(DBUS_SESSION_BUS_ADDRESS="$bus")

# The compositor writes its displays once it runs its start-up commands.
cat >"$dir/sway.config" <<CONFIG
xwayland enable
exec sh -c 'printf "%s %s %s\n" "\$WAYLAND_DISPLAY" "\$DISPLAY" "\$SWAYSOCK" >"$dir/home/displays.tmp" && mv "$dir/home/displays.tmp" "$dir/home/displays"'
CONFIG
chmod 644 "$dir/sway.config"
# (started here, not through run_user, so $! is the process itself)
"${as_user[@]}" env -i "${base_env[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$dir/sway.config" >"$dir/sway.log" 2>&1 &
pids+=($!)
wait_for "[ -s '$dir/home/displays' ]" 100 || fail "sway did not start"
read -r wayland display swaysock <"$dir/home/displays"
base_env+=(WAYLAND_DISPLAY="$wayland" DISPLAY="$display" SWAYSOCK="$swaysock" XDG_SESSION_TYPE=wayland)

"${as_user[@]}" env -i "${base_env[@]}" "$program" >"$dir/program.log" 2>&1 &
pid=$!
pids+=($pid)
# The first start opens the main window: an Xwayland client in sway's tree.
window_in_tree() {
  run_user swaymsg -t get_tree | python3 -c '
import json, sys
def nodes(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from nodes(c)
sys.exit(0 if any(n.get("name") == "Quorbel" and n.get("shell") == "xwayland" for n in nodes(json.load(sys.stdin))) else 1)'
}
wait_for window_in_tree 300 || fail "no main window in the Wayland session: $(run_user swaymsg -t get_tree | head -c 600)"
win=$(run_user xwininfo -root -tree | awk '/"Quorbel"/ {print $1; exit}')
[ -n "$win" ] || fail "the main window is not an X11 window of Xwayland"
run_user xwininfo -id "$win" | grep -q "Map State: IsViewable" || fail "the main window is not mapped"
grep -q "WARN merlisk::hotkey: hotkeys only reach X11 windows in this Wayland session" "$dir/program.log" \
  || fail "no warning that the hotkeys reach only X11 windows"
kill -0 "$pid" || fail "the program ended"
kill -TERM "$pid"
wait "$pid"
code=$?
[ "$code" = 0 ] || fail "the program ended with $code"
echo "wayland compositor test passed"
