#!/bin/sh
# Fake node for the install-step tests: "-v" reads the version file (which the fake winget may
# rewrite); any other run is logged on one line and ends with the scripted output (followed on
# both streams by FAKE_IDE_FLOOD bytes of NUL) and code.
PATH=/usr/bin:/bin # the tests' PATH holds only the fakes
if [ "$1" = "-v" ]; then
  [ -f "$FAKE_NODE_VERSION_FILE" ] || exit 1
  cat "$FAKE_NODE_VERSION_FILE"
  exit 0
fi
fd0=$(readlink /proc/$$/fd/0)
fd1=$(readlink /proc/$$/fd/1)
fd2=$(readlink /proc/$$/fd/2)
data=absent
[ -d "$FAKE_DATA_DIR_PROBE" ] && data=present
line="$(pwd -P)	$PPID	$fd0	$fd1	$fd2	$data"
for arg in "$@"; do line="$line	$arg"; done
printf '%s\n' "$line" >> "$FAKE_NODE_LOG"
[ -n "$FAKE_IDE_STDERR" ] && printf '%s' "$FAKE_IDE_STDERR" >&2
[ -n "$FAKE_IDE_STDOUT" ] && printf '%s' "$FAKE_IDE_STDOUT"
if [ -n "$FAKE_IDE_FLOOD" ]; then
  head -c "$FAKE_IDE_FLOOD" /dev/zero >&2
  head -c "$FAKE_IDE_FLOOD" /dev/zero
fi
exit "${FAKE_IDE_EXIT:-0}"
