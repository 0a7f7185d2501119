#!/usr/bin/env bash
# Makes the files of WindowFillBench from the Linux side: 100 folders of 1,000 small files
# (the 10,000-file case uses the first 10 folders).
set -euo pipefail
root="$1"
for folder in $(seq 0 99); do
  dir="$root/folder$folder"
  mkdir -p "$dir"
  (cd "$dir" && touch photo_{0001..1000}.jpg)
done
