# Shared by ./run and ./test: installs missing Debian packages and builds a preset.
set -euo pipefail

VL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

vl_sudo() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs every package of packages.txt (and any named here) that dpkg does not list as installed.
vl_install_packages() {
    local wanted missing=()
    wanted=$(grep -v '^\s*#' "$VL_ROOT/packages.txt" | grep -v '^\s*$')
    for pkg in $wanted "$@"; do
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
