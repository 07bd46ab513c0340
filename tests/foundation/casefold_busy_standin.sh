#!/usr/bin/env bash
# A stand-in test program for casefold_check.sh's clean-up: it reports one test run and ends, leaving a
# process of its own inside the mounted file system for a few seconds, so that the clean-up's first unmount
# finds it busy, as a loaded machine's does after a real test program has ended. The holder ends by itself.
for a in "$@"; do
  case $a in --gtest_output=xml:*) out=${a#--gtest_output=xml:} ;; esac
done
echo '<testsuites><testsuite><testcase name="BusyAtItsEnd" status="run" result="completed"/></testsuite></testsuites>' >"$out"
(cd "$QN_CASEFOLD_DIR" && exec sleep 2) </dev/null >/dev/null 2>&1 &
