#!/usr/bin/env bash
# One desktop scenario under a private Xvfb:
# desktop_test.sh SCENARIO PROBE PAGE SHOTS [ZOK_TRAY [NODE]]
set -euo pipefail
scenario=$1 probe=$2 page=$3 shots=$4 tray_bin=${5:-} node_bin=${6:-node}
here=$(cd "$(dirname "$0")" && pwd)

# One X server at a time on this machine, also across build trees tested side by side (CTest's
# resource lock covers only its own run).
exec 9>"${TMPDIR:-/tmp}/zok-desktop-xserver.lock"
flock 9

work=$(mktemp -d)
pids=()
# Folders outside $work that a scenario made, removed at the end too.
made_outside=()
cleanup() {
  # Reverse order of start: app, tray host, window manager, Xvfb; a process that ignores the
  # polite request for two seconds is killed.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || continue
    for ((n = 0; n < 20; n++)); do kill -0 "${pids[i]}" 2>/dev/null || break; sleep 0.1; done
    kill -9 "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work" "${made_outside[@]}"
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

# The share of one core, in whole percent, that process $1 and everything below it use over $2
# seconds.
tree_cpu_percent() {
  tree_ticks() {
    local total=0 p rest
    for p in $(ps -e -o pid=,ppid= | awk -v root="$1" '{ kids[$2] = kids[$2] " " $1 }
        END { todo = root; while (todo != "") { split(todo, q, " "); todo = "";
          for (i in q) { print q[i]; todo = todo " " kids[q[i]] } } }'); do
      rest=$(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null) || continue
      read -r -a f <<<"$rest"
      total=$((total + f[11] + f[12]))
    done
    echo "$total"
  }
  local before after
  before=$(tree_ticks "$1")
  sleep "$2"
  after=$(tree_ticks "$1")
  echo $((100 * (after - before) / ($(getconf CLK_TCK) * $2)))
}

start_x() {
  # -noreset: a server that resets when its last client leaves refuses the clients that come
  # meanwhile (seen under load after a probe's connection closed).
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=:$(head -n1 "$work/display")
  # The display number comes before the server is sure to take clients: wait until it does.
  wait_for 100 xprop -root -len 0 >/dev/null 2>&1 || fail "Xvfb did not answer on $DISPLAY"
}

# Splits the screen into two monitors side by side, each half its width, before any client that
# reads them (Qt, the window manager) starts.
two_monitors() {
  local w h
  read -r w h < <(xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
  xrandr --setmonitor left "$((w / 2))/254x$h/286+0+0" screen >>"$work/xrandr.log" 2>&1 &&
    xrandr --setmonitor right "$((w / 2))/254x$h/286+$((w / 2))+0" none >>"$work/xrandr.log" 2>&1 ||
    fail "xrandr could not split the screen"
  [[ "$(xrandr --listmonitors | head -n1)" == "Monitors: 2" ]] || fail "not two monitors: $(xrandr --listmonitors)"
}

start_wm() {
  # A private set-up: a toolbar holding the system tray, the stock key bindings (Alt+F4 closes)
  # and no wallpaper helper left behind.
  local placement=${1:-TopCenter}
  mkdir -p "$HOME/.fluxbox"
  printf 'background: none\n' >"$HOME/.fluxbox/overlay"
  cat >"$HOME/.fluxbox/init" <<INIT
session.screen0.toolbar.visible: true
session.screen0.toolbar.tools: systemtray, clock
session.screen0.toolbar.placement: $placement
session.styleOverlay: $HOME/.fluxbox/overlay
session.keyFile: /etc/X11/fluxbox/keys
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
# How many windows of ours are main windows: titled "VARNO" and at least the window's minimum
# width of 300 (not Qt's 1x1 leader, not the tray icon), whatever height the page has fitted.
main_windows() {
  xwininfo -root -tree 2>/dev/null | awk '/"VARNO": \("zok-tray"/ {
      for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, g, "x"); if (g[1] + 0 >= 300) n++; break }
    } END { print n + 0 }'
}
main_window_up() { (($(main_windows) > 0)); }
# Our icon, docked: a small window of ours inside the toolbar's tray.
tray_icon_up() {
  xwininfo -root -tree 2>/dev/null | grep -Eq '"VARNO": \("zok-tray" "VARNO"\)  [0-9]{1,2}x[0-9]{1,2}\+'
}
tray_icon_id() {
  xwininfo -root -tree | sed -nE 's/^ *(0x[0-9a-f]+) "VARNO": \("zok-tray" "VARNO"\)  [0-9]{1,2}x[0-9]{1,2}\+.*/\1/p' |
    head -n1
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
  local name=${1:-$scenario}
  sleep 0.5  # let the compositor-less X server paint the last frame
  import -window root "$shots/$name.png"
  echo "screenshot: $shots/$name.png"
}

# ---- Display modes driven through the page's own command bridge

# A logical length in physical pixels at the scale under test, halves away from zero.
phys() { awk -v v="$1" -v s="$scale" 'BEGIN { p = v * s; printf "%d", p < 0 ? -int(-p + 0.5) : int(p + 0.5) }'; }
# "x y w h" of the window, in the X server's pixels.
abs_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
# The page's call of a command, as appBridge.invoke makes it.
page_invoke() {
  echo "> $1 $2" >>"$work/cdp.log"
  "$node_bin" "$here/cdp.mjs" invoke "$port" "$1" "$2" >>"$work/cdp.log" 2>&1 ||
    fail "$1 $2 failed: $(tail -n1 "$work/cdp.log")"
}
# Runs an expression in the page; true when it gives JSON true.
page_eval() { [[ "$("$node_bin" "$here/cdp.mjs" eval "$port" "$1" 2>>"$work/cdp.log")" == true ]]; }
# Waits until the page has loaded with its bridge.
wait_page_ready() {
  wait_for 300 page_eval "document.readyState === 'complete' && typeof appBridge === 'object'" ||
    fail "the page did not load"
}
# skip_setup SNAP: past the first-run setup and without the automatic fold, snapping on or off,
# so that from here on only the scenario switches the modes.
skip_setup() {
  wait_page_ready
  page_invoke update_tray_settings \
    '{"snapEnabled":'"$1"',"bottomCenterMargin":104,"autoCollapseSec":0,"hudOpacity":"solid"}'
  page_eval "(() => { localStorage.setItem('zok_onboarded_v1', '1'); location.reload(); return true; })()" ||
    fail "the page could not be reloaded"
  wait_for 200 page_eval "document.readyState === 'complete' && !!document.getElementById('btnMode') &&
    !document.getElementById('shell').classList.contains('onboarding-open')" ||
    fail "the dashboard did not come up after the reload"
}
# Clicks one of the page's own controls.
page_click() {
  echo "> click $1" >>"$work/cdp.log"
  page_eval "(() => { document.getElementById('$1').click(); return true; })()" ||
    fail "the page has no control $1"
}
# Waits until the window stands at x y with size w h ("-" for a value not checked).
expect_at() {
  local want="$*" got
  geometry_is() {
    local x y w h
    read -r x y w h < <(abs_geometry "$id")
    got="$x $y $w $h"
    [[ $1 == - || $1 == "$x" ]] && [[ $2 == - || $2 == "$y" ]] &&
      [[ $3 == - || $3 == "$w" ]] && [[ $4 == - || $4 == "$h" ]]
  }
  wait_for 50 geometry_is "$@" || fail "window at $got, want $want"
}
# Waits until the panel's bottom edge is at $1 (the page may refit its height at any time).
expect_bottom_at() {
  local got
  bottom_is() {
    local x y w h
    read -r x y w h < <(abs_geometry "$id")
    got="$x $y ${w}x$h"
    [[ $x == "$2" && $w == "$3" && $((y + h)) == "$1" ]] &&
      ((h >= $(phys 280) && h <= $(phys 560)))
  }
  wait_for 50 bottom_is "$@" || fail "panel at $got, want x $2, width $3, bottom edge $1"
}
saved_is() {  # saved_is X Y MINI
  grep -qx "  \"x\": $1," "$state" && grep -qx "  \"y\": $2," "$state" &&
    grep -qx "  \"mini\": $3," "$state"
}
expect_saved() {
  wait_for 50 saved_is "$@" || fail "tray-state.json holds $(tr -d '\n' <"$state" 2>/dev/null), want x $1 y $2 mini $3"
}
on_top() { xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
expect_on_top() {
  if [[ $1 == yes ]]; then wait_for 50 on_top || fail "the mini bar is not always on top"
  else wait_for 50 bash -c "! xprop -id $id _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE" ||
    fail "the panel is still always on top"; fi
  # Set in place: the same window, still shown.
  [[ "$(map_state "$id")" == IsViewable ]] || fail "the window was unmapped"
  [[ "$(window_id VARNO)" == "$id" ]] || fail "the window was created anew"
}

run_modes() {
  scale=$1
  port=$("$node_bin" "$here/cdp.mjs" free-port)
  state=$ZOK_DATA_DIR/tray-state.json
  local wx wy ww wh rest
  read -r wx wy ww wh rest < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g')
  ((wh < 1024)) || fail "the window manager reserves no panel: work area $wx $wy $ww $wh"
  # A record from an earlier run at the work area's corner, with snapping off so that no snap of
  # the echo of the restore can race the page's own switches: the panel leaves the corner for
  # the work area's top-left margin, and that is saved.
  mkdir -p "$ZOK_DATA_DIR"
  printf '{"x": 0, "y": %d, "mini": false, "snap_enabled": false}' "$wy" >"$state"
  QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:$port "$tray_bin" >"$work/app.log" 2>"$work/app.err.log" &
  pids+=($!)
  wait_for 300 saved_is 12 $((wy + 12)) false ||
    fail "tray-state.json holds $(tr -d '\n' <"$state"), want the panel at the margins"
  id=$(wait_window_id VARNO)
  [[ -n "$id" ]] || fail "no window titled VARNO"
  expect_at 12 $((wy + 12)) "$(phys 420)" -

  skip_setup false

  # Mini bar: back to where the panel opened from, always on top.
  page_click btnMode
  expect_at 0 "$wy" "$(phys 380)" "$(phys 44)"
  expect_saved 0 "$wy" true
  expect_on_top yes

  # Nudged low, so that the bar reaches past the work area's bottom margin (12 pixels above
  # the panel's reserved strip or the screen's edge); then twice by one logical pixel, which is
  # two physical ones at 1.5 (halves away from zero). x ends at 304 there, where no
  # device-independent position would put the window (1.5 x an integer, rounded, never is).
  local margin_bottom=$((wy + wh - 12))
  local dx dy x1 y1
  dx=$(awk -v s="$scale" 'BEGIN { print int(300 / s) }')
  dy=$(awk -v s="$scale" -v y="$((margin_bottom - $(phys 44) + 4 - wy))" 'BEGIN { print int(y / s) }')
  x1=$(phys "$dx") y1=$((wy + $(phys "$dy")))
  page_invoke nudge_window "{\"dx\":$dx,\"dy\":$dy}"
  expect_at "$x1" "$y1" "$(phys 380)" "$(phys 44)"
  page_invoke nudge_window '{"dx":1,"dy":1}'
  page_invoke nudge_window '{"dx":1,"dy":1}'
  local mx=$((x1 + 2 * $(phys 1))) my=$((y1 + 2 * $(phys 1)))
  expect_at "$mx" "$my" "$(phys 380)" "$(phys 44)"
  expect_saved "$mx" "$my" true
  ((my + $(phys 44) > margin_bottom)) || fail "the mini bar at $my does not reach the margin"
  shot "${scenario}_mini"

  # The panel would run past the bottom margin: it sits on the margin and grows upwards.
  page_click hExpand
  expect_bottom_at "$margin_bottom" "$mx" "$(phys 420)"
  expect_saved "$mx" $((margin_bottom - $(phys 400))) false
  expect_on_top no
  page_invoke fit_window_height '{"height":1000}'
  expect_bottom_at "$margin_bottom" "$mx" "$(phys 420)"
  shot "${scenario}_panel"

  # Back to the mini bar where it stood.
  page_click btnMode
  expect_at "$mx" "$my" "$(phys 380)" "$(phys 44)"
  expect_saved "$mx" "$my" true
  expect_on_top yes
  shot "${scenario}_back"
}

# ---- The tray icon and its menu, the close button and the magnetic snap

# Sets $menu to our open tray menu: a shown override-redirect window of ours.
menu_up() {
  local w
  for w in $(xwininfo -root -children | sed -nE 's/^ *(0x[0-9a-f]+) "VARNO": \("zok-tray" "VARNO"\).*/\1/p'); do
    if xwininfo -id "$w" | grep -q 'Override Redirect State: yes' &&
      [[ "$(map_state "$w")" == IsViewable ]]; then
      menu=$w
      return 0
    fi
  done
  return 1
}
# Opens the tray menu with a right click on our icon and clicks its item $1 (0 to 4).
menu_choose() {
  local mx my mw mh try
  # WORKAROUND: Qt closes its popups once it takes the application for inactive, which it does
  # 400 ms after the focus left its windows: a menu opened just after our window went away is
  # closed again then, and is opened anew.
  for try in 1 2 3; do
    xdotool mousemove --window "$icon" 5 5 click 3
    wait_for 20 menu_up && break
  done
  menu_up || fail "no tray menu after a right click on the icon"
  read -r mx my mw mh < <(abs_geometry "$menu")
  xdotool mousemove $((mx + mw / 2)) $((my + mh * (2 * $1 + 1) / 10)) sleep 0.3 click 1
  wait_for 50 bash -c "[[ \"\$(xwininfo -id $menu 2>/dev/null | sed -n 's/.*Map State: //p')\" != IsViewable ]]" ||
    fail "the tray menu stayed open"
}
# Waits for our shown window at x y with size w h ("-" for a value not checked), and sets $id to
# it: a window hidden and shown again may come back as a new X window.
expect_shown_at() {
  shown_at() {
    id=$(window_id VARNO)
    [[ -n "$id" && "$(map_state "$id")" == IsViewable ]] || return 1
    local x y w h
    read -r x y w h < <(abs_geometry "$id")
    [[ $1 == - || $1 == "$x" ]] && [[ $2 == - || $2 == "$y" ]] &&
      [[ $3 == - || $3 == "$w" ]] && [[ $4 == - || $4 == "$h" ]]
  }
  wait_for 100 shown_at "$@" || fail "no window shown at $*: $(abs_geometry "$id" 2>/dev/null)"
}
# Takes the mini bar standing at $1 $2 by its text (the page starts the window manager's move)
# and drags it to $3 $4, the button still held.
drag_hold() {
  local gx=$(($1 + $(phys 130))) gy=$(($2 + $(phys 22))) step
  xdotool mousemove "$gx" "$gy" sleep 0.2 mousedown 1 sleep 0.3
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((gx + ($3 - $1) * step / 8)) $((gy + ($4 - $2) * step / 8)) sleep 0.05
  done
}
# A machine with Node.js 22 (the fake node): the page's environment check at every start passes
# and leaves the display mode alone.
start_tray() {
  printf 'v22.11.0\n' >"$work/node-version"
  FAKE_NODE_VERSION_FILE=$work/node-version FAKE_NODE_LOG=$work/node.log \
    PATH=$here/../fixtures/desktop_fakes:$PATH \
    FAKE_WINGET_LOG=$work/winget.log QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:$port \
    "$tray_bin" >>"$work/app.log" 2>>"$work/app.err.log" &
  app=$!
  pids+=("$app")
}
# Waits for the program to end by itself and checks its exit code.
expect_exit() {
  wait_for 100 bash -c "! kill -0 $app 2>/dev/null" || fail "the program did not end"
  local code=0
  wait "$app" || code=$?
  [[ $code == "$1" ]] || fail "the program ended with $code, want $1"
}

# run_tray SCALE [X Y]: with X Y the program starts from a record of an earlier run there, with
# snapping off (at 1.5 the centre of this screen lies within snapping reach of an anchor, and a
# snap of the centring's echo would race the page's first switch); without, from no record.
run_tray() {
  scale=$1
  port=$("$node_bin" "$here/cdp.mjs" free-port)
  state=$ZOK_DATA_DIR/tray-state.json
  local wx wy ww wh rest px py
  read -r wx wy ww wh rest < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g')
  if (($# == 3)); then
    mkdir -p "$ZOK_DATA_DIR"
    printf '{"x": %d, "y": %d, "mini": false, "snap_enabled": false}' "$2" "$3" >"$state"
    px=$2 py=$3
  else
    # Centred in the work area at its configured size; the page's panel fits there.
    px=$((wx + (ww - $(phys 420)) / 2)) py=$((wy + (wh - $(phys 560)) / 2))
  fi
  start_tray
  wait_for 300 saved_is "$px" "$py" false ||
    fail "tray-state.json holds $(tr -d '\n' <"$state" 2>/dev/null), want the panel at $px $py"
  id=$(wait_window_id VARNO)
  [[ -n "$id" ]] || fail "no window titled VARNO"
  expect_at "$px" "$py" "$(phys 420)" -
  wait_for 100 tray_icon_up || fail "no tray icon in the tray host"
  icon=$(tray_icon_id)

  skip_setup true
  page_eval "(() => { window.zokModes = []; appBridge.listen('zok://mode', (p) => window.zokModes.push(p));
    return true; })()" || fail "the page cannot listen"

  # The menu's second item: the always-on-top mini bar where the panel opened, and the page told.
  menu_choose 1
  expect_at "$px" "$py" "$(phys 380)" "$(phys 44)"
  expect_on_top yes
  wait_for 50 page_eval "JSON.stringify(window.zokModes) === '[{\"mini\":true}]'" ||
    fail "the page did not receive zok://mode with mini true"
  page_eval "document.getElementById('shell').classList.contains('mini')" ||
    fail "the page did not follow the menu to the mini bar"
  shot "${scenario}_mini"

  # The window manager's close (Alt+F4) hides the window and the program runs on in the tray; a
  # left click on the icon shows it again, to the pixel where it was and in its mode.
  close_and_show() {
    xdotool windowactivate --sync "$id" key alt+F4
    wait_for 50 bash -c "[[ \"\$(xwininfo -id $id 2>/dev/null | sed -n 's/.*Map State: //p')\" != IsViewable ]]" ||
      fail "the close did not hide the window"
    sleep 0.5
    kill -0 "$app" || fail "the close ended the program"
    tray_icon_up || fail "the tray icon went away"
    [[ -z "${1:-}" ]] || shot "$1"
    xdotool mousemove --window "$icon" 5 5 click 1
    expect_shown_at "$2" "$3" "$(phys 380)" "$(phys 44)"
    expect_on_top yes
  }
  close_and_show "" "$px" "$py"

  # Dragged by its text (the page starts the window manager's move) to rest in the bottom-centre
  # zone, a little left of and below its anchor, and let go: the bar snaps onto the anchor.
  local ax=$((wx + (ww - $(phys 380)) / 2)) ay=$((wy + wh - $(phys 44) - $(phys 104)))
  local rx=$((ax - $(phys 40))) ry=$((ay + $(phys 50)))
  drag_hold "$px" "$py" "$rx" "$ry"
  expect_at "$rx" "$ry" "$(phys 380)" "$(phys 44)"
  xdotool mouseup 1
  expect_at "$ax" "$ay" "$(phys 380)" "$(phys 44)"
  expect_saved "$ax" "$ay" true
  shot "${scenario}_snapped"

  close_and_show "${scenario}_hidden" "$ax" "$ay"
  shot "${scenario}_shown"

  # The last item ends the program with code 0; the next start restores the place and the mode.
  menu_choose 4
  expect_exit 0
  start_tray
  wait_for 100 tray_icon_up || fail "no tray icon after the restart"
  icon=$(tray_icon_id)
  expect_shown_at "$ax" "$ay" "$(phys 380)" "$(phys 44)"
  expect_on_top yes
  wait_for 200 page_eval "document.getElementById('shell').classList.contains('mini')" ||
    fail "the page did not come back as the mini bar"
  shot "${scenario}_restored"
  menu_choose 4
  expect_exit 0
}

# ---- Two monitors of different scales

# Waits until the page sees the mini bar at 380x44 logical pixels, drawn at the scale under test.
expect_logical_mini() {
  wait_for 50 page_eval "innerWidth === 380 && innerHeight === 44 && devicePixelRatio === $scale" ||
    fail "the page sees $("$node_bin" "$here/cdp.mjs" eval "$port" \
      '[innerWidth, innerHeight, devicePixelRatio].join(" ")' 2>&1), want 380 44 at $scale"
}

# The left monitor at scale 1, the right one at 1.5 (QT_SCREEN_SCALE_FACTORS).
run_monitors() {
  port=$("$node_bin" "$here/cdp.mjs" free-port)
  state=$ZOK_DATA_DIR/tray-state.json
  # The panel where the user left it on the right monitor; snapping off, so that only the user
  # moves it here.
  mkdir -p "$ZOK_DATA_DIR"
  printf '{"x": 2500, "y": 300, "mini": false, "snap_enabled": false}' >"$state"
  start_tray
  # The start-up's own save writes a whole record: the position it found, not another one.
  wait_for 300 grep -q hud_opacity "$state" || fail "the start-up saved nothing"
  expect_saved 2500 300 false
  id=$(wait_window_id VARNO)
  [[ -n "$id" ]] || fail "no window titled VARNO"
  scale=1.5
  expect_at 2500 300 "$(phys 420)" -
  wait_for 100 tray_icon_up || fail "no tray icon in the tray host"
  icon=$(tray_icon_id)
  skip_setup false

  page_click btnMode
  expect_at 2500 300 "$(phys 380)" "$(phys 44)"
  expect_logical_mini
  expect_saved 2500 300 true

  # Dragged by the user onto the other monitor, and moved back by another program to hang over
  # the right edge, its centre on no monitor: each time its size there.
  drag_hold 2500 300 600 400
  scale=1
  xdotool mouseup 1
  expect_at 600 400 "$(phys 380)" "$(phys 44)"
  expect_logical_mini
  expect_saved 600 400 true
  shot "${scenario}_left"
  xdotool windowmove "$id" 3600 500
  scale=1.5
  expect_at 3600 500 "$(phys 380)" "$(phys 44)"
  expect_logical_mini
  expect_saved 3600 500 true
  shot "${scenario}_right"

  # The next start restores the mini bar there, at its size there.
  menu_choose 4
  expect_exit 0
  start_tray
  wait_for 100 tray_icon_up || fail "no tray icon after the restart"
  icon=$(tray_icon_id)
  expect_shown_at 3600 500 "$(phys 380)" "$(phys 44)"
  wait_page_ready
  expect_logical_mini
  expect_saved 3600 500 true
  shot "${scenario}_restored"
  menu_choose 4
  expect_exit 0
}

# ---- A window taken away by the window system comes back

# Waits until our window is no longer shown.
expect_gone() {
  wait_for 50 bash -c "[[ \"\$(xwininfo -id $id 2>/dev/null | sed -n 's/.*Map State: //p')\" != IsViewable ]]" ||
    fail "$1 did not take the window away"
}
# Alt+F4 delivered to the focused window itself (xdotool key --window), which the window manager
# takes for its close.
alt_f4() {
  xdotool windowactivate --sync "$id"
  xdotool key --window "$id" alt+F4
  expect_gone "Alt+F4"
  # WORKAROUND: xdotool presses the keys through XTEST while the window has the focus and, once
  # the close has moved the focus away, sends their release to the window alone: the server
  # keeps Alt+F4 held and repeats it into the window manager's close of whatever it focuses.
  xdotool keyup alt F4
}

run_lost_window() {
  scale=1
  port=$("$node_bin" "$here/cdp.mjs" free-port)
  state=$ZOK_DATA_DIR/tray-state.json
  local wx wy ww wh rest
  read -r wx wy ww wh rest < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g')
  mkdir -p "$ZOK_DATA_DIR"
  printf '{"x": 300, "y": 300, "mini": true, "snap_enabled": false}' >"$state"
  start_tray
  wait_for 300 grep -q hud_opacity "$state" || fail "the start-up saved nothing"
  id=$(wait_window_id VARNO)
  [[ -n "$id" ]] || fail "no window titled VARNO"
  wait_for 100 tray_icon_up || fail "no tray icon in the tray host"
  icon=$(tray_icon_id)
  skip_setup false
  page_click btnMode
  expect_at 300 300 380 44

  # Closed by the window manager: a left click on the icon shows it again, and so does the
  # menu's first item (the panel, where the bar stood).
  alt_f4
  xdotool mousemove --window "$icon" 5 5 click 1
  expect_shown_at 300 300 380 44
  alt_f4
  menu_choose 0
  expect_shown_at 300 300 420 -

  # Unmapped by another program, behind the program's back: the same.
  page_click btnMode
  expect_at 300 300 380 44
  xdotool windowunmap "$id"
  expect_gone "the unmap"
  xdotool mousemove --window "$icon" 5 5 click 1
  expect_shown_at 300 300 380 44
  xdotool windowunmap "$id"
  expect_gone "the unmap"
  menu_choose 0
  expect_shown_at 300 300 420 -
  shot "${scenario}_open"

  # Minimized, the bar still counts as shown: a click on the icon hides it (the window manager
  # lets it go), the next one shows it.
  page_click btnMode
  expect_at 300 300 380 44
  xdotool windowminimize "$id"
  wait_for 50 bash -c "xprop -id $id WM_STATE | grep -q Iconic" || fail "the bar was not minimized"
  xdotool mousemove --window "$icon" 5 5 click 1
  wait_for 50 bash -c "xwininfo -tree -id $id | grep -q 'Parent window id: .*(the root window)'" ||
    fail "a click on the icon did not hide the minimized bar"
  xdotool mousemove --window "$icon" 5 5 click 1
  expect_shown_at 300 300 380 44

  # A move the window manager refuses (a maximised bar, nudged): once it has answered, the
  # position reads back where the window is, not where it was asked to go; the menu's snapping
  # switch saves what reads back.
  xdotool windowactivate --sync "$id" key alt+F10
  expect_at "$wx" "$wy" "$ww" "$wh"
  page_invoke nudge_window '{"dx":8,"dy":0}'
  menu_choose 2
  expect_saved "$wx" "$wy" true
  expect_at "$wx" "$wy" "$ww" "$wh"
  shot "${scenario}_maximised"
  menu_choose 4
  expect_exit 0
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
  # Every move is reported in physical pixels, also one too small to change Qt's own
  # device-independent position (301 and 302 are both 201 at 1.5).
  id=$(window_id VARNO)
  for at in 301,401 302,401; do
    xdotool windowmove "$id" "${at%,*}" "${at#*,}"
    wait_for 50 grep -q "^MOVED main $at\$" "$work/app.log" ||
      fail "no move to $at reported: $(grep MOVED "$work/app.log" | tail -n3 | tr '\n' ' ')"
  done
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
  wait_for 300 main_window_up || fail "the first instance's window did not appear"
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
  [[ $(main_windows) == 1 ]] || fail "the second start made a window"
  shot
  ;;
modes)
  start_x
  start_wm
  run_modes 1
  ;;
modes_scaled)
  start_x
  # The panel strip at the bottom here: the top is tested at scale 1, the bottom at 1.5.
  start_wm BottomCenter
  QT_SCALE_FACTOR=1.5 run_modes 1.5
  ;;
tray)
  start_x
  start_wm
  run_tray 1
  ;;
tray_scaled)
  start_x
  start_wm BottomCenter
  # 301 is no device-independent position at 1.5: shown again, the window must not move by the
  # pixel that rounding through one would cost.
  QT_SCALE_FACTOR=1.5 run_tray 1.5 301 301
  ;;
lost_window)
  start_x
  start_wm
  run_lost_window
  ;;
lost_window_no_wm)
  # Without a window manager, unmapped by another program: the next start, which asks the
  # running instance to show its window, maps it again.
  start_x
  "$tray_bin" >"$work/app.log" 2>"$work/app.err.log" &
  pids+=($!)
  first=$!
  wait_for 300 main_window_up || fail "the window did not appear"
  expect_shown_at - - - -
  xdotool windowunmap "$id"
  expect_gone "the unmap"
  set +e
  timeout 10 "$tray_bin" >"$work/second.log" 2>&1
  code=$?
  set -e
  [[ $code == 0 ]] || fail "the second instance exited with $code"
  kill -0 "$first" || fail "the first instance is gone"
  expect_shown_at - - - -
  ;;
monitors)
  start_x 3840x1080
  two_monitors
  start_wm
  QT_SCREEN_SCALE_FACTORS="1;1.5" run_monitors
  ;;
quit_signal)
  # A logout or a closed terminal (SIGTERM, SIGHUP) quits through the loop: exit code 0, and the
  # page's local storage written a moment before is there at the next start. Under nohup a
  # SIGHUP stays ignored.
  start_x
  for sig in HUP TERM; do
    rm -rf "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    : >"$work/app.log"
    "$probe" bridge "$page" >"$work/app.log" 2>"$work/app.err.log" &
    pids+=($!)
    app=$!
    wait_for 300 report_of main >/dev/null || fail "no report from the first start ($sig)"
    expect_in "$(report_of main)" '"stored":null' "a fresh profile ($sig)"
    # Once the page has reloaded too, so the signal does not meet a document half loaded.
    wait_for 300 report_of exposed >/dev/null || fail "no report after the reload ($sig)"
    sleep 1
    kill -"$sig" "$app"
    wait_for 300 bash -c "! kill -0 $app 2>/dev/null" || fail "SIG$sig did not end the program"
    set +e
    wait "$app"
    code=$?
    set -e
    [[ $code == 0 ]] || fail "the program ended by SIG$sig exited with $code, want 0"
    # Emptied here: the background start truncates its log only once it runs, and until then the
    # first start's report would answer for it.
    : >"$work/app.log"
    nohup "$probe" bridge "$page" >"$work/app.log" 2>"$work/app.err.log" &
    pids+=($!)
    app=$!
    wait_for 300 report_of main >/dev/null || fail "no report from the second start ($sig)"
    expect_in "$(report_of main)" '"stored":"1"' "the local storage of the first start ($sig)"
    if [[ $sig == HUP ]]; then
      kill -HUP "$app"
      sleep 1
      kill -0 "$app" 2>/dev/null || fail "a start under nohup ended on SIGHUP"
    fi
    kill -TERM "$app"
    wait_for 300 bash -c "! kill -0 $app 2>/dev/null" || fail "the second start did not end ($sig)"
    wait "$app" || true
  done
  ;;
blank_home)
  # A HOME that is blank or relative: the webview's folders stay absolute (the account's home),
  # nothing lands in the working folder, the page answers at once and the program idles.
  start_x
  account_home=$(getent passwd "$(id -u)" | cut -d: -f6)
  for d in "$account_home/.local/share/VARNO" "$account_home/.cache/VARNO"; do
    [[ -e "$d" ]] || made_outside+=("$d")
  done
  run=0
  for home in "   " rel; do
    port=$("$node_bin" "$here/cdp.mjs" free-port)
    run=$((run + 1))
    cwd=$work/cwd-$run
    mkdir -p "$cwd"
    (cd "$cwd" && HOME=$home QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:$port \
      exec env -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_CONFIG_HOME "$tray_bin" \
      >"$work/app.log" 2>"$work/app.err.log") &
    app=$!
    pids+=("$app")
    wait_page_ready
    started=$(date +%s%N)
    page_eval "1 + 1 === 2" || fail "the page does not evaluate (HOME='$home')"
    took=$((($(date +%s%N) - started) / 1000000))
    ((took < 1000)) || fail "the page took $took ms to answer (HOME='$home')"
    used=$(tree_cpu_percent "$app" 10)
    ((used < 5)) || fail "the program used $used % of a core over 10 s (HOME='$home')"
    [[ -z "$(ls -A "$cwd")" ]] || fail "files in the working folder (HOME='$home'): $(ls -A "$cwd")"
    kill -TERM "$app"
    wait_for 100 bash -c "! kill -0 $app 2>/dev/null" || fail "the program did not end (HOME='$home')"
    wait "$app" || true
  done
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
first_run)
  # The first start end to end, driven by tests/desktop/first_run.mjs.
  start_x
  start_wm
  "$node_bin" "$here/first_run.mjs" "$tray_bin" "$work" "$shots" >"$work/first_run.log" 2>&1 ||
    fail "$(tail -n1 "$work/first_run.log")"
  cat "$work/first_run.log"
  ;;
live)
  # The page against the stand-in daemon (tests/desktop/live.mjs): the daemon first, then the app.
  start_x
  start_wm
  port=$("$node_bin" "$here/cdp.mjs" free-port)
  "$node_bin" "$here/live.mjs" "$port" "$ZOK_DATA_DIR/daemon.lock" "$shots" >"$work/live.log" 2>&1 &
  pids+=($!)
  driver=$!
  wait_for 100 test -s "$ZOK_DATA_DIR/daemon.lock" || fail "the stand-in daemon wrote no lock file"
  QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:$port "$tray_bin" >"$work/app.log" 2>"$work/app.err.log" &
  pids+=($!)
  wait "$driver" || fail "the live page scenario failed"
  grep '^screenshot: ' "$work/live.log"
  ;;
*) fail "unknown scenario $scenario" ;;
esac
echo "PASS $scenario"
