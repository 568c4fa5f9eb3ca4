#!/usr/bin/env bash
# The one-way rule, file by file.  The compiler refuses a wrong "layer/file.h"
# in any file it compiles as part of its own layer, but not two cases: a path
# that climbs out of the file's folder ("../../pc98/ring.h" resolves next to
# the including file), and a header that only another layer's files include
# (a pc98 header naming a host header compiles wherever host is seen).  This
# reads every include of src/ against what each layer may see.
set -u
cd "${KENBEY_SOURCE_DIR:-$(dirname "$0")/../..}" || exit 1

station_rooms='base|control|engine|screen|messages|config|log|morse'
# What the files under a folder may include, as the first part of the path.
allowed() {
  case $1 in
    src/station/*) echo "$station_rooms|platform" ;;
    src/platform/*) echo "platform|pc98" ;;
    src/pc98/*) echo "pc98" ;;
    src/modem/*) echo "modem" ;;
    src/host/disk/*) echo "host/disk|pc98" ;;
    src/host/*) echo "host|pc98|modem" ;;
    src/app/*) echo "$station_rooms|platform|pc98|modem|host|[a-z_]+\.h" ;;
  esac
}

failed=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  path=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"${rest#*:}")
  if [[ $path == *..* || $path == ./* ]]; then
    echo "$file:$line: \"$path\" climbs out of its folder; name it from its layer"
    failed=1
  elif ! grep -qE "^($(allowed "$file"))(/|$)" <<<"$path"; then
    echo "$file:$line: \"$path\" is not a layer that ${file%/*} may include"
    failed=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src --include='*.h' --include='*.cpp')
((failed == 0)) && echo "PASS: every include of src/ keeps to its layer"
exit "$failed"
