// audio_osc4's .wasm in node: time per block with four sawtooth voices sounding, set up as the
// native osc4/sawtooth/static/<block> case of bench/oscillators (constant inputs, 48 kHz).
//   node bench/wasm/osc4.mjs [BLOCK]   (default 128)
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { loadPlugin } from '../../web/tessel-wasm.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const block = Number(process.argv[2] || 128);
const entry = JSON.parse(readFileSync(join(root, 'build', 'native', 'catalog.json'), 'utf8')).deliverables.find((d) => d.name === 'audio_osc4');
const plugin = await loadPlugin(readFileSync(join(root, 'build', 'wasm', 'plugins', 'audio_osc4.wasm')), entry);
const osc = plugin.createAudio({ sampleRate: 48000, maxBlock: block });
const base = [0.11, 0.44, 1.7, 5.3];
base.forEach((f, v) => osc.input(3 + 3 * v).fill(f));
osc.input(14).fill(0.1);
osc.input(15).fill(0.1);
osc.input(16).fill(1);
osc.setValue(0, 1, 3); // Sawtooth
osc.process(block);

const blocks = Math.max(1, Math.floor(4096 / block)) * 64;
let best = Infinity;
for (let round = 0; round < 20; round++) {
  const t0 = performance.now();
  for (let b = 0; b < blocks; b++) osc.process(block);
  best = Math.min(best, (performance.now() - t0) / blocks);
}
const peak = osc.output(2).reduce((m, v) => Math.max(m, Math.abs(v)), 0);
console.log(`osc4/sawtooth/static/${block} in node ${process.version}: ${(best * 1000).toFixed(3)} us per block ` +
  `(${(block / 48000 / (best / 1000)).toFixed(0)}x real time; Out 1 peak ${peak.toFixed(3)})`);
