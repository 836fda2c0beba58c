#!/bin/sh
# Fake winget for the daemon-link tests: its version query ends with a scripted exit code, or
# never answers.
if [ -n "$FAKE_WINGET_HANG" ]; then exec /bin/sleep 30; fi
printf 'v1.9.0\n'
exit "${FAKE_WINGET_EXIT:-0}"
