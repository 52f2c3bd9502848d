// The peer parser on the same file: parses it with the midi-file package and prints the best
// time and the process's peak memory. Run by bench/compare_midi_file_peer.sh.
const fs = require('fs');
const { parseMidi } = require('midi-file');

const fileName = process.argv[2];
const runs = Number(process.argv[3] || 3);
let best = Infinity;
let events = 0;
for (let run = 0; run < runs; ++run) {
  const start = process.hrtime.bigint();
  const midi = parseMidi(fs.readFileSync(fileName));
  best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
  events = midi.tracks.reduce((sum, track) => sum + track.length, 0);
}
const peak = process.resourceUsage().maxRSS / 1024;
console.log(`midi-file: ${events} events parsed in ${best.toFixed(3)} s (best of ${runs}), peak memory ${peak.toFixed(0)} MB`);
