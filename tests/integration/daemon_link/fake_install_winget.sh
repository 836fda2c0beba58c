#!/bin/sh
# Fake winget for the install-step tests: logs its arguments on one line, may "install" a node
# version by rewriting the fake node's version file, and ends with a scripted code.
line=""
for arg in "$@"; do line="$line$arg	"; done
printf '%s\n' "$line" >> "$FAKE_WINGET_LOG"
[ -n "$FAKE_WINGET_INSTALLS" ] && printf '%s\n' "$FAKE_WINGET_INSTALLS" > "$FAKE_NODE_VERSION_FILE"
exit "${FAKE_WINGET_EXIT:-0}"
