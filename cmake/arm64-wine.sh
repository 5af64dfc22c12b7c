#!/bin/sh
# Runs a Windows ARM64 program under the arm64 Wine of the arm64 root.
echo "arm64-wine.sh: not yet" >&2
exit 1
