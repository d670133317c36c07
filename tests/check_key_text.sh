#!/bin/bash
# The device list key must never appear as a text in a built program or
# library: no run of four or more of its letters, in the order they stand in
# the key, may show up in what `strings` finds in any built .exe or .dll.
#   check_key_text.sh STRINGS BUILD_DIR
set -uo pipefail
strings_tool=$1; build=$2
key=qmvtrak
pieces=()
for ((i = 0; i + 4 <= ${#key}; i++)); do pieces+=(-e "${key:i:4}"); done
status=0; count=0
while IFS= read -r -d '' file; do
  count=$((count + 1))
  if found=$("$strings_tool" -a -n 4 "$file" | grep -F "${pieces[@]}"); then
    echo "$file holds the key text: $found" | head -5
    status=1
  fi
done < <(find "$build" \( -name '*.exe' -o -name '*.dll' \) -not -path '*/CMakeFiles/*' -print0)
echo "$count programs and libraries checked"
[ "$count" -gt 0 ] && exit $status
exit 1
