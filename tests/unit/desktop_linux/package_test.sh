#!/usr/bin/env bash
# scripts/package makes an archive of the install, a signature that verifies against the
# publisher's key, and a latest.json naming both; the secret key goes nowhere.
# Usage: package_test.sh <source folder> <build folder>
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
minisign -G -W -p "$work/release.pub" -s "$work/release.key" >/dev/null
"$1/scripts/package" --key "$work/release.key" --url "http://127.0.0.1:9/releases/" --build "$2" \
  --out "$work/out" --notes 'Faster "meetings"' >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$2/CMakeCache.txt")
archive="quorbel-$version-linux-x86_64.tar.gz"

test "$(cd "$work/out" && ls | LC_ALL=C sort | tr '\n' ' ')" = "latest.json $archive $archive.minisig "
minisign -V -q -p "$work/release.pub" -m "$work/out/$archive"

python3 - "$work/out" "$archive" "$version" <<'PY'
import base64, json, sys
out, archive, version = sys.argv[1:]
doc = json.load(open(f"{out}/latest.json"))
assert doc["version"] == version, doc
assert doc["notes"] == 'Faster "meetings"', doc
package = doc["platforms"]["linux-x86_64"]
assert package["url"] == f"http://127.0.0.1:9/releases/{archive}", package
assert base64.b64decode(package["signature"]) == open(f"{out}/{archive}.minisig", "rb").read()
PY

# The archive holds the install folder's layout, and its file list names every file.
tar -tzf "$work/out/$archive" | sed 's|^\./||' | grep -v '/$' | grep -v '^$' | LC_ALL=C sort > "$work/entries"
grep -qx 'bin/quorbel' "$work/entries"
grep -qx 'share/applications/com.merlisk.app.desktop' "$work/entries"
tar -xzOf "$work/out/$archive" ./share/quorbel/release-files > "$work/listed"
diff <(grep -vx 'share/quorbel/release-files' "$work/entries") "$work/listed"
if tar -tzf "$work/out/$archive" | grep -q -e '^/' -e '\.\./'; then echo "archive entry leaves the folder" >&2; exit 1; fi
echo "package ok"
