// audio_osc4's .wasm in node: time per block with four sawtooth voices sounding, set up as the
// native osc4/sawtooth/static/<block> case of bench/oscillators (constant inputs, 48 kHz), and
// the ratio to that case's time, which the native bench program measures here too: before and
// after the wasm runs, the best of each, so that a busy machine slows neither side more.
//   node bench/wasm/osc4.mjs [BLOCK]   (default 128; `make bench` builds the native program)
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { loadPlugin } from '../../web/tessel-wasm.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const block = Number(process.argv[2] || 128);
const nativeBench = join(root, 'build', 'native', 'bench', 'oscillators_bench');
const nativeCase = `osc4/sawtooth/static/${block}`;

// The native plug-in's time per block (us), or null without the bench program.
function native() {
  if (!existsSync(nativeBench)) return null;
  const r = spawnSync(nativeBench, [`--benchmark_filter=^${nativeCase}/`, '--benchmark_format=json'], {
    encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'],
  });
  if (r.status !== 0) throw new Error(`${nativeBench} failed (exit ${r.status})`);
  const run = JSON.parse(r.stdout).benchmarks.find((b) => b.name.startsWith(`${nativeCase}/`));
  if (!run || run.error_occurred) throw new Error(`${nativeBench} ran no ${nativeCase}${run ? `: ${run.error_message}` : ''}`);
  return run.plugin_us_per_block;
}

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

const before = native();
const blocks = Math.max(1, Math.floor(4096 / block)) * 64;
let best = Infinity;
for (let round = 0; round < 20; round++) {
  const t0 = performance.now();
  for (let b = 0; b < blocks; b++) osc.process(block);
  best = Math.min(best, (performance.now() - t0) / blocks);
}
const after = native();
const us = best * 1000;
const peak = osc.output(2).reduce((m, v) => Math.max(m, Math.abs(v)), 0);
console.log(`${nativeCase} in node ${process.version}: ${us.toFixed(3)} us per block ` +
  `(${(block / 48000 / (best / 1000)).toFixed(0)}x real time; Out 1 peak ${peak.toFixed(3)})`);
if (before === null) console.log(`  no native figure: ${nativeBench} is not built (make bench builds it)`);
else {
  const ns = Math.min(before, after);
  console.log(`  native ${nativeCase}: ${ns.toFixed(3)} us per block; wasm/native ${(us / ns).toFixed(2)}x`);
}
