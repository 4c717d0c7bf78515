#!/usr/bin/env bash
# Fails unless every DLL that witness.exe imports ships with Windows itself, so
# the one file runs on a bare PC (no libstdc++, libgcc or libwinpthread DLL).
#   tools/windows/check-imports.sh path/to/witness.exe
set -euo pipefail

exe=${1:?usage: check-imports.sh path/to/witness.exe}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

# System DLLs the node may use; compared without regard to letter case.
allowed='^(kernel32|kernelbase|ntdll|advapi32|bcrypt|crypt32|winhttp|ws2_32|user32|shell32|ole32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'

mapfile -t dlls < <("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
if ((${#dlls[@]} == 0)); then
  echo "check-imports: no import table found in $exe" >&2
  exit 1
fi

bad=0
for dll in "${dlls[@]}"; do
  lower=$(printf '%s' "$dll" | tr 'A-Z' 'a-z')
  if [[ $lower =~ $allowed ]]; then
    echo "ok      $dll"
  else
    echo "FOREIGN $dll" >&2
    bad=1
  fi
done
if ((bad)); then
  echo "check-imports: $exe needs DLLs that Windows does not ship" >&2
  exit 1
fi
