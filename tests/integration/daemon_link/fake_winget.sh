#!/bin/sh
# Fake winget for the daemon-link tests: its version query ends with a scripted exit code.
printf 'v1.9.0\n'
exit "${FAKE_WINGET_EXIT:-0}"
