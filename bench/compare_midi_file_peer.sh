#!/usr/bin/env bash
# Loads one generated note-heavy MIDI file with Kelvaro's song model and parses it with the
# midi-file package on Node, in one run, and prints both figures. Each side runs three times
# in a process of its own; compare the best times and the peak memories.
#   bench/compare_midi_file_peer.sh BUILD_DIR PEER_DIR [MEGABYTES]
# BUILD_DIR: a release build with -DKELVARO_BUILD_BENCH=ON; PEER_DIR: a folder where
# `npm install midi-file` was run.
set -euo pipefail
build=$1
peer=$2
size=${3:-10}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/kelvaro_midi_file_load" write "$work/notes.mid" "$size"
for run in 1 2 3; do
  "$build/bench/kelvaro_midi_file_load" load "$work/notes.mid" 1
  NODE_PATH="$peer/node_modules" node "$here/midi_file_peer.js" "$work/notes.mid" 1
done
