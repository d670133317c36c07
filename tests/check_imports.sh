#!/bin/bash
# Every Windows program and library must run without MinGW runtime DLLs:
# each DLL it imports must be one that Windows itself provides.
#   check_imports.sh OBJDUMP BUILD_DIR
set -uo pipefail
objdump=$1; build=$2
allowed='^(kernel32|user32|gdi32|comctl32|comdlg32|advapi32|shell32|ole32|oleaut32|uuid|setupapi|hid|winmm|ws2_32|version|bcrypt|msvcrt|rpcrt4|shlwapi|cfgmgr32|userenv|uxtheme|imm32|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
status=0; count=0
while IFS= read -r -d '' file; do
  count=$((count + 1))
  for dll in $("$objdump" -p "$file" | awk '/DLL Name:/ { print tolower($3) }'); do
    if ! [[ $dll =~ $allowed ]]; then
      echo "$file imports $dll"
      status=1
    fi
  done
done < <(find "$build" \( -name '*.exe' -o -name '*.dll' \) -not -path '*/CMakeFiles/*' -print0)
echo "$count programs and libraries checked"
[ "$count" -gt 0 ] && exit $status
exit 1
