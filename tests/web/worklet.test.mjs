// The page's AudioWorklet processor, called as the audio thread calls it: 128-sample quanta out
// of a rack whose block need not divide 128, so blocks and quanta meet anywhere. In node, the
// page's own file with the two globals of an AudioWorkletGlobalScope that it uses stood in for,
// at many block sizes; in Chromium's audio thread (an OfflineAudioContext), at two.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { webDir, nativeRender, firstDifference, start, open, fromBase64 } from './harness.mjs';

const processors = new Map();
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.posted = [];
    this.port = { postMessage: (m) => this.posted.push(m), onmessage: null };
  }
};
globalThis.registerProcessor = (name, processor) => processors.set(name, processor);
await import('../../build/web/worklet.js');

const catalog = JSON.parse(fs.readFileSync(path.join(webDir, 'catalog.json'), 'utf8'));
const wasm = (...names) =>
  Object.fromEntries(names.map((n) => [n, {
    module: new WebAssembly.Module(fs.readFileSync(path.join(webDir, 'plugins', `${n}.wasm`))),
    entry: catalog.modules.find((m) => m.name === n),
  }]));

// Signals that change every sample, on two channels, so a sample out of place shows.
const patch = (block) => ({
  rate: 48000, block, seed: 5, seconds: 0.03,
  modules: {
    n: { plugin: 'three_mult', set: { '1st': 'noise:0.4', '2nd': 'ramp:0.05:0.2', '3rd': 0.1 } },
    x: { plugin: 'crossfade', set: { B: 'sine:700:0.3', Mix: 0.04 } },
  },
  connections: [['n:Out', 'x:A']],
  outputs: ['n:Out', 'x:Out'],
});

test('quanta of 128 samples carry every block of the rack in order, whatever the block size', () => {
  const Processor = processors.get('tessel-rack');
  assert.ok(Processor, 'worklet.js registers tessel-rack');
  for (const block of [100, 37, 1, 128, 129, 300]) {
    const plan = patch(block);
    const processor = new Processor({ processorOptions: { plan, wasm: wasm('three_mult', 'crossfade') } });
    assert.deepEqual(processor.posted, [{ type: 'ready', channels: ['n:Out', 'x:Out'] }], `block ${block}`);
    const total = Math.round(plan.seconds * plan.rate);
    const got = [new Float32Array(total), new Float32Array(total)];
    for (let at = 0; at < total; at += 128) {
      const out = [new Float32Array(128), new Float32Array(128)];
      assert.equal(processor.process([], [out]), true);
      for (const [c, samples] of out.entries()) got[c].set(samples.subarray(0, Math.min(128, total - at)), at);
    }
    assert.equal(firstDifference(got, nativeRender(plan)), null, `block ${block}`);
  }
});

const env = await start();
after(() => env.close?.());

test("Chromium's audio thread plays blocks of 100 and 37 samples as the native render", { skip: env.skip }, async () => {
  const { page, errors } = await open(env);
  for (const block of [100, 37]) {
    const plan = patch(block);
    const entries = Object.fromEntries(['three_mult', 'crossfade'].map((n) => [n, catalog.modules.find((m) => m.name === n)]));
    const channels = await page.evaluate(async ({ plan, entries }) => {
      const frames = Math.round(plan.seconds * plan.rate);
      const ctx = new OfflineAudioContext({ numberOfChannels: plan.outputs.length, length: frames, sampleRate: plan.rate });
      await ctx.audioWorklet.addModule('worklet.js');
      const wasm = {};
      for (const [name, entry] of Object.entries(entries))
        wasm[name] = { module: await WebAssembly.compileStreaming(fetch(`plugins/${name}.wasm`)), entry };
      const node = new AudioWorkletNode(ctx, 'tessel-rack', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [plan.outputs.length], processorOptions: { plan, wasm },
      });
      await new Promise((resolve, reject) => {
        node.port.onmessage = (e) => (e.data.type === 'ready' ? resolve() : e.data.type === 'error' ? reject(new Error(e.data.message)) : 0);
      });
      node.channelInterpretation = 'discrete';
      node.connect(ctx.destination);
      const buffer = await ctx.startRendering();
      return plan.outputs.map((_, c) => {
        const bytes = new Uint8Array(buffer.getChannelData(c).buffer);
        let s = '';
        for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(s);
      });
    }, { plan, entries });
    assert.equal(firstDifference(channels.map(fromBase64), nativeRender(plan)), null, `block ${block}`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});
