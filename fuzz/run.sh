#!/usr/bin/env bash
# Builds the fuzz targets with clang under ASan and UBSan and runs each for N inputs.
#   fuzz/run.sh [N] [TARGET...]   N inputs per target (default 1000000), every target when none is named
#   fuzz/run.sh --short           20000 inputs per target, as the sanitizer run of ./test does
# At most VL_FUZZ_PARALLEL targets (default 3) run at a time, one process each; the build uses as many
# jobs unless VL_FUZZ_BUILD_JOBS says otherwise. A finding stops that target: the input that caused it
# is left in build/fuzz/findings/<target>/, and the script ends with status 1 after the others have run.
source "$(dirname "$0")/../scripts/common.sh"
cd "$VL_ROOT"

runs=1000000
if [ "${1:-}" = "--short" ]; then
    runs=20000
    shift
elif [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
    runs=$1
    shift
fi
# The slowest first, so that the last to end is a quick one.
all=(param chart_settings serial jetscan las service_answer)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
parallel=${VL_FUZZ_PARALLEL:-3}

vl_install_packages --list "$VL_ROOT/fuzz/packages.txt"
build=build/fuzz
if [ ! -f "$build/build.ninja" ]; then
    CC=clang-16 CXX=clang++-16 cmake -B "$build" -G Ninja -DVL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
fi
cmake --build "$build" -j "${VL_FUZZ_BUILD_JOBS:-$parallel}"

# The corpora start from the seeds and keep what the fuzzer found interesting in earlier runs.
"$build/bin/fuzz_seeds" "$build/seeds"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

run_one() {
    local target=$1 corpus=$build/corpus/$1 findings=$build/findings/$1 timeout=10 max_len
    mkdir -p "$corpus" "$findings"
    # Large enough for every structure of the input (a Jet file of a few dozen pages, a serial
    # line beyond the filter's 64 KiB limit, a settings file with every bank line); larger inputs
    # only slow the search.
    case "$target" in
        jetscan) max_len=131072 ;;
        serial) max_len=72000 ;;
        param | service_answer | las) max_len=16384 ;;
        *) max_len=4096 ;;
    esac
    if "$build/bin/${target}_fuzz" "$corpus" "$build/seeds/$target" -runs="$runs" -max_len="$max_len" \
        -timeout="$timeout" -rss_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1 \
        >"$build/$target.log" 2>&1; then
        echo "$target: $(grep -a -m1 -o 'stat::number_of_executed_units: [0-9]*' "$build/$target.log" | grep -o '[0-9]*$') inputs, no finding"
    else
        echo "$target: FINDING, see $build/$target.log and $findings/"
        return 1
    fi
}

status=0
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
        wait -n || status=1
    done
    run_one "$target" &
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do
    wait -n || status=1
done
wait || status=1
exit $status
