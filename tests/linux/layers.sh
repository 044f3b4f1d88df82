#!/bin/bash
# The Linux backend's layers include only those below them: prints every
# include of platforms/linux that points up or across, and fails if any.
# And every field of the records kept per bus connection is named in
# docs/linux.md, where what ends each is told.
#   tests/linux/layers.sh [platforms/linux [docs/linux.md]]
set -u
here="$(cd "$(dirname "$0")" && pwd)"
docs="$(realpath "${2:-$here/../../docs/linux.md}")"
cd "${1:-$here/../../platforms/linux}" || exit 2
# The folders each layer may include besides its own and the shared
# linux.h beside them.
declare -A below=(
  [boundary]="locate cache toolkits bus windows"
  [locate]="cache toolkits bus"
  [cache]="toolkits bus"
  [toolkits]=""
  [bus]=""
  [windows]=""
  [.]=""
)
bad=0
while IFS= read -r file; do
  from=$(dirname "$file")
  [ -n "${below[$from]+set}" ] || { echo "layers: $file lies in no layer"; bad=1; continue; }
  for included in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
    to=$(dirname "$included")
    [ -n "${below[$to]+set}" ] || continue  # the core's headers, or one beside it
    [ "$to" = "$from" ] || [ "$to" = . ] || [[ " ${below[$from]} " == *" $to "* ]] && continue
    echo "layers: $file includes $included"
    bad=1
  done
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||; s|^\([^/]*\)$|./\1|')
# The cache's record, and the bus layer's record of the same connection.
for record in Connection:cache/atspi_connections.h BusConnection:bus/atspi_bus_connections.h; do
  name=${record%%:*}
  fields=$(sed -n "/^struct $name {/,/^};/p" "${record#*:}" | grep -v '^ *//' |
    grep -v '^struct\|^};' | sed 's/ = [^,;]*//g; s/;.*//' | tr ',' '\n' | awk 'NF { print $NF }')
  [ -n "$fields" ] || { echo "layers: no fields read from struct $name"; bad=1; }
  for field in $fields; do
    grep -q "\`$field\`" "$docs" || { echo "layers: $name::$field is not named in $docs"; bad=1; }
  done
done
exit $bad
