# Shared by ./run and ./test: installs missing Debian packages and builds a preset.
set -euo pipefail

VL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

vl_sudo() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs every package of packages.txt, of each list given with --list FILE, and any named here
# that dpkg does not list as installed.
vl_install_packages() {
    local lists=("$VL_ROOT/packages.txt") names=() wanted missing=()
    while [ $# -gt 0 ]; do
        case "$1" in
            --list) lists+=("$2"); shift 2 ;;
            *) names+=("$1"); shift ;;
        esac
    done
    wanted=$(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
    for pkg in $wanted "${names[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        vl_sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive vl_sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# The folder of the static Windows libraries that tools/windows/build-deps.sh builds; a new recipe
# version gets a folder of its own. The CMake toolchain file works out the same path.
vl_win_deps_dir() {
    local version
    version=$(head -n 1 "$VL_ROOT/tools/windows/recipe-version")
    echo "${VL_WIN_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vesperline/win64-$version}"
}

# Gives an installation's DEPENDENT folder the resource files (and folders) it lacks; a file that
# is already there is never overwritten, so an operator's own pictures and texts stay.
vl_install_resources() {
    local dest=$1 file rel
    mkdir -p "$dest"
    (cd "$VL_ROOT/resources" && find . -path ./windows -prune -o -type f -print) | while read -r file; do
        rel=${file#./}
        if [ ! -e "$dest/$rel" ]; then
            mkdir -p "$(dirname "$dest/$rel")"
            cp -p "$VL_ROOT/resources/$rel" "$dest/$rel"
        fi
    done
}

# Ends background processes of this shell in good order: SIGTERM first, so that each can tidy up
# (the stand-in service deletes its certificate folder), then SIGKILL for any still running after
# five seconds. Reaps them all.
vl_stop_processes() {
    local pid left i
    [ $# -eq 0 ] && return 0
    for pid in "$@"; do kill -TERM "$pid" 2>/dev/null || true; done
    for i in $(seq 1 50); do
        left=0
        for pid in "$@"; do kill -0 "$pid" 2>/dev/null && left=1; done
        [ "$left" -eq 0 ] && break
        sleep 0.1
    done
    for pid in "$@"; do kill -KILL "$pid" 2>/dev/null || true; done
    for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}

vl_jobs() {
    nproc 2>/dev/null || echo 4
}

# Configures (when needed) and builds one CMake preset.
vl_build_preset() {
    local preset=$1
    shift
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(vl_jobs)" "$@"
}
