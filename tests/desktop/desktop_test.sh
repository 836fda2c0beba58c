#!/usr/bin/env bash
# One desktop scenario under a private Xvfb: desktop_test.sh SCENARIO PROBE PAGE SHOTS [ZOK_TRAY]
set -euo pipefail
scenario=$1 probe=$2 page=$3 shots=$4 tray_bin=${5:-}

# One X server at a time on this machine, also across build trees tested side by side (CTest's
# resource lock covers only its own run).
exec 9>"${TMPDIR:-/tmp}/zok-desktop-xserver.lock"
flock 9

work=$(mktemp -d)
pids=()
cleanup() {
  # Reverse order of start: app, tray host, window manager, Xvfb; a process that ignores the
  # polite request for two seconds is killed.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || continue
    for ((n = 0; n < 20; n++)); do kill -0 "${pids[i]}" 2>/dev/null || break; sleep 0.1; done
    kill -9 "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.log; do echo "== $f" >&2; tail -20 "$f" >&2; done; exit 1; }

export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
export XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$shots"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
export ZOK_DATA_DIR=$work/data

# Polls a condition for up to $1 tenths of a second.
wait_for() {
  local tries=$1; shift
  for ((n = 0; n < tries; n++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

start_x() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=:$(head -n1 "$work/display")
  # The display number comes before the server is sure to take clients: wait until it does.
  wait_for 100 xprop -root -len 0 >/dev/null 2>&1 || fail "Xvfb did not answer on $DISPLAY"
}

start_wm() {
  # A private set-up: a toolbar holding the system tray, and no wallpaper helper left behind.
  mkdir -p "$HOME/.fluxbox"
  printf 'background: none\n' >"$HOME/.fluxbox/overlay"
  cat >"$HOME/.fluxbox/init" <<INIT
session.screen0.toolbar.visible: true
session.screen0.toolbar.tools: systemtray, clock
session.screen0.toolbar.placement: TopCenter
session.styleOverlay: $HOME/.fluxbox/overlay
INIT
  # WORKAROUND: under a fully loaded machine fluxbox was seen to give up at once with "Couldn't
  # connect to XServer" while Xvfb ran and answered other clients; it is started again then.
  local attempt
  for attempt in 1 2 3; do
    fluxbox -rc "$HOME/.fluxbox/init" >"$work/fluxbox.log" 2>&1 &
    pids+=($!)
    wait_for 100 wm_or_gone "$!" && wm_up && return 0
  done
  fail "fluxbox did not start"
}

wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
# True once the window manager is up or its process $1 has ended.
wm_or_gone() { wm_up || ! kill -0 "$1" 2>/dev/null; }
# Our icon, docked: a small window of ours inside the toolbar's tray.
tray_icon_up() {
  xwininfo -root -tree 2>/dev/null | grep -Eq '"VARNO": \("zok-tray" "VARNO"\)  [0-9]{1,2}x[0-9]{1,2}\+'
}

# The top-level window with this exact title (not Qt's 1x1 leader, not the tray icon).
window_id() {
  local id best="" area=0 w h
  for id in $(xdotool search --name "^$1\$" 2>/dev/null); do
    read -r w h < <(xwininfo -id "$id" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
    if ((w * h > area)); then best=$id area=$((w * h)); fi
  done
  echo "$best"
}
# The same, waited for: under load the title can reach the window a moment after it is mapped.
wait_window_id() {
  local id="" n
  for ((n = 0; n < 100; n++)); do
    id=$(window_id "$1")
    [[ -n "$id" ]] && break
    sleep 0.1
  done
  echo "$id"
}
map_state() { xwininfo -id "$1" | sed -n 's/.*Map State: //p'; }
geometry() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }

report_of() { grep "^REPORT .*\"label\":\"$1\"" "$work/app.log" | head -n1; }
expect_in() {  # expect_in LINE TEXT WHAT
  [[ "$1" == *"$2"* ]] || fail "$3: expected $2 in $1"
}

run_bridge() {
  local scale=$1 second=${2:-}
  "$probe" bridge "$page" $second >"$work/app.log" 2>"$work/app.err.log" &
  pids+=($!)
  wait_for 300 report_of main >/dev/null || fail "no report from window main"
  local main
  main=$(report_of main)
  expect_in "$main" '"bridgeAtStart":true' "the bridge must exist before the page script"
  expect_in "$main" '"injected":"from the configuration"' "the configuration's page scripts"
  expect_in "$main" '"echo":{"resolved":{"n":41,"s":"한"}}' "echo round trip"
  expect_in "$main" '"unknown":{"rejected":' "unknown command"
  expect_in "$main" '"events":[{"early":true},{"n":1}]' "events before and after the first listen"
  expect_in "$main" '"inline":"starting"' "the policy must block the inline script"
  local id
  id=$(wait_window_id VARNO)
  [[ -n "$id" ]] || fail "no window titled VARNO"
  local want
  want="$(awk -v s="$scale" 'BEGIN{printf "%dx%d", 420*s+0.5, 560*s+0.5}')"
  [[ "$(geometry "$id")" == "$want" ]] || fail "window size $(geometry "$id"), want $want"
  expect_in "$main" "\"view\":[420,560," "the page's own view size"
  wait_for 300 report_of main-reloaded >/dev/null || fail "no report after the reload"
  expect_in "$(report_of main-reloaded)" '"events":[{"n":1}]' "an event held for the new document"
  wait_for 300 report_of exposed >/dev/null || fail "no report of the bridge's members"
  expect_in "$(report_of exposed)" '"invoke":"function","label":"exposed","ready":"function","reset":"undefined"' \
    "what the page reaches on the native object"
  if [[ -n "$second" ]]; then
    wait_for 300 report_of main2 >/dev/null || fail "no report from window main2"
    expect_in "$(report_of main2)" '"echo":{"rejected":"command echo not allowed on window main2"}' \
      "a window label without the grant"
  fi
}

shot() {
  sleep 0.5  # let the compositor-less X server paint the last frame
  import -window root "$shots/$scenario.png"
  echo "screenshot: $shots/$scenario.png"
}

case "$scenario" in
bridge)
  start_x
  start_wm
  run_bridge 1 --second-window
  # The tray icon: a window of ours docked into fluxbox's tray.
  wait_for 100 tray_icon_up || fail "no tray icon in the tray host"
  shot
  ;;
scaled)
  start_x
  start_wm
  QT_SCALE_FACTOR=1.5 run_bridge 1.5
  shot
  ;;
no_tray_host)
  start_x
  run_bridge 1
  shot
  ;;
single_instance | single_instance_zok_tray)
  start_x
  start_wm
  bin=${tray_bin:-$probe}
  args=()
  [[ -z "$tray_bin" ]] && args=(tray "$page")
  "$bin" "${args[@]}" >"$work/app.log" 2>"$work/app.err.log" &
  pids+=($!)
  first=$!
  wait_for 300 bash -c "xwininfo -root -tree | grep -q '\"VARNO\": (\"zok-tray\".*420x560'" ||
    fail "the first instance's window did not appear"
  id=$(wait_window_id VARNO)
  [[ -n "$id" ]] || fail "no window titled VARNO"
  xdotool windowminimize "$id"
  wait_for 50 bash -c "[[ \"\$(xwininfo -id $id | sed -n 's/.*Map State: //p')\" != IsViewable ]]" ||
    fail "the window did not minimize"
  # WORKAROUND: Qt learns of the iconic state from a property event it may not have read yet
  # under load; a restore asked for before that finds the window "not minimized" and does nothing.
  wait_for 50 bash -c "xprop -id $id WM_STATE | grep -q Iconic" || true
  sleep 0.5
  set +e
  timeout 10 "$bin" "${args[@]}" >"$work/second.log" 2>&1
  code=$?
  set -e
  [[ $code == 0 ]] || fail "the second instance exited with $code"
  kill -0 "$first" || fail "the first instance is gone"
  wait_for 50 bash -c "[[ \"\$(xwininfo -id $id | sed -n 's/.*Map State: //p')\" == IsViewable ]]" ||
    fail "the first instance's window did not come back"
  [[ $(xwininfo -root -tree | grep -c '"VARNO": ("zok-tray".*420x560') == 1 ]] ||
    fail "the second start made a window"
  shot
  ;;
quit_signal)
  # SIGTERM, as at a logout, quits through the loop: exit code 0, and the page's local storage
  # written a moment before is there at the next start.
  start_x
  "$probe" bridge "$page" >"$work/app.log" 2>"$work/app.err.log" &
  pids+=($!)
  app=$!
  wait_for 300 report_of main >/dev/null || fail "no report from the first start"
  expect_in "$(report_of main)" '"stored":null' "a fresh profile"
  # Once the page has reloaded too, so the signal does not meet a document half loaded.
  wait_for 300 report_of exposed >/dev/null || fail "no report after the reload"
  kill -TERM "$app"
  wait_for 300 bash -c "! kill -0 $app 2>/dev/null" || fail "SIGTERM did not end the program"
  set +e
  wait "$app"
  code=$?
  set -e
  [[ $code == 0 ]] || fail "the program ended by SIGTERM exited with $code, want 0"
  "$probe" bridge "$page" >"$work/app.log" 2>"$work/app.err.log" &
  pids+=($!)
  wait_for 300 report_of main >/dev/null || fail "no report from the second start"
  expect_in "$(report_of main)" '"stored":"1"' "the local storage of the first start"
  ;;
stale_display)
  # A display that is named but has no X server behind it: the start-up's own notice and 101,
  # never Qt's abort.
  n=9871
  while [[ -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
  bin=${tray_bin:-$probe}
  args=()
  [[ -z "$tray_bin" ]] && args=(tray "$page")
  set +e
  DISPLAY=:$n timeout 30 "$bin" "${args[@]}" >"$work/app.log" 2>"$work/app.err.log"
  code=$?
  set -e
  [[ $code == 101 ]] || fail "the start with a stale display exited with $code, want 101"
  grep -q "^VARNO 트레이 앱 실행 실패: cannot open the display \":$n\"" "$work/app.err.log" ||
    fail "no start-up notice naming the display"
  ;;
*) fail "unknown scenario $scenario" ;;
esac
echo "PASS $scenario"
