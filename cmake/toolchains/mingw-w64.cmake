# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The static Windows libraries (Qt, SQLite, libsodium, fmt, GoogleTest, Google Benchmark) that
# tools/windows/build-deps.sh builds into one folder of the user's cache, named after the recipe
# version. VL_WIN_DEPS_DIR in the environment points elsewhere.
if(DEFINED ENV{VL_WIN_DEPS_DIR} AND NOT "$ENV{VL_WIN_DEPS_DIR}" STREQUAL "")
    set(VL_WIN_DEPS_DIR "$ENV{VL_WIN_DEPS_DIR}")
else()
    file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../../tools/windows/recipe-version" vl_recipe LIMIT_COUNT 1)
    if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
        set(VL_WIN_DEPS_DIR "$ENV{XDG_CACHE_HOME}/vesperline/win64-${vl_recipe}")
    else()
        set(VL_WIN_DEPS_DIR "$ENV{HOME}/.cache/vesperline/win64-${vl_recipe}")
    endif()
endif()

# That folder is searched like the compiler's own sysroot, and pkg-config sees only its .pc files.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${VL_WIN_DEPS_DIR}")
list(APPEND CMAKE_PREFIX_PATH "${VL_WIN_DEPS_DIR}")
set(ENV{PKG_CONFIG_LIBDIR} "${VL_WIN_DEPS_DIR}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CMake links a system library found as an archive (odbc32) between -Bstatic and -Bdynamic; the
# link must end static, or the C++ runtime and winpthreads that the driver adds last become DLLs.
set(CMAKE_LINK_SEARCH_END_STATIC ON)

# No interprocedural register allocation: a caller must not trust the registers that its own copy
# of an inline function leaves alone, since the linker keeps one copy for the whole program (see
# tools/windows/build-deps.sh, which builds the libraries the same way).
set(CMAKE_C_FLAGS_INIT "-fno-ipa-ra")
set(CMAKE_CXX_FLAGS_INIT "-fno-ipa-ra")
