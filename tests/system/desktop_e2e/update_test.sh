#!/usr/bin/env bash
# An update installed on the real desktop. A user-local release of the program, made by
# scripts/package with a key made here, is unpacked into ~/.local/opt/quorbel and pointed
# at a release site on loopback (MERLISK_UPDATE_URL) and at that key (MERLISK_UPDATE_KEY).
# The site offers a newer release: the same program built with the next version. Through
# the main window's Settings, clicked as a user clicks it and read as a screen reader reads
# it: a release signed by another key is refused with the install-failure text and leaves
# the install byte for byte as it was (and the staging folder an install killed earlier
# left beside it is gone at start); the good release is downloaded, verified and swapped
# in, the program restarts into it, the new program reports the new version and removes
# the install it replaced.
# Usage: update_test.sh <scripts/package> <build dir> <program> <version> <next program> <next version>
package=$1 build=$2 built_program=$3 version=$4 next_program=$5 next_version=$6
source "$(dirname "$0")/common.sh"
page_access="$(dirname "$0")/page_access"
watcher="$(dirname "$0")/../../support/desktop_session/status_notifier_watcher"
tray="$QUORBEL_SESSION_DIR/tray"
target_name=linux-x86_64
install_failed="Update couldn't be installed — try again, or download the latest version from https://quorbel.app"
# The program's windows are read through the accessibility bus.
unset NO_AT_BRIDGE

# Every path under the folder with its kind, mode, size and link target, then every file's
# hash: equal for two folders holding the same bytes.
snapshot() {
  (cd "$1" && find . -printf '%P %y %m %s %l\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
}
page_text() { "$page_access" text 2>/dev/null; }
# (whole before grep looks: a grep that stops early would fail the pipe)
page_shows() { local text; text=$(page_text); grep -qxF -- "$1" <<<"$text"; }
# click <role> <name>: a pointer click on the element once it is in view.
click() {
  local role=$1 name=$2 xy=
  wait_for 'xy=$("$page_access" center "$role" "$name")' 100 || fail "nothing to click: $role '$name'"
  xdotool mousemove $xy click 1 || fail "xdotool"
}
click_once() {
  local xy
  xy=$("$page_access" center "$1" "$2") && xdotool mousemove $xy click 1
}
# The Settings view: by the window's own Settings button while it is open (clicked again
# until the page, which may still be starting, acts on it), else by the tray's.
open_settings() {
  if [ -n "$(xdotool search --onlyvisible --name '^Quorbel$' 2>/dev/null)" ]; then
    wait_for 'page_shows ACCOUNT || { click_once "push button" Settings; false; }' 150
  else
    # (until the watcher has the item of this program, its last one may be an ended one's)
    wait_for '"$watcher" --state "$tray" click Settings' 100 || fail "the tray's Settings could not be clicked"
    wait_for 'page_shows ACCOUNT' 150
  fi || fail "the main window does not show Settings"
}
# Settings' update check up to the question, answered "Update now".
update_now() {
  open_settings
  click "push button" "Check for updates"
  wait_for "xdotool search --name '^Update available\$'" 150 \
    || fail "no update was offered; the page shows: $(page_text | grep -A1 -xF 'Check for updates' | tail -1)"
  click "push button" "Update now"
}
asked() { grep -c "\"GET $1 HTTP" "$work/site.log"; }

# The key the releases are signed with, and another one.
minisign -G -W -p "$work/release.pub" -s "$work/release.key" >/dev/null 2>&1 || fail "minisign -G"
minisign -G -W -p "$work/stranger.pub" -s "$work/stranger.key" >/dev/null 2>&1 || fail "minisign -G"
export MERLISK_UPDATE_KEY
MERLISK_UPDATE_KEY=$(base64 -w0 "$work/release.pub")

# The release site: a folder served on a loopback port the system picks.
site=$work/site
mkdir -p "$site/good" "$site/bad"
/usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$site" >"$work/site.log" 2>&1 &
extra_pids+=($!)
wait_for "grep -q '^Serving HTTP on 127.0.0.1 port ' '$work/site.log'" 100 || fail "the release site did not start"
base=http://127.0.0.1:$(sed -n 's/^Serving HTTP on 127.0.0.1 port \([0-9]*\) .*/\1/p' "$work/site.log")

# The installed release, and the newer one on the site. The bad one names the same archive
# with a signature by the other key.
"$package" --key "$work/release.key" --url "$base/old" --build "$build" --out "$work/old" \
  --program "$built_program" --version "$version" >/dev/null || fail "the installed release was not made"
"$package" --key "$work/release.key" --url "$base/good" --build "$build" --out "$site/good" \
  --program "$next_program" --version "$next_version" --notes "Newer" >/dev/null || fail "the newer release was not made"
archive=quorbel-$next_version-$target_name.tar.gz
[ -f "$site/good/$archive" ] || fail "no archive $archive: $(ls "$site/good")"
minisign -S -s "$work/stranger.key" -m "$site/good/$archive" -x "$work/stranger.minisig" >/dev/null 2>&1 \
  || fail "minisign -S"
/usr/bin/python3 - "$site/good/latest.json" "$site/bad/latest.json" "$(base64 -w0 "$work/stranger.minisig")" <<'PY' \
  || fail "no bad latest.json"
import json, sys
release = json.load(open(sys.argv[1]))
release["platforms"]["linux-x86_64"]["signature"] = sys.argv[3]
json.dump(release, open(sys.argv[2], "w"))
PY

prefix=$HOME/.local/opt/quorbel
mkdir -p "$prefix"
tar -xzf "$work/old/quorbel-$version-$target_name.tar.gz" -C "$prefix" || fail "the release did not unpack"
program=$prefix/bin/quorbel
installed=$(snapshot "$prefix")

# What an install killed while unpacking leaves beside the install: gone once the program
# has started again.
mkdir -p "$HOME/.local/opt/.quorbel.update-Kil123/bin"
cp "$program" "$HOME/.local/opt/.quorbel.update-Kil123/bin/"

# A release signed by another key: refused after its download, nothing installed.
start_program program.log MERLISK_UPDATE_URL="$base/bad"
wait_for "grep -q 'the staging folder of an interrupted update is removed' '$work/program.log'" 100 \
  || fail "the staging folder of an interrupted install was not removed at start"
update_now
wait_for 'page_shows "$install_failed"' 300 \
  || fail "the page does not show the install failure: $(page_text | grep -A1 -xF 'Check for updates' | tail -1)"
grep -q 'ERROR merlisk::updater: update package refused' "$work/program.log" || fail "no refusal in the log"
[ "$(asked /bad/latest.json)" -ge 2 ] || fail "the check and the updater did not both read the site's latest.json"
[ "$(asked "/good/$archive")" = 1 ] || fail "the archive was not downloaded once"
[ "$(snapshot "$prefix")" = "$installed" ] || fail "the refused release changed the install"
[ "$(ls -A "$HOME/.local/opt")" = quorbel ] || fail "left beside the install: $(ls -A "$HOME/.local/opt")"
[ "$(grep -c 'Merlisk starting' "$work/program.log")" = 1 ] || fail "the program restarted after a refused update"
stop_program

# The newer release, signed by the key: verified, swapped in, restarted into.
start_program program2.log MERLISK_UPDATE_URL="$base/good"
update_now
log=$work/program2.log
wait_for "grep -q 'update installed; the previous install is kept until the new one starts' '$log'" 300 \
  || fail "the update was not installed"
wait_for "grep -q 'Merlisk starting version=\"$next_version\"' '$log'" 200 || fail "the new program did not start"
wait_for "grep -q 'update finished; the previous install is removed' '$log'" 100 \
  || fail "the new program did not remove the previous install"
started=$(grep -n "Merlisk starting version=\"$next_version\"" "$log" | cut -d: -f1)
finished=$(grep -n 'update finished; the previous install is removed' "$log" | cut -d: -f1)
[ "$started" -lt "$finished" ] || fail "the previous install went before the new program started"
[ ! -e "$prefix.old" ] || fail "the previous install is still there"
# The same process, now running the new build from the install folder.
[ "$(readlink "/proc/$pid/exe")" = "$program" ] || fail "the program runs from $(readlink "/proc/$pid/exe")"
cmp -s "/proc/$pid/exe" "$next_program" || fail "the running program is not the new build"
wait_for "[ \$(grep -c 'tray icon shown' '$log') -ge 2 ]" 200 || fail "the new program's tray icon is not up"
mkdir "$work/new"
tar -xzf "$site/good/$archive" -C "$work/new" || fail "the archive did not unpack"
[ "$(snapshot "$prefix")" = "$(snapshot "$work/new")" ] || fail "the install is not the new release"
# Its page reports the new version and finds nothing newer at the same site.
open_settings
click "push button" "Check for updates"
wait_for "page_shows \"You're on the latest version (v$next_version)\"" 150 \
  || fail "the new program does not report v$next_version: $(page_text | grep -A1 -xF 'Check for updates' | tail -1)"
page_shows "v$next_version" || fail "the window does not show v$next_version"
stop_program
echo "update test passed"
