#!/usr/bin/env bash
# Makes the ten tab pictures of the operator manual (resources/HelpScreenshots/<section>.jpg) from
# the demo job: the program runs in an installation folder of its own, on an X display of its
# own, against the simulated unit and the stand-in service, and each tab is photographed as the
# operator sees it. The program serves the fixed local ports 7777 and 8888, so this refuses to run
# while anything listens on them. Everything it starts is ended when it ends.
#
#   tools/screenshots/make_screenshots.sh [--out DIR] [--width PIXELS]
source "$(dirname "$0")/../../scripts/common.sh"

OUT="$VL_ROOT/resources/HelpScreenshots"
WIDTH=900
while [ $# -gt 0 ]; do
    case "$1" in
        --out) OUT=$2; shift 2 ;;
        --width) WIDTH=$2; shift 2 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

for port in 7777 8888; do
    if ss -Hltn "sport = :$port" | grep -q .; then
        echo "Port $port is in use (another Vesperline or the demo?); not starting a second one." >&2
        exit 1
    fi
done

vl_install_packages xvfb xauth xdotool imagemagick x11-utils
BIN="$VL_ROOT/build/release/bin"
for tool in Vesperline VesperlineMakeJob VesperlineSimUnit VesperlineStandIn; do
    [ -x "$BIN/$tool" ] || { echo "$BIN/$tool is missing: build first (./run or ./test)." >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/vl-screenshots.XXXXXX)
INSTALL="$WORK/install"
mkdir -p "$INSTALL/DB" "$INSTALL/DEPENDENT" "$OUT"
cp "$BIN/Vesperline" "$INSTALL/"
vl_install_resources "$INSTALL/DEPENDENT"

pids=()
cleanup() {
    local pid
    vl_stop_processes "${pids[@]}"
    rm -rf "$WORK"
}
trap cleanup EXIT

# Waits until a command succeeds, polling every 0.2 s; fails after `limit` seconds.
wait_for() {
    local limit=$1
    shift
    local tries=$((limit * 5))
    while ! "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.2
    done
}

# A display of our own: the first free number from 90 up.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 </dev/null &
pids+=($!)
export DISPLAY=":$display"
wait_for 20 xdpyinfo || { echo "Xvfb did not start" >&2; exit 1; }

# The demo job: five hours of the simulated well, the unit drilling on from its last packet.
SEED=7
ROWS=3000
db="$INSTALL/DB/vesperline.db"
start=$(date -d "-$((ROWS * 6)) seconds" '+%Y-%m-%d %H:%M:%S')
"$BIN/VesperlineMakeJob" --out "$db" --rows "$ROWS" --seed "$SEED" --start "$start" >/dev/null
# The stand-in ends when its input ends: it reads a pipe that this script holds open.
mkfifo "$WORK/standin.in"
exec 5<>"$WORK/standin.in"
"$BIN/VesperlineStandIn" --ca-out "$INSTALL/DEPENDENT/corvane_ca.pem" >"$WORK/standin.log" 2>&1 <"$WORK/standin.in" 5<&- &
pids+=($!)
wait_for 20 grep -q '^G_PublisherKey ' "$WORK/standin.log"
"$BIN/VesperlineSimUnit" --link "$INSTALL/unit" --seed "$SEED" --skip "$ROWS" --packet-number $((ROWS + 1)) \
    >"$WORK/simunit.log" 2>&1 </dev/null 5<&- &
pids+=($!)
{
    echo "G_ExtraSerialPorts $INSTALL/unit"
    grep -m1 '^G_CORVANE_HOST ' "$WORK/standin.log"
    grep -m1 '^G_PublisherKey ' "$WORK/standin.log"
} >"$INSTALL/DEPENDENT/param.txt"

(cd "$INSTALL" && exec ./Vesperline) >"$WORK/vesperline.out" 2>&1 </dev/null 5<&- &
app=$!
pids+=($app)

main_window() { xdotool search --sync --onlyvisible --pid "$app" --name "^Vesperline " | head -n 1; }
wait_for 60 main_window || { echo "the main window did not appear" >&2; tail -n 30 "$WORK/vesperline.out" >&2; exit 1; }
win=$(main_window)
# There is no window manager on this display: the window is placed and given the keyboard directly,
# and the pointer is moved and clicked through the XTEST extension as a mouse would.
xdotool windowsize "$win" 1440 900 windowmove "$win" 0 0
xdotool windowfocus --sync "$win" || true

# Live data: at least two more gas packets stored after the start.
rows() { sqlite3 "$db" 'SELECT COUNT(*) FROM VLPackets' 2>/dev/null || echo 0; }
more_rows() { [ "$(rows)" -ge $((ROWS + 2)) ]; }
wait_for 90 more_rows || echo "warning: no live packets arrived; the pictures show the stored job" >&2

snap() {
    local window=$1 name=$2
    import -window "$window" "$WORK/$name.png"
    convert "$WORK/$name.png" -resize "${WIDTH}x>" -strip -quality 82 "$OUT/$name.jpg"
    echo "$OUT/$name.jpg"
}

# The notebook's eleven tabs share its width equally, in a row just under the alarm bar; each is
# clicked as the operator would. The charts load in the background, so each page gets a moment
# to draw before it is taken.
width=$(xdotool getwindowgeometry --shell "$win" | sed -n 's/^WIDTH=//p')
TAB_Y=${VL_SHOT_TAB_Y:-43}
click_tab() {
    local x=$(((2 * $1 + 1) * width / 22))
    xdotool mousemove --window "$win" "$x" "$TAB_Y" click 1
}
sections=(home files_las instrument lag_chart gas_chart chromatograph wits alarms all_data)
settle=(1 1 1 6 8 2 2 2 3)
for i in "${!sections[@]}"; do
    click_tab "$i"
    sleep "${settle[$i]}"
    snap "$win" "${sections[$i]}"
done

# The last tab is no page: it opens the Real-Time Data window.
click_tab 10
rtdv_window() { xdotool search --onlyvisible --pid "$app" --name . | grep -vx "$win" | tail -n 1 | grep .; }
if wait_for 20 rtdv_window; then
    rtdv=$(rtdv_window)
    xdotool windowsize "$rtdv" 1440 900 windowmove "$rtdv" 0 0
    sleep 3
    snap "$rtdv" rtdv
else
    echo "warning: the Real-Time Data window did not open" >&2
fi
