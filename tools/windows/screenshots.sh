#!/usr/bin/env bash
# Takes a picture of each tab of the real Vesperline.exe under Wine, on an X display of its own
# (Xvfb), for a person to look at: OUT/tab-01.png ... tab-11.png.
#
#   screenshots.sh [OUT-FOLDER]      (default build/windows/screenshots)
#
# The program runs in a folder and a Wine prefix of this script's own, with Wine's X11 driver and
# without a remote service (no G_CORVANE_HOST). Tabs are chosen by clicks on the tab bar, found as
# eleven equal parts of the window's width.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
cd "$VL_ROOT"
vl_install_packages xvfb xdotool imagemagick x11-utils

out=$(realpath -m "${1:-$VL_ROOT/build/windows/screenshots}")
work="$VL_ROOT/build/windows/screenshots.work"
prefix="$work/wine"
wine_run=("$VL_ROOT/tools/windows/wine-run.sh" "$prefix")
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$prefix"

rm -rf "$work" "$out"
mkdir -p "$work/app/DEPENDENT" "$out"
cp build/windows/bin/Vesperline.exe "$work/app/"
vl_install_resources "$work/app/DEPENDENT"
"${wine_run[@]}" --init
"${wine_run[@]}" reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
"$wineserver" -w

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display

(cd "$work/app" && exec "${wine_run[@]}" Vesperline.exe >"$work/program.out" 2>&1 </dev/null) &
window=""
for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --name '^Vesperline [0-9]' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "screenshots: no main window appeared" >&2; tail -n 20 "$work/program.out" >&2; exit 1; }
sleep 3 # the first paint and the tabs' first loads
eval "$(xdotool getwindowgeometry --shell "$window")"
# The tab bar lies under the caption that Wine draws inside the window, about 42 pixels down.
for i in $(seq 1 11); do
    xdotool mousemove --window "$window" $(((2 * i - 1) * WIDTH / 22)) 42 click 1
    sleep 2
    import -window root "$out/tab-$(printf %02d "$i").png"
done
echo "Screenshots: $out"
