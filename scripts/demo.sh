#!/usr/bin/env bash
# The demo: the program in demo/, a folder of its own, on a ready-made job of the simulated well,
# with the simulated unit drilling on from the job's last packet and the stand-in service taking
# the uploads. Everything the demo starts is ended when the program ends.
source "$(dirname "$0")/common.sh"

DEMO="$VL_ROOT/demo"
BIN="$VL_ROOT/build/release/bin"
SEED=7
FIRST_ROWS=3000   # about five hours of drilling

mkdir -p "$DEMO/DB" "$DEMO/DEPENDENT"
cp -f "$BIN/Vesperline" "$DEMO/"
# A new installation gets the resource files; files already there are never overwritten.
vl_install_resources "$DEMO/DEPENDENT"

db="$DEMO/DB/vesperline.db"
if [ ! -f "$db" ]; then
    start=$(date -d "-$((FIRST_ROWS * 6)) seconds" '+%Y-%m-%d %H:%M:%S')
    "$BIN/VesperlineMakeJob" --out "$db" --rows "$FIRST_ROWS" --seed "$SEED" --start "$start" >/dev/null
fi
rows=$(sqlite3 "$db" 'SELECT COUNT(*) FROM VLPackets')

pids=()
cleanup() {
    vl_stop_processes "${pids[@]}"
}
trap cleanup EXIT

# The stand-in service: its certificate authority is trusted through DEPENDENT/corvane_ca.pem.
# It ends when its input ends, so it reads a pipe that this script holds open while the demo runs.
rm -f "$DEMO/standin.in"
mkfifo "$DEMO/standin.in"
exec 5<>"$DEMO/standin.in"
"$BIN/VesperlineStandIn" --ca-out "$DEMO/DEPENDENT/corvane_ca.pem" >"$DEMO/standin.log" 2>&1 <"$DEMO/standin.in" 5<&- &
pids+=($!)
for _ in $(seq 1 100); do
    grep -q '^G_PublisherKey ' "$DEMO/standin.log" 2>/dev/null && break
    sleep 0.1
done
host_line=$(grep -m1 '^G_CORVANE_HOST ' "$DEMO/standin.log" || true)
key_line=$(grep -m1 '^G_PublisherKey ' "$DEMO/standin.log" || true)

# The simulated unit carries on from the job's last packet, its clock at the computer's time.
"$BIN/VesperlineSimUnit" --link "$DEMO/unit" --seed "$SEED" --skip "$rows" --packet-number $((rows + 1)) \
    >"$DEMO/simunit.log" 2>&1 </dev/null 5<&- &
pids+=($!)

# The installation's keys of the demo, replacing those of an earlier run.
param="$DEMO/DEPENDENT/param.txt"
touch "$param"
sed -i -e '/^G_ExtraSerialPorts /d' -e '/^G_CORVANE_HOST /d' -e '/^G_PublisherKey /d' "$param"
{
    echo "G_ExtraSerialPorts $DEMO/unit"
    [ -n "$host_line" ] && echo "$host_line"
    [ -n "$key_line" ] && echo "$key_line"
} >>"$param"

cd "$DEMO"
./Vesperline "$@" 5<&-
