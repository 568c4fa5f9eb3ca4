#!/usr/bin/env bash
# cmake --install puts the program, the modem tool, the manual page and the
# sample files in place, and the installed program names its version.
set -euo pipefail
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kenbey-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$KENBEY_BINARY_DIR" --prefix "$prefix" >/dev/null
for file in bin/kenbey bin/kenbey-modem share/man/man1/kenbey.1 \
            share/kenbey/kenbey.cfg share/kenbey/general.rty; do
  [[ -e $prefix/$file ]] || { echo "FAIL: $file not installed"; exit 1; }
done
version=$("$prefix/bin/kenbey" --version)
[[ $version =~ ^kenbey\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "FAIL: --version said '$version'"; exit 1; }
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$prefix/share/man/man1/kenbey.1" 2>/dev/null | grep -q "EXIT STATUS" ||
    { echo "FAIL: the manual page does not render"; exit 1; }
fi
echo "PASS: installed under a prefix; $version"
