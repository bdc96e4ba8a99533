#!/usr/bin/env bash
# Makes the folder and the zip that go to a rig's computer:
#
#   build/package/Vesperline-<version>-win64/       and   build/package/Vesperline-<version>-win64.zip
#     Vesperline.exe, VesperlineUpdateHelper.exe, VesperlineProvision.exe   (stripped)
#     DEPENDENT/        the resource files the program reads beside param.txt, the manual's pictures included
#     LICENSES/         the licences of everything linked into the programs, and NOTICE.txt
#     relink/           the program's own object files and a script that links them against
#                       another build of Qt, as the LGPL allows the user to do
#
#   package.sh [OUT-FOLDER]
#
# Builds what is missing first (the libraries once into the user's cache, then the windows preset)
# and checks that the programs import only Windows' own DLLs.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
cd "$VL_ROOT"

out_root=$(realpath -m "${1:-$VL_ROOT/build/package}")
programs=(Vesperline VesperlineUpdateHelper VesperlineProvision)
host=x86_64-w64-mingw32

vl_install_packages --list "$VL_ROOT/tools/windows/packages.txt"
tools/windows/build-deps.sh
deps=$(vl_win_deps_dir)
cmake --preset windows >/dev/null
cmake --build --preset windows -j "${VL_JOBS:-$(vl_jobs)}" --target "${programs[@]}"
bin=build/windows/bin
exes=()
for p in "${programs[@]}"; do exes+=("$bin/$p.exe"); done
tools/windows/check-imports.sh "${exes[@]}" >/dev/null
version=$(sed -n 's/^project(Vesperline VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="Vesperline-$version-win64"
dir="$out_root/$name"
rm -rf "$dir" "$dir.zip"
mkdir -p "$dir/DEPENDENT" "$dir/LICENSES" "$dir/relink/objects"

for p in "${programs[@]}"; do
    $host-strip -o "$dir/$p.exe" "$bin/$p.exe"
done
vl_install_resources "$dir/DEPENDENT"

# --- Licences -----------------------------------------------------------------------------------
# Debian's copyright file of each source package that is linked in names every author and licence
# of that source, bundled third-party code included.
copyright() { # package -> its Debian copyright file
    local f="/usr/share/doc/$1/copyright"
    [ -f "$f" ] || { echo "package.sh: $f is missing (is $1 installed?)" >&2; exit 1; }
    echo "$f"
}
source_version() { dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || echo unknown; }
cp "$(copyright qt6-base-dev)" "$dir/LICENSES/Qt-base.txt"
cp "$(copyright qt6-image-formats-plugins)" "$dir/LICENSES/Qt-imageformats.txt"
cp "$(copyright libsqlite3-dev)" "$dir/LICENSES/SQLite.txt"
cp "$(copyright libsodium-dev)" "$dir/LICENSES/libsodium.txt"
cp "$(copyright libfmt-dev)" "$dir/LICENSES/fmt.txt"
cp "$(copyright mingw-w64-common)" "$dir/LICENSES/mingw-w64-runtime.txt"
cp "$(copyright gcc-mingw-w64-base)" "$dir/LICENSES/GCC-runtime.txt"
cp /usr/share/common-licenses/LGPL-3 "$dir/LICENSES/LGPL-3.txt"
cp /usr/share/common-licenses/GPL-3 "$dir/LICENSES/GPL-3.txt"

qt_version=$(source_version qt6-base-dev)
cat >"$dir/LICENSES/NOTICE.txt" <<EOF
Vesperline $version for 64-bit Windows

The three programs are statically linked: the libraries below are inside each .exe, and no DLL
other than Windows' own is needed. Each was built from the Debian 12 source package named here;
the file beside this one holds that package's copyright and licence statement.

  Qt 6 qtbase (Core, Gui, Widgets, Network, Test)   qt6-base $qt_version               Qt-base.txt
    with the copies of zlib, libpng, libjpeg, PCRE2, FreeType, HarfBuzz, double-conversion
    and the other third-party code that this source carries
  Qt 6 image format plug-ins (with libwebp)         qt6-imageformats $(source_version qt6-image-formats-plugins)   Qt-imageformats.txt
  SQLite 3                                          sqlite3 $(source_version libsqlite3-dev)       SQLite.txt
  libsodium                                         libsodium $(source_version libsodium-dev)     libsodium.txt
  fmt (compiled in from its headers)                fmt $(source_version libfmt-dev)           fmt.txt
  MinGW-w64 runtime and winpthreads                 mingw-w64 $(source_version mingw-w64-common)     mingw-w64-runtime.txt
  GCC runtime (libstdc++, libgcc)                   gcc-mingw-w64 $(source_version gcc-mingw-w64-base)  GCC-runtime.txt

Qt is used under the GNU Lesser General Public License, version 3 (LGPL-3.txt, which builds on
GPL-3.txt). The GCC runtime libraries are covered by the GCC Runtime Library Exception, which
places no condition on these programs.

Getting Qt's source
  The exact source that was built is the Debian source package above, for example
    apt-get source qt6-base=$qt_version
  on Debian 12. It was configured as relink/build-deps.sh shows (a static build with schannel, no
  OpenGL, D-Bus, SQL or XML modules).

Using another Qt (relinking)
  You may change Qt, or use another build of it, and link Vesperline.exe against it yourself.
  The folder relink/ holds everything of Vesperline that is needed for that: its compiled object
  files and archives, and relink.sh, which links them exactly as the original was linked.

  1. Build a static Qt 6.4 for x86_64-w64-mingw32 (the mingw-w64 compilers with the POSIX thread
     model), with the same modules and plug-ins as relink/build-deps.sh builds, and install it
     into a folder of your choice. relink/build-deps.sh does all of this on Debian 12 when run
     from a source tree; VL_WIN_DEPS_DIR chooses the folder.
  2. Run   QT_PREFIX=/path/to/that/folder relink/relink.sh
     It writes relink/Vesperline.exe. SQLite and libsodium are taken from relink/lib, so the Qt
     folder needs to hold Qt only.
  3. Put the new Vesperline.exe in place of the old one.

  A Qt whose interface differs from the one these objects were compiled against (another minor
  version, other features) may not link, or may not run; that is the one limit of this route.
EOF

# --- Relinking kit --------------------------------------------------------------------------------
# The link command of Vesperline.exe as the build ran it, with the program's own objects moved into
# the kit and the libraries' folder left to the one who relinks.
link=$(ninja -C build/windows -t commands bin/Vesperline.exe | tail -n 1)
link=${link#: && }
link=${link%% && *}
kit_args=()
read -r -a words <<<"$link"
skip=0
for w in "${words[@]}"; do
    if [ $skip = 1 ]; then skip=0; continue; fi
    case "$w" in
        -o) kit_args+=(-o '"$kit/Vesperline.exe"'); skip=1 ;;
        -Wl,--out-implib,*) ;;
        */libsqlite3.a | */libsodium.a)
            mkdir -p "$dir/relink/lib"
            cp "$w" "$dir/relink/lib/"
            kit_args+=("\"\$kit/lib/$(basename "$w")\"")
            ;;
        "$deps"/*) kit_args+=("\"\$QT_PREFIX/${w#"$deps"/}\"") ;;
        *.obj | *.res | *.a)
            obj=$(echo "$w" | tr '/' '_')
            cp "build/windows/$w" "$dir/relink/objects/$obj"
            kit_args+=("\"\$kit/objects/$obj\"")
            ;;
        */x86_64-w64-mingw32-g++-posix) kit_args+=(x86_64-w64-mingw32-g++-posix) ;;
        *) kit_args+=("$w") ;;
    esac
done
{
    echo '#!/usr/bin/env bash'
    echo '# Links Vesperline.exe from the objects in this folder against the static Qt in $QT_PREFIX.'
    echo '# See ../LICENSES/NOTICE.txt.'
    echo 'set -euo pipefail'
    echo 'kit=$(cd "$(dirname "$0")" && pwd)'
    echo ': "${QT_PREFIX:?set QT_PREFIX to the folder of a static Qt 6 for x86_64-w64-mingw32}"'
    echo "${kit_args[*]}"
    echo 'echo "Linked $kit/Vesperline.exe"'
} >"$dir/relink/relink.sh"
chmod +x "$dir/relink/relink.sh"
cp tools/windows/build-deps.sh "$dir/relink/build-deps.sh"

(cd "$out_root" && rm -f "$name.zip" && zip -q -r -9 "$name.zip" "$name")
echo "Package: $dir"
echo "Zip:     $dir.zip ($(du -h "$dir.zip" | cut -f1))"
