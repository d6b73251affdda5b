#!/bin/sh
# After ctest: lists every skipped test with the reason it gave, from ctest's
# log (Testing/Temporary/LastTest.log). A test skipped for want of a tool
# names the Debian package that brings it; with QUOMBIX_ALL_TESTS=1 (CI,
# where every package is installed) such a skip is a failure, exit 1.
log=${1:-Testing/Temporary/LastTest.log}
[ -f "$log" ] || exit 0
awk -v strict="${QUOMBIX_ALL_TESTS:-0}" '
  / Skipped$/ { if ((getline reason) > 0) pending = reason; next }
  /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
    lines[++count] = "  " $4 ": " pending
    if (pending ~ /\(Debian package /) {
      missing++
      package = pending
      sub(/.*\(Debian package /, "", package)
      sub(/\).*/, "", package)
      if (!(package in need)) { need[package] = 1; packages = packages " " package }
    }
    pending = ""
  }
  END {
    if (count == 0) exit 0
    print count " skipped " (count == 1 ? "test" : "tests") ", and why:"
    for (i = 1; i <= count; i++) print lines[i]
    if (missing > 0) {
      print missing " of them need a package that is not installed: apt-get install" packages
      if (strict == "1") exit 1
    }
  }' "$log"
