#!/usr/bin/env bash
# cmake --install puts the program, the modem tool, their manual pages and
# the sample files in place, and the installed program names its version.
# Each manual page renders without a warning from man and without words
# run together.
set -euo pipefail
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kenbey-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$KENBEY_BINARY_DIR" --prefix "$prefix" >/dev/null
for file in bin/kenbey bin/kenbey-modem share/man/man1/kenbey.1 \
            share/man/man1/kenbey-modem.1 share/kenbey/kenbey.cfg share/kenbey/general.rty; do
  [[ -e $prefix/$file ]] || { echo "FAIL: $file not installed"; exit 1; }
done
version=$("$prefix/bin/kenbey" --version)
[[ $version =~ ^kenbey\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "FAIL: --version said '$version'"; exit 1; }
if command -v man >/dev/null; then
  for page in kenbey kenbey-modem; do
    file=$prefix/share/man/man1/$page.1
    MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "EXIT STATUS" ||
      { echo "FAIL: the manual page $page(1) does not render"; exit 1; }
    warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [[ -z $warnings ]] || { echo "FAIL: $page(1) renders with warnings: $warnings"; exit 1; }
    # Words that a macro's arguments ran together ("clock=utc),appendedto...").
    run_together=$(MANWIDTH=1000 man -l "$file" 2>/dev/null | col -b | tr -s ' \t' '\n\n' | awk 'length > 32')
    [[ -z $run_together ]] || { echo "FAIL: $page(1) runs words together: $run_together"; exit 1; }
  done
fi
echo "PASS: installed under a prefix; $version"
