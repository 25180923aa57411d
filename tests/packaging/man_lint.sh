#!/bin/sh
# The man page renders without a single warning: groff always, mandoc's
# strictest lint when it is installed.
set -u
page=$1
if ! command -v groff >/dev/null 2>&1; then
  echo "groff is missing (Debian package groff-base)"
  exit 1
fi
out=$(groff -man -ww -z "$page" 2>&1) || { echo "$out"; echo "groff failed"; exit 1; }
if [ -n "$out" ]; then
  echo "$out"
  exit 1
fi
if command -v mandoc >/dev/null 2>&1; then
  out=$(mandoc -T lint -W style "$page" 2>&1) || { echo "$out"; echo "mandoc failed"; exit 1; }
  if [ -n "$out" ]; then
    echo "$out"
    exit 1
  fi
else
  echo "mandoc is not installed; checked with groff only"
fi
exit 0
