#!/usr/bin/env bash
# Makes the files of WindowRenameBench from the Linux side: 10 folders of 1,000 small files.
set -euo pipefail
root="$1"
for folder in $(seq 0 9); do
  dir="$root/folder$folder"
  mkdir -p "$dir"
  for i in $(seq -w 1 1000); do printf '%s' "$folder-$i" > "$dir/img_$i.jpg"; done
done
