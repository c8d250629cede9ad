#!/usr/bin/env bash
# Starts and stops the stand-in vendor service as a Linux process for the
# Windows vendor tests, which run under Wine and reach it on 127.0.0.1.
#
#   vendor_service_ctl.sh start DIR   serve from DIR; returns once DIR/port is written
#   vendor_service_ctl.sh stop DIR    stop the service started for DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
action=${1:?start or stop} dir=${2:?folder}
pidfile="$dir.pid"

case "$action" in
  start)
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
    rm -rf "$dir" && mkdir -p "$dir"
    # Its own session, and no pipe of ctest's kept open.
    setsid python3 "$here/vendor_service.py" --dir "$dir" </dev/null >/dev/null 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 200); do
      [ -s "$dir/port" ] && exit 0
      sleep 0.05
    done
    echo "the stand-in vendor service did not start" >&2
    exit 1
    ;;
  stop)
    if [ -f "$pidfile" ]; then
      kill "$(cat "$pidfile")" 2>/dev/null || true
      rm -f "$pidfile"
    fi
    rm -rf "$dir"
    ;;
  *)
    sed -n '2,6p' "$0" >&2
    exit 2
    ;;
esac
