#!/usr/bin/env bash
# Runs a cross-built program under Wine, in a Wine prefix of its own that is made on first use.
# CMake uses it as the emulator of the Windows build, so test discovery and ctest go through it.
#
#   wine-run.sh PREFIX PROGRAM.exe [ARG...]   runs the program; its exit code is passed on
#   wine-run.sh PREFIX --init                 only makes the prefix
#
# The prefix reports Windows 10, has no display (Wine's null graphics driver: windows can be made,
# nothing is shown), installs neither Mono nor Gecko, and maps Segoe UI and MS Shell Dlg 2 to
# Liberation Sans so that text is not drawn in a stray serif. Qt's offscreen platform, which the test
# programs use, is given the Liberation fonts, and the stand-in service its certificates
# (VL_STANDIN_CERTS).
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: wine-run.sh PREFIX (PROGRAM.exe [ARG...] | --init)" >&2
    exit 2
fi
prefix=$(realpath -m "$1")
shift

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$prefix" WINEARCH=win64 WINELOADER="$wine"
export WINEDLLOVERRIDES='mscoree,mshtml,winemenubuilder.exe='
export WINEDEBUG="${WINEDEBUG:--all}"

make_prefix() {
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
        rm -rf "$prefix"
        {
            "$wine" wineboot --init
            "$wine" winecfg -v win10
            "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f
            local font
            for font in 'Segoe UI' 'MS Shell Dlg 2'; do
                "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /t REG_SZ /d 'Liberation Sans' /f
            done
            "$wineserver" -w
            # Qt's offscreen platform, which the tests use, reads font files from one folder.
            mkdir -p "$prefix/fonts"
            ln -sf /usr/share/fonts/truetype/liberation2/*.ttf /usr/share/fonts/truetype/liberation/LiberationSansNarrow*.ttf \
                "$prefix/fonts/"
        } </dev/null >"$prefix.log" 2>&1 || {
            cat "$prefix.log" >&2
            exit 1
        }
        touch "$prefix/.ready"
    fi
    exec 9>&-
}

# Windows has no openssl program: the stand-in service of the tests takes the certificates that
# its own start would make from a folder made here, one per day (they are valid for seven).
standin_certificates() {
    local dir tmp
    dir="$prefix/standin-certs-$(date -u +%Y%m%d)"
    [ -f "$dir/server.pem" ] && { echo "$dir"; return; }
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -f "$dir/server.pem" ]; then
        rm -rf "$prefix"/standin-certs-*
        tmp=$(mktemp -d "$prefix/.certs.XXXXXX")
        (
            cd "$tmp"
            printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature extendedKeyUsage=serverAuth \
                subjectAltName=DNS:localhost,IP:127.0.0.1 >server.ext
            ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
            openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 7 -subj '/CN=Vesperline stand-in CA' \
                -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
            openssl req "${ec[@]}" -keyout server.key -out server.csr -subj /CN=localhost
            openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 7 \
                -extfile server.ext
            rm -f ca.key ca.srl server.csr server.ext
        ) >"$prefix.certs.log" 2>&1 || {
            cat "$prefix.certs.log" >&2
            exit 1
        }
        mv "$tmp" "$dir"
    fi
    exec 9>&-
    echo "$dir"
}

[ -f "$prefix/.ready" ] || make_prefix
if [ "$1" = "--init" ]; then
    exit 0
fi
if [ -z "${VL_STANDIN_CERTS:-}" ] && command -v openssl >/dev/null; then
    certs=$(standin_certificates)
    export VL_STANDIN_CERTS="Z:${certs//\//\\}"
fi

# Wine hides QT_ variables from Windows programs (they belong to the Linux side's Qt) and hands
# WINEQT_ ones over without the prefix: the variables set here are meant for the program.
if [ -z "${QT_QPA_FONTDIR:-}" ]; then
    export QT_QPA_FONTDIR="Z:${prefix//\//\\}\\fonts"
fi
while IFS= read -r name; do
    export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)

# Windows programs end their lines with CR LF; test discovery and logs want plain line feeds.
if [ ! -t 1 ]; then
    exec > >(sed -u 's/\r$//')
fi
exec "$wine" "$@"
