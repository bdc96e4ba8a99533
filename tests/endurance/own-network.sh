#!/bin/sh
# Runs a command in a network namespace of its own, with only a loopback interface: as root
# directly, otherwise inside a user namespace of its own. Fails without running the command where
# the system allows neither.
run='ip link set lo up && exec "$@"'
if unshare -n true 2>/dev/null; then
    exec unshare -n sh -c "$run" sh "$@"
fi
exec unshare -rn sh -c "$run" sh "$@"
