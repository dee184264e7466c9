#!/usr/bin/env bash
# cmake --install puts the program, a valid launcher and the icons in the usual places.
# Usage: install_test.sh <build folder>
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/quorbel"
desktop-file-validate "$prefix/share/applications/com.merlisk.app.desktop"
for size in 32x32 128x128 256x256; do test -s "$prefix/share/icons/hicolor/$size/apps/quorbel.png"; done
echo "install layout ok"
