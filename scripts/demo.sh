#!/usr/bin/env bash
# Runs the built program in demo/, a folder of its own beside the checkout's build.
source "$(dirname "$0")/common.sh"
mkdir -p "$VL_ROOT/demo"
cp "$VL_ROOT/build/release/bin/Vesperline" "$VL_ROOT/demo/"
cd "$VL_ROOT/demo"
exec ./Vesperline "$@"
