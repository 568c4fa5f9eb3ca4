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

# A header of the project, named between quotes or angle brackets: a path
# that is a file under src/, under the station's folders or next to app's.
project_header() {
  [[ -f src/$1 || -f src/station/$1 || -f src/app/$1 ]]
}

# The folder of host a file or an include names: "tu" for host/tu/..., "(top)"
# for a header at host's top.
host_folder() {
  local rest=${1#*host/}
  if [[ $rest == */* ]]; then echo "${rest%%/*}"; else echo "(top)"; fi
}

failed=0
host_edges=()
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
    path=${BASH_REMATCH[1]}
  elif [[ $text =~ \#[[:space:]]*include[[:space:]]*\<([^\>]*)\> ]]; then
    path=${BASH_REMATCH[1]}
    project_header "$path" || continue
  else
    continue
  fi
  if [[ $path == *..* || $path == ./* ]]; then
    echo "$file:$line: \"$path\" climbs out of its folder; name it from its layer"
    failed=1
  elif ! grep -qE "^($(allowed "$file"))(/|$)" <<<"$path"; then
    echo "$file:$line: \"$path\" is not a layer that ${file%/*} may include"
    failed=1
  elif [[ $file == src/host/* && $path == host/* ]]; then
    from=$(host_folder "$file")
    to=$(host_folder "$path")
    [[ $from != "$to" ]] && host_edges+=("$from $to	$file:$line: \"$path\"")
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' src --include='*.h' --include='*.cpp')

# The folders of host include one another one way only: a folder that reaches
# one that reaches it back (directly or round several) is a circle.
if ((${#host_edges[@]})); then
  loop=$(printf '%s\n' "${host_edges[@]%%	*}" | tsort 2>&1 >/dev/null |
         sed -n '/input contains a loop/d; s/^tsort: //p' | sort -u)
  if [[ -n $loop ]]; then
    echo "the folders of host include one another in a circle:" $loop
    for edge in "${host_edges[@]}"; do
      pair=${edge%%	*}
      grep -qxF "${pair%% *}" <<<"$loop" && grep -qxF "${pair#* }" <<<"$loop" &&
        echo "  ${edge#*	}"
    done
    failed=1
  fi
fi
((failed == 0)) && echo "PASS: every include of src/ keeps to its layer, and host's folders make no circle"
exit "$failed"
