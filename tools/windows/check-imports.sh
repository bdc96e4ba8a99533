#!/usr/bin/env bash
# Checks that each Windows program given imports only DLLs that come with Windows itself, so that
# the .exe runs when copied alone to a rig's computer. Prints each program's imports; fails on any
# other DLL (a MinGW runtime, a Qt or SQLite DLL, ...).
#   check-imports.sh PROGRAM.exe...
set -euo pipefail

# Windows' own libraries, lower case, as regular expressions.
allowed=(
    kernel32 kernelbase ntdll user32 gdi32 gdiplus advapi32 shell32 shcore shlwapi ole32 oleaut32 comctl32
    comdlg32 uxtheme dwmapi imm32 winmm version winspool\.drv setupapi cfgmgr32 userenv netapi32 wtsapi32
    mpr authz powrprof
    ws2_32 iphlpapi dnsapi winhttp wininet crypt32 secur32 bcrypt ncrypt
    dbghelp odbc32 msvcrt ucrtbase
    'd3d[0-9a-z_]*' dxgi dwrite 'd2d1' dcomp
    'api-ms-win-[a-z0-9-]+' 'ext-ms-win-[a-z0-9-]+'
)
pattern="^($(
    IFS='|'
    echo "${allowed[*]}"
))\.dll$"
objdump=x86_64-w64-mingw32-objdump

if [ $# -eq 0 ]; then
    echo "usage: check-imports.sh PROGRAM.exe..." >&2
    exit 2
fi

status=0
for exe in "$@"; do
    dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
    bad=$(grep -Ev "$pattern" <<<"$dlls" | grep -v '^$' || true)
    echo "$(basename "$exe"): $(tr "\n" " " <<<"$dlls")"
    if [ -n "$bad" ]; then
        echo "  not part of Windows: $(tr "\n" " " <<<"$bad")" >&2
        status=1
    fi
done
exit $status
