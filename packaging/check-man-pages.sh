#!/bin/sh
# Formats every manual page in the folder $1 as man does and fails on any
# warning of groff (unknown macros, bad escapes, lines it cannot fill).
set -eu
status=0
for page in "$1"/*.[18]; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -Tutf8 -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page:"; echo "$warnings"; status=1
  fi
done
exit $status
