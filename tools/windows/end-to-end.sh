#!/usr/bin/env bash
# The real Vesperline.exe under Wine, end to end, from a folder whose name has blanks and
# non-ASCII letters:
#   - the simulated unit (the Linux build) on a pty that the Wine prefix maps to COM1 is found,
#     and its packets are stored (read back from the job database);
#   - port 8888 answers with WITS text;
#   - records are posted over TLS to the stand-in service (the Linux build, a real TLS server);
#   - the log and param.txt end their lines with CR LF;
#   - a second instance prints the stated line and ends with exit code 0;
#   - VesperlineProvision seals the USER CONTROL key by DPAPI and reads it back (the day's code
#     matches one computed here with openssl), and the sealed file does not hold the key;
#   - VesperlineUpdateHelper waits for the running program to end, replaces Vesperline.exe with
#     the new one and starts it.
#
#   end-to-end.sh [WORK-FOLDER]     (default build/windows/e2e)
#
# It uses the local ports 7777 and 8888: run as root, it runs in a network namespace of its own;
# otherwise it holds a lock file while it runs, and waits up to five minutes while another program
# listens on either port, then fails. No display is needed: the
# prefix uses Wine's null graphics driver.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
cd "$VL_ROOT"

work=$(realpath -m "${1:-$VL_ROOT/build/windows/e2e}")
winbin="$VL_ROOT/build/windows/bin"
linbin="$VL_ROOT/build/release/bin"
prefix="$work/wine"
app="$work/Rig 7 Ölçüm Ærø"
wine_run=("$VL_ROOT/tools/windows/wine-run.sh" "$prefix")
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$prefix"

for f in "$winbin"/{Vesperline,VesperlineUpdateHelper,VesperlineProvision}.exe "$linbin"/{VesperlineSimUnit,VesperlineStandIn}; do
    [ -x "$f" ] || [ -f "$f" ] || { echo "end-to-end: $f is missing (build the windows and release presets)" >&2; exit 1; }
done

# A network namespace of its own, where one can be made (as root), has a loopback of its own: the
# ports are then this test's alone. Elsewhere a lock file keeps two of these tests apart.
if [ -z "${VL_E2E_NETNS:-}" ] && unshare --net true 2>/dev/null; then
    exec env VL_E2E_NETNS=1 unshare --net bash -c 'ip link set lo up && exec "$@"' end-to-end "$0" "$work"
fi
if [ -z "${VL_E2E_NETNS:-}" ]; then
    exec 7>/tmp/vesperline-ports-7777-8888.lock
    flock -w 600 7 || { echo "end-to-end: another test holds ports 7777 and 8888" >&2; exit 1; }
fi
ports_taken() { ss -ltnH | awk '{print $4}' | grep -Eq ':(7777|8888)$'; }
for _ in $(seq 1 300); do
    ports_taken || break
    [ "$_" = 1 ] && echo "end-to-end: waiting for ports 7777 and 8888 to be free"
    sleep 1
done
if ports_taken; then
    echo "end-to-end: a program already listens on port 7777 or 8888:" >&2
    ss -ltnp | grep -E ':(7777|8888) ' >&2
    exit 1
fi

pids=()
failures=0
cleanup() {
    local pid
    vl_stop_processes "${pids[@]}"
    # Whatever still runs in this test's own prefix (the copy the update helper started).
    "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT

pass() { echo "  ok: $*"; }
fail() { echo "  FAILED: $*" >&2; failures=$((failures + 1)); }
# wait_for SECONDS COMMAND...: true once the command succeeds, checked every 0.2 s.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" 2>/dev/null; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}

echo "== end-to-end: $app"
rm -rf "$work"
mkdir -p "$app/DEPENDENT"
cp "$winbin"/{Vesperline,VesperlineUpdateHelper,VesperlineProvision}.exe "$app/"
vl_install_resources "$app/DEPENDENT"
winpath() { echo "Z:${1//\//\\}"; }

# The stand-in service on the Linux side; its authority is installed as corvane_ca.pem.
# Both read control lines from a pipe that this script holds open: their input ends with it.
mkfifo "$work/standin.in" "$work/simunit.in"
exec 5<>"$work/standin.in" 6<>"$work/simunit.in"
"$linbin/VesperlineStandIn" --ca-out "$app/DEPENDENT/corvane_ca.pem" >"$work/standin.log" 2>&1 <"$work/standin.in" &
pids+=($!)
wait_for 20 grep -q '^G_PublisherKey ' "$work/standin.log" || { cat "$work/standin.log"; exit 1; }
# VL_E2E_NO_CA=1 leaves the authority out, so that the posts are refused as untrusted.
[ "${VL_E2E_NO_CA:-0}" = 1 ] && rm -f "$app/DEPENDENT/corvane_ca.pem"
{
    grep -m1 '^G_CORVANE_HOST ' "$work/standin.log"
    grep -m1 '^G_PublisherKey ' "$work/standin.log"
} >"$app/DEPENDENT/param.txt"
cp "$app/DEPENDENT/param.txt" "$work/param.written"

# The simulated unit on a pty, which becomes COM1 once the prefix's server restarts.
"$linbin/VesperlineSimUnit" --link "$work/unit" --seed 7 >"$work/simunit.log" 2>&1 <"$work/simunit.in" &
pids+=($!)
wait_for 20 test -L "$work/unit" || { cat "$work/simunit.log"; exit 1; }
pty=$(readlink -f "$work/unit")
"${wine_run[@]}" --init
"${wine_run[@]}" reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$pty" /f >/dev/null
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w

echo "-- the program finds the unit on COM1 and stores its packets"
(cd "$app" && exec "${wine_run[@]}" "$(winpath "$app/Vesperline.exe")" >"$work/first.out" 2>&1 </dev/null) &
first=$!
pids+=($first)
db="$app/DB/vesperline.db"
packets() { [ -f "$db" ] && [ "$(sqlite3 -readonly "$db" 'SELECT COUNT(*) FROM VLPackets' 2>/dev/null || echo 0)" -ge "$1" ]; }
if wait_for 180 packets 3; then
    pass "$(sqlite3 -readonly "$db" 'SELECT COUNT(*) FROM VLPackets') packets stored from COM1"
else
    fail "no packets stored in $db"
    tail -n 30 "$app/vesperline.log" "$work/first.out" >&2 || true
fi
grep -q 'COM1' "$app/vesperline.log" && pass "the log names COM1" || fail "the log does not name COM1"

echo "-- port 8888 answers"
wits() { timeout 15 bash -c 'exec 3<>/dev/tcp/127.0.0.1/8888 && head -c 64 <&3' >"$work/wits.txt" && [ -s "$work/wits.txt" ]; }
if wait_for 60 wits; then pass "port 8888 sent: $(head -c 40 "$work/wits.txt" | tr -d '\r\n')"; else fail "port 8888 sent nothing"; fi

echo "-- records are posted over TLS"
if wait_for 90 grep -q '^POST ' "$work/standin.log"; then
    pass "$(grep -c '^POST ' "$work/standin.log") posts, e.g. $(grep -m1 '^POST ' "$work/standin.log")"
else
    fail "the stand-in received no post"
    grep -i 'corvane\|tls\|ssl' "$app/vesperline.log" | tail -n 10 >&2 || true
fi

echo "-- files end their lines with CR LF"
crlf() { # every finished line of the file ends with CR LF (a writer may be in the middle of one)
    [ -s "$1" ] && [ "$(head -n "$(wc -l <"$1")" "$1" | grep -vc $'\r$')" -eq 0 ]
}
crlf "$app/vesperline.log" && pass "vesperline.log" || fail "vesperline.log has lines without CR LF"

echo "-- a second instance is turned away"
set +e
(cd "$app" && "${wine_run[@]}" "$(winpath "$app/Vesperline.exe")" >"$work/second.out" 2>&1 </dev/null)
second=$?
set -e
line="Another instance of Vesperline is already running. This window will close."
if [ $second -eq 0 ] && grep -qxF "$line" "$work/second.out"; then
    pass "exit code 0 and \"$line\""
else
    fail "second instance: exit code $second, output: $(head -c 300 "$work/second.out")"
fi
kill -0 "$first" 2>/dev/null && pass "the first instance runs on" || fail "the first instance ended"

echo "-- the USER CONTROL key is sealed by DPAPI and read back"
key="e2e-user-control-ключ-$RANDOM"
date=20260314
printf '%s\n' "$key" | "${wine_run[@]}" "$(winpath "$app/VesperlineProvision.exe")" seal-user-control \
    --base "$(winpath "$app")" >"$work/seal.out" 2>&1 || fail "sealing: $(cat "$work/seal.out")"
code=$("${wine_run[@]}" "$(winpath "$app/VesperlineProvision.exe")" code --base "$(winpath "$app")" --date $date 2>&1 |
    tr -d '\r' | tail -n 1 || true)
hex=$(printf '%s' "$date" | openssl dgst -sha256 -hmac "$key" | sed 's/.*= //')
expected=$(printf '%06d' $((0x${hex:0:8} % 1000000)))
[ "$code" = "$expected" ] && pass "the day's code $code matches" || fail "code '$code', expected $expected"
sealed="$app/DEPENDENT/UserControl.sealed"
if [ -s "$sealed" ] && ! grep -qF "$key" "$sealed"; then pass "UserControl.sealed holds no clear key"; else fail "UserControl.sealed missing or in the clear"; fi

echo "-- the update helper replaces the running program"
new="$app/Vesperline.exe.download"
cp "$winbin/Vesperline.exe" "$new"
printf 'e2e update %s' "$RANDOM" >>"$new"  # the same program, told apart by its bytes
want=$(sha256sum <"$new")
# The first instance's Windows process id, from its start-up note (the second one's follows it).
pid=$(sed -n 's/.*log_startup_note: pid=\([0-9]*\).*/\1/p' "$app/vesperline.log" | head -n 1)
(cd "$app" && exec "${wine_run[@]}" "$(winpath "$app/VesperlineUpdateHelper.exe")" --target "$(winpath "$app/Vesperline.exe")" \
    --new "$(winpath "$new")" --pid "$pid" --log "$(winpath "$app/vesperline.log")" >"$work/helper.out" 2>&1 </dev/null) &
helper=$!
pids+=($helper)
sleep 1 # lets the helper start waiting; the order does not matter to it
kill "$first" 2>/dev/null || true
wait "$first" 2>/dev/null || true
set +e
wait "$helper"
helper_code=$?
set -e
if [ $helper_code -eq 0 ] && [ "$(sha256sum <"$app/Vesperline.exe")" = "$want" ]; then
    pass "Vesperline.exe replaced by the new one and started"
else
    fail "helper exit code $helper_code; $(tail -n 5 "$work/helper.out")"
    grep -i 'update' "$app/vesperline.log" | tail -n 10 >&2 || true
fi
starts() { [ "$(grep -c 'VESPERLINE PROGRAM STARTUP' "$app/vesperline.log")" -ge "$1" ]; }
wait_for 60 starts 3 && pass "the new program started" || fail "the new program did not start"
crlf "$app/vesperline.log" && pass "vesperline.log, with the helper's lines, ends its lines with CR LF" ||
    fail "vesperline.log has lines without CR LF after the update"

# param.txt was written here with line feeds; once the program has saved it, CR LF ends each line.
if cmp -s "$app/DEPENDENT/param.txt" "$work/param.written"; then
    echo "  (param.txt was not saved during the run)"
elif crlf "$app/DEPENDENT/param.txt"; then
    pass "param.txt, as the program saved it, ends its lines with CR LF"
else
    fail "param.txt has lines without CR LF"
fi

echo "== end-to-end: $([ $failures -eq 0 ] && echo passed || echo "$failures failed")"
[ $failures -eq 0 ]
