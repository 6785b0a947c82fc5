// The seeded same-bits scenarios, run inside Chromium's audio thread (an AudioWorklet's
// constructor) on each audio module's .wasm, give the hashes every other build gives.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start, open, root, webDir } from './harness.mjs';

const env = await start();
after(() => env.close?.());
const skip = env.skip;
const catalog = JSON.parse(fs.readFileSync(path.join(webDir, 'catalog.json'), 'utf8'));
const audioSide = catalog.modules.map((m) => m.name).filter((n) => fs.existsSync(path.join(root, 'modules', n, 'same_bits.json')));

test('every audio module gives its recorded hashes in the audio thread', { skip }, async () => {
  assert.equal(audioSide.length, 16);
  const { page, errors } = await open(env);
  // The scenario runner as it is (reading pins through the page's pins.js), with a processor around
  // it that runs every scenario once.
  const runner = fs.readFileSync(path.join(root, 'tests/wasm/same-bits.mjs'), 'utf8')
    .replace("from '../../web/pins.js'", `from '${env.base}pins.js'`);
  const source = `import { instantiatePlugin } from '${env.base}tessel-wasm.js';\n${runner}\n
registerProcessor('same-bits', class extends AudioWorkletProcessor {
  constructor(o) {
    super();
    const { wasm, file, entry } = o.processorOptions;
    let result;
    try {
      const plugin = instantiatePlugin(wasm, entry);
      result = file.scenarios.map((s) => ({ name: s.name, ...runScenario(plugin, file, s) }));
    } catch (e) { result = String(e); }
    this.port.postMessage(result);
  }
  process() { return false; }
});`;
  const files = Object.fromEntries(audioSide.map((n) => [n, JSON.parse(fs.readFileSync(path.join(root, 'modules', n, 'same_bits.json'), 'utf8'))]));
  const entries = Object.fromEntries(catalog.modules.map((m) => [m.name, m]));
  const results = await page.evaluate(async ({ source, files, entries }) => {
    const ctx = new OfflineAudioContext(1, 128, 48000);
    await ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    const out = {};
    for (const [name, file] of Object.entries(files)) {
      const wasm = await WebAssembly.compileStreaming(fetch(`plugins/${name}.wasm`));
      const node = new AudioWorkletNode(ctx, 'same-bits', { numberOfInputs: 0, processorOptions: { wasm, file, entry: entries[name] } });
      out[name] = await new Promise((resolve) => (node.port.onmessage = (e) => resolve(e.data)));
    }
    return out;
  }, { source, files, entries });
  for (const [name, file] of Object.entries(files)) {
    assert.ok(Array.isArray(results[name]), `${name}: ${results[name]}`);
    for (const [i, s] of file.scenarios.entries()) {
      assert.equal(results[name][i].hash, s.hash, `${name} scenario ${s.name}`);
      if (s.sleeps) assert.ok(results[name][i].asleep, `${name} scenario ${s.name} ends awake`);
    }
  }
  assert.deepEqual(errors, []);
  await page.close();
});
