#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine; the toolchain file makes it the
# emulator through which CMake and ctest start test programs.
#
#   cmake/wine-run.sh PROGRAM.exe [ARGS...]   run a program
#   cmake/wine-run.sh --start                 start a persistent wineserver and prime it
#   cmake/wine-run.sh --stop                  stop that server
#
# The Wine prefix and a zh_CN.UTF-8 locale (so Chinese file names and texts
# pass through intact) live outside the tree, under $QIHE_CACHE (default
# ~/.cache/qihe). Start the server before a test run: without a persistent,
# primed server every program pays Wine's start-up, and an unprimed one can
# hang the first program.
set -euo pipefail

cache=${QIHE_CACHE:-$HOME/.cache/qihe}
# QIHE_WINE_DISPLAY (an X display, e.g. Xvfb's) lets programs show windows:
# those runs get a prefix of their own, whose desktop knows that display.
export WINEPREFIX=${QIHE_WINEPREFIX:-$cache/wine64-prefix${QIHE_WINE_DISPLAY:+-x11}}
export WINEDEBUG=-all
# Tests read this to skip what Wine does differently from Windows, saying why.
export QIHE_UNDER_WINE=1
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
locales=$cache/locale
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${QIHE_WINE_DISPLAY:-}" ]; then
  export DISPLAY=$QIHE_WINE_DISPLAY
fi

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

mkdir -p "$cache"
# One-time set-up, serialised: ctest may start several programs at once.
exec 9>"$cache/wine-setup.lock"
flock 9
if [ ! -e "$locales/zh_CN.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$locales"
  # localedef warns about the locale's own definitions; the result is sound.
  localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" >/dev/null 2>&1 || [ -e "$locales/zh_CN.UTF-8/LC_CTYPE" ]
fi
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  env LOCPATH="$locales" LC_ALL=zh_CN.UTF-8 "$wine" wineboot --init >/dev/null 2>&1
  "$wineserver" -w
fi
flock -u 9
exec 9>&-
# Through env: bash would try (and fail) to switch its own locale before
# LOCPATH reaches the C library.
wine=(env LOCPATH="$locales" LC_ALL=zh_CN.UTF-8 "$wine")
wineserver=(env LOCPATH="$locales" LC_ALL=zh_CN.UTF-8 "$wineserver")

case "${1:-}" in
  --start)
    "${wineserver[@]}" -p 2>/dev/null || true  # already running: keep it
    "${wine[@]}" cmd /c exit >/dev/null 2>&1
    ;;
  --stop)
    "${wineserver[@]}" -k 2>/dev/null || true
    ;;
  *)
    # Not exec: a program that ends badly is named with its status, so that a
    # program that never got to run can be told from a test that failed.
    status=0
    "${wine[@]}" "$@" || status=$?
    if [ $status -ne 0 ]; then
      echo "wine-run.sh: $(basename "$1") ended with status $status" >&2
    fi
    exit $status
    ;;
esac
