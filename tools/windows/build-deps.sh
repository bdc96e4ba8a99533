#!/usr/bin/env bash
# Builds, once, the static 64-bit Windows libraries that the cross build links: Qt 6 (qtbase and the
# image format plug-ins), SQLite, libsodium, fmt (header-only), GoogleTest and Google Benchmark.
#
# Everything comes from Debian: the sources through `apt-get source`, in an apt state of this script's
# own so that /etc/apt is left as it is, GoogleTest from /usr/src and fmt's headers from libfmt-dev.
# The result goes to $XDG_CACHE_HOME/vesperline/win64-<recipe version> (see vl_win_deps_dir); it cannot
# be moved. A finished build is marked, and a second run does nothing. Raise tools/windows/recipe-version
# when this recipe changes: the next run builds into a new folder.
#
#   VL_DEPS_JOBS   parallel jobs (default: one per processor)
#   VL_WIN_DEPS_DIR  another folder to build into
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

prefix=$(vl_win_deps_dir)
if [ -f "$prefix/.complete" ]; then
    echo "Windows libraries: $prefix"
    exit 0
fi

vl_install_packages --list "$VL_ROOT/tools/windows/packages.txt"

# One build at a time per folder: a second run waits for the first and then finds it finished.
mkdir -p "$(dirname "$prefix")"
exec 8>"$prefix.lock"
if ! flock -n 8; then
    echo "Waiting for another build of $prefix"
    flock 8
fi
if [ -f "$prefix/.complete" ]; then
    echo "Windows libraries: $prefix"
    exit 0
fi

jobs=${VL_DEPS_JOBS:-$(vl_jobs)}
# Every Windows object is compiled without interprocedural register allocation. With it, a caller
# trusts the registers that its own copy of an inline function (a template instance) leaves alone,
# but the linker keeps one copy of each for the whole program, often one compiled with other
# options elsewhere: Qt's random generator called the program's own std::mt19937 and lost a
# register that the copy Qt had seen kept.
no_ipa_ra=-fno-ipa-ra
work="$prefix.work"
stamps="$work/stamps"
toolchain="$VL_ROOT/cmake/toolchains/mingw-w64.cmake"
host=x86_64-w64-mingw32
export VL_WIN_DEPS_DIR="$prefix"
mkdir -p "$prefix" "$stamps" "$work/src"
started=$(date +%s)

step_done() { [ -f "$stamps/$1" ]; }
mark_done() { touch "$stamps/$1"; }
say() { echo "== build-deps: $* ($(($(date +%s) - started)) s)"; }

# Source packages come from the deb-src twins of the machine's own apt sources, in a private state.
apt_private() {
    local a="$work/apt" opts
    opts=(-o "Dir::Etc::SourceList=$a/sources.list" -o "Dir::Etc::SourceParts=$a/sources.list.d"
        -o "Dir::State::Lists=$a/lists" -o "Dir::Cache=$a/cache")
    [ "$(id -u)" -eq 0 ] && opts+=(-o "APT::Sandbox::User=root")
    apt-get "${opts[@]}" "$@"
}

fetch_sources() {
    local a="$work/apt" f
    rm -rf "$a"
    mkdir -p "$a/sources.list.d" "$a/lists/partial" "$a/cache/archives/partial"
    : >"$a/sources.list"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$a/sources.list"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$a/sources.list.d/$(basename "$f")"
    done
    apt_private update -qq
    (cd "$work/src" && apt_private source qt6-base qt6-imageformats sqlite3 libsodium benchmark) \
        >"$work/sources.log" 2>&1 || { tail -n 30 "$work/sources.log"; return 1; }
}

# Runs CMake for one cross-built library, then builds and installs it.
cmake_lib() {
    local name=$1 srcdir=$2
    shift 2
    rm -rf "$work/build-$name"
    cmake -S "$srcdir" -B "$work/build-$name" -G Ninja -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_C_FLAGS="$no_ipa_ra" -DCMAKE_CXX_FLAGS="$no_ipa_ra" \
        -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$work/$name-configure.log" 2>&1 ||
        { tail -n 40 "$work/$name-configure.log"; return 1; }
    cmake --build "$work/build-$name" -j "$jobs" >"$work/$name-build.log" ||
        { grep -B 2 -A 12 -m 5 'error' "$work/$name-build.log" | head -n 80; return 1; }
    cmake --install "$work/build-$name" >/dev/null
}

src_of() { find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1; }

if ! step_done sources; then
    say "fetching sources"
    fetch_sources
    mark_done sources
fi

if ! step_done qtbase; then
    say "qtbase"
    cmake_lib qtbase "$(src_of qt6-base)" \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DINPUT_opengl=no -DINPUT_openssl=no \
        -DFEATURE_optimize_size=ON -DFEATURE_static_runtime=ON -DFEATURE_schannel=ON \
        -DFEATURE_tabletevent=OFF -DFEATURE_pkg_config=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF \
        -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_vulkan=OFF -DFEATURE_testlib=ON
    mark_done qtbase
fi

if ! step_done qtimageformats; then
    say "qtimageformats"
    cmake_lib qtimageformats "$(src_of qt6-imageformats)" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DFEATURE_tiff=OFF
    mark_done qtimageformats
fi

if ! step_done sqlite; then
    say "sqlite"
    s=$(src_of sqlite3)
    rm -rf "$work/build-sqlite" && mkdir -p "$work/build-sqlite"
    # The amalgamation is generated with the machine's own compiler and tclsh.
    (cd "$work/build-sqlite" && "$s/configure" >configure.log && make sqlite3.c >make.log)
    # The same compile-time options as Debian's own library, so both systems behave alike.
    flags=$(grep -o -- '-DSQLITE_[A-Z0-9_]*\(=[A-Za-z0-9_]*\)\?' "$s/debian/rules" | sort -u | tr '\n' ' ')
    # shellcheck disable=SC2086
    $host-gcc-posix -O2 $no_ipa_ra -DSQLITE_THREADSAFE=1 $flags -c "$work/build-sqlite/sqlite3.c" -o "$work/build-sqlite/sqlite3.o"
    mkdir -p "$prefix/lib" "$prefix/include"
    rm -f "$prefix/lib/libsqlite3.a"
    $host-ar rcs "$prefix/lib/libsqlite3.a" "$work/build-sqlite/sqlite3.o"
    cp "$work/build-sqlite/sqlite3.h" "$s/src/sqlite3ext.h" "$prefix/include/" 2>/dev/null ||
        cp "$work/build-sqlite/sqlite3.h" "$prefix/include/"
    echo "$flags" >"$prefix/lib/sqlite3-options.txt"
    mark_done sqlite
fi

if ! step_done sodium; then
    say "libsodium"
    s=$(src_of libsodium)
    # autogen.sh would fetch files from the network; autoreconf needs none.
    (cd "$s" && autoreconf -fi >"$work/sodium-autoreconf.log" 2>&1)
    rm -rf "$work/build-sodium" && mkdir -p "$work/build-sodium"
    (cd "$work/build-sodium" &&
        "$s/configure" --host=$host CC=$host-gcc-posix --prefix="$prefix" --disable-shared --enable-static \
            --enable-minimal --disable-dependency-tracking CFLAGS="-O2 $no_ipa_ra" >configure.log &&
        make -j "$jobs" >make.log && make install >install.log)
    # The library is static: its headers must not declare the functions as imported from a DLL.
    sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DSODIUM_STATIC/' "$prefix/lib/pkgconfig/libsodium.pc"
    mark_done sodium
fi

if ! step_done fmt; then
    say "fmt"
    mkdir -p "$prefix/include" "$prefix/lib/cmake/fmt"
    rm -rf "$prefix/include/fmt"
    cp -r /usr/include/fmt "$prefix/include/fmt"
    cp "$VL_ROOT/tools/windows/fmt-config.cmake" "$prefix/lib/cmake/fmt/fmt-config.cmake"
    mark_done fmt
fi

if ! step_done googletest; then
    say "googletest"
    # Without pthreads, GoogleTest uses Windows' own threads and mutexes.
    cmake_lib googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON
    mark_done googletest
fi

if ! step_done benchmark; then
    say "benchmark"
    s=$(src_of benchmark)
    # Debian's source takes its version from the command line instead of git.
    cmake_lib benchmark "$s" -DGIT_VERSION="${s##*-}" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
        -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_ENABLE_LIBPFM=OFF \
        -DBENCHMARK_INSTALL_DOCS=OFF
    mark_done benchmark
fi

date -u +%FT%TZ >"$prefix/.complete"
rm -rf "$work"
say "done: $prefix ($(du -sh "$prefix" | cut -f1))"
