#!/bin/sh
# The Wine prefix that the Wine tests share, in WINEPREFIX.
#
#     wine_prefix.sh prepare|stop WINESERVER WINEBOOT WINE
#
# prepare makes the prefix, starts a server that outlives each test's run
# (a new server starts Wine's own services, which takes seconds and would
# show in the call traces of whichever test started it), and narrows Wine's
# call trace (WINEDEBUG=+relay) to the calls that the tests look for: the
# writes, and the zone lookup that tells month.exe's process from Wine's.
# stop ends the server and everything still running in the prefix.
set -eu
action=$1 wineserver=$2 wineboot=$3 wine=$4

case $action in
prepare)
    # Wine's server, and the services that it starts with the prefix, live
    # on after this script: none of them may hold on to its output, or CTest
    # would wait for them. What they say goes to a log, shown on failure.
    log=$WINEPREFIX.log
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Fails when a server already runs, which serves as well.
    "$wineserver" --persistent=60 </dev/null >"$log" 2>&1 || true
    if ! { "$wineboot" --init &&
        "$wine" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /f \
            /d 'KERNEL32.GetTimeZoneInformation;KERNEL32.WriteFile;KERNEL32.WriteConsoleA;KERNEL32.WriteConsoleW'
    } </dev/null >>"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
    ;;
stop)
    "$wineserver" --kill </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 prepare|stop WINESERVER WINEBOOT WINE" >&2
    exit 64
    ;;
esac
