#!/bin/sh
# Fake node for the daemon-link tests: a scripted "-v" (or one that never answers, or one followed
# by FAKE_NODE_FLOOD bytes of "x"), and daemon
# starts logged and run by a real Node.js 22 (the machine's own node refuses
# --experimental-strip-types).
if [ "$1" = "-v" ]; then
  if [ -n "$FAKE_NODE_HANG" ]; then exec /bin/sleep 30; fi
  printf '%s' "${FAKE_NODE_VERSION-v22.1.0}"
  if [ -n "$FAKE_NODE_FLOOD" ]; then /usr/bin/head -c "$FAKE_NODE_FLOOD" /dev/zero | /usr/bin/tr '\0' x; fi
  exit "${FAKE_NODE_EXIT:-0}"
fi
if [ "$1" = "--experimental-strip-types" ]; then
  if [ -n "$FAKE_NODE_LOG" ]; then
    line="$$"
    for arg in "$@"; do line="$line	$arg"; done
    printf '%s\n' "$line" >> "$FAKE_NODE_LOG"
  fi
  exec "$REAL_NODE" "$@"
fi
exit 9
