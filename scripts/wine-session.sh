# Sourced by the scripts that run Windows programs. Gives them a private Wine
# prefix, an Xvfb display and a running wineserver, and stops exactly the
# processes it started (by their ids) when the calling shell exits.
#   wine_session_start PREFIX_DIR
#   wine_session_stop            (also run from an EXIT trap)

wine_session_start() {
  mkdir -p "$1"
  WINEPREFIX=$(cd "$1" && pwd)  # Wine wants an absolute path
  export WINEPREFIX
  export WINEARCH=win64
  export WINEDEBUG=-all
  # No Mono or Gecko: nothing may be downloaded, and the dialogs would hang.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

  # Sessions may start side by side (the two Windows halves of the tests run
  # at once): a display is picked and taken under a lock.
  local display lock
  exec {lock}>/tmp/.zavtor-wine-display.lock
  flock "$lock"
  for display in $(seq 90 150); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
  done
  Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  WINE_SESSION_XVFB_PID=$!
  export DISPLAY=":$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  flock -u "$lock"
  exec {lock}>&-

  local fresh=0
  [ -f "$WINEPREFIX/system.reg" ] || fresh=1
  # A wineserver of our own, in the foreground of a background job, so its
  # process id is known.
  wineserver -f -p >/dev/null 2>&1 &
  WINE_SESSION_SERVER_PID=$!
  if [ $fresh = 1 ]; then
    wineboot -i >/dev/null 2>&1
  else
    wineboot >/dev/null 2>&1 || true
  fi
  trap wine_session_stop EXIT
}

wine_session_stop() {
  if [ -n "${WINE_SESSION_SERVER_PID:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
    for _ in $(seq 50); do kill -0 "$WINE_SESSION_SERVER_PID" 2>/dev/null || break; sleep 0.1; done
    kill "$WINE_SESSION_SERVER_PID" 2>/dev/null || true
    wait "$WINE_SESSION_SERVER_PID" 2>/dev/null || true
    WINE_SESSION_SERVER_PID=
  fi
  if [ -n "${WINE_SESSION_XVFB_PID:-}" ]; then
    kill "$WINE_SESSION_XVFB_PID" 2>/dev/null || true
    wait "$WINE_SESSION_XVFB_PID" 2>/dev/null || true
    WINE_SESSION_XVFB_PID=
  fi
}
