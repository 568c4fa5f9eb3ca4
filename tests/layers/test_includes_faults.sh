#!/usr/bin/env bash
# The include rule on small trees made to break it: each must fail and name
# the include at fault; the clean tree must pass.
set -u
rule="$(cd "$(dirname "$0")" && pwd)/test_includes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
# tree name, expected text in the output ("" for a tree that passes), then
# the files as PATH=INCLUDE pairs.
check() {
  local name=$1 expect=$2
  shift 2
  local root=$work/$name
  mkdir -p "$root/src"
  for pair in "$@"; do
    mkdir -p "$root/$(dirname "${pair%%=*}")"
    printf '#include %s\n' "${pair#*=}" >>"$root/${pair%%=*}"
  done
  local out status
  out=$(KENBEY_SOURCE_DIR=$root bash "$rule" 2>&1)
  status=$?
  if [[ -z $expect ]]; then
    ((status == 0)) || { echo "FAIL $name: a clean tree was refused: $out"; failed=1; }
  elif ((status == 0)) || ! grep -qF -- "$expect" <<<"$out"; then
    echo "FAIL $name: expected a refusal naming '$expect', got ($status): $out"
    failed=1
  fi
}

check clean "" \
  'src/host/tu/a.h="host/lines/b.h"' 'src/host/lines/b.h="host/base.h"' 'src/host/base.h=<vector>' \
  'src/station/base/s.h=<platform/p.h>' 'src/platform/p.h="pc98/m.h"' 'src/pc98/m.h=<cstdint>'
check two_rooms 'src/host/lines/b.h:1: "host/tu/a.h"' \
  'src/host/tu/a.h="host/lines/b.h"' 'src/host/lines/b.h="host/tu/a.h"'
check three_rooms 'src/host/terminal/c.h:1: "host/tu/a.h"' \
  'src/host/tu/a.h="host/lines/b.h"' 'src/host/lines/b.h="host/terminal/c.h"' \
  'src/host/terminal/c.h="host/tu/a.h"'
check top_and_room 'src/host/base.cpp:1: "host/lines/b.h"' \
  'src/host/lines/b.h="host/base.h"' 'src/host/base.h=<cstdint>' 'src/host/base.cpp="host/lines/b.h"'
check angle_brackets 'src/station/base/s.h:1: "host/base.h" is not a layer' \
  'src/station/base/s.h=<host/base.h>' 'src/host/base.h=<cstdint>'
check climbing 'climbs out of its folder' 'src/pc98/m.h="../host/base.h"'

((failed == 0)) && echo "PASS: the include rule refuses each broken tree and passes the clean one"
exit "$failed"
