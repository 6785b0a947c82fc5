// The page's rack and signals in node, against the runtime and the native tool: the noise is the
// native generator's, and a live change reaches the module at the next block.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { webDir, nativeRender, firstDifference } from './harness.mjs';
import { loadPlugin } from '../../build/web/tessel-wasm.js';
import { Rack } from '../../build/web/rack.js';
import { seedNoise, sampleAt, parseSignal } from '../../build/web/signals.js';

const catalog = JSON.parse(fs.readFileSync(path.join(webDir, 'catalog.json'), 'utf8'));
const entryOf = (name) => catalog.modules.find((m) => m.name === name);
const plugins = async (...names) =>
  Object.fromEntries(await Promise.all(names.map(async (n) => [n, await loadPlugin(fs.readFileSync(path.join(webDir, 'plugins', `${n}.wasm`)), entryOf(n))])));

function render(rack, blocks) {
  const out = rack.channels.map(() => []);
  for (let b = 0; b < blocks; ++b) {
    rack.renderBlock();
    rack.channels.forEach((c, i) => out[i].push(...c.data));
  }
  return out.map((s) => Float32Array.from(s));
}

test('the noise is the 64-bit generator the native tool runs, without BigInt', () => {
  const mask = (1n << 64n) - 1n;
  for (const [seed, index] of [[1, 0], [1, 63], [12345678901, 7], [2 ** 40 + 3, 130]]) {
    let ref = (BigInt(seed) * 0x9e3779b97f4a7c15n + BigInt(index)) & mask;
    const state = new Uint32Array(2);
    seedNoise(state, 0, seed, index);
    const s = parseSignal('noise:0.7');
    for (let i = 0; i < 1000; ++i) {
      ref = (ref * 6364136223846793005n + 1442695040888963407n) & mask;
      const expected = Math.fround(0.7 * (2 * (Number(ref >> 11n) / 2 ** 53) - 1));
      assert.equal(sampleAt(s, i, 1000, 48000, state, 0), expected, `seed ${seed}, sample ${i}`);
    }
  }
});

test('a patch with noise, a sine, a ramp and timed changes runs as the native tool runs it', async () => {
  const plan = {
    rate: 44100, block: 100, seed: 9, seconds: 0.2,
    modules: {
      a: { plugin: 'three_mult', set: { '1st': 'noise:0.4', '2nd': 'ramp:0.05:0.2', '3rd': 0.1 } },
      b: { plugin: 'crossfade', set: { B: 'square:300:0.3:0.1', Mix: 0.02 } },
      c: { plugin: 'sample_selector', set: { 'Sample Step': 37 } },
    },
    connections: [['a:Out', 'b:A'], ['b:Out', 'c:Signal In']],
    changes: [{ at: 0.05, pin: 'b:Mix', value: 0.08 }, { at: 0.1, pin: 'c:Sample Step', value: 5 }, { at: 0.15, pin: 'a:3rd', value: 0.3 }],
    outputs: ['a:Out', 'b:Out', 'c:Signal Out'],
  };
  const rack = new Rack(plan, await plugins('three_mult', 'crossfade', 'sample_selector'));
  const total = Math.round(plan.seconds * plan.rate);
  const web = render(rack, Math.ceil(total / plan.block)).map((s) => s.subarray(0, total));
  assert.equal(firstDifference(web, nativeRender(plan)), null);
});

test('control values travel along connections and control outputs hold as the native tool holds them', async () => {
  const plan = {
    block: 64, seconds: 0.05,
    modules: { a: { plugin: 'float_adder', set: { 'Pin A': 1, 'Pin B': 2 } }, m: { plugin: 'float_mult', set: { 'Pin B': 2.5 } } },
    connections: [['a:Pin C', 'm:Pin A']],
    changes: [{ at: 0.01, pin: 'a:Pin B', value: -7 }, { at: 0.0301, pin: 'm:Pin B', value: 0.5 }],
    outputs: ['a:Pin C', 'm:Pin C'],
  };
  const rack = new Rack(plan, await plugins('float_adder', 'float_mult'));
  const total = Math.round(plan.seconds * 48000);
  const web = render(rack, Math.ceil(total / plan.block)).map((s) => s.subarray(0, total));
  assert.equal(firstDifference(web, nativeRender(plan)), null);
  assert.deepEqual([web[1][0], web[1][479], web[1][480], web[1][1445]], [7.5, 7.5, -15, -3]);
});

test('streaming states pass on at the time the module declares them', async () => {
  // The oscillator's voice goes out of range mid-block and back: the sample selector downstream
  // holds 0 exactly from the sample its input stops streaming.
  for (const [off, on] of [[0, 2], [2, 0.5]]) {
    const plan = {
      block: 64, seconds: 0.05,
      modules: { o: { plugin: 'audio_osc4', set: { Sleep: 1, 'Freq 1': 1 } }, s: { plugin: 'sample_selector', set: { 'Sample Step': 3 } },
        f: { plugin: 'crossfade', set: { A: 0.25 } } },
      connections: [['o:Out 1', 's:Signal In'], ['f:Out', 'o:Phase 2']],
      changes: [{ at: 0.0101, pin: 'o:Freq 1', value: off }, { at: 0.0301, pin: 'o:Freq 1', value: on }],
      outputs: ['o:Out 1', 's:Signal Out', 'o:Out 2'],
    };
    const rack = new Rack(plan, await plugins('audio_osc4', 'sample_selector', 'crossfade'));
    const total = Math.round(plan.seconds * 48000);
    const web = render(rack, Math.ceil(total / plan.block)).map((s) => s.subarray(0, total));
    assert.equal(firstDifference(web, nativeRender(plan)), null, `Freq 1 to ${off}, then ${on}`);
  }
});

test('every streaming declaration passes on at its position, a repeated one and two in one block', async () => {
  // Block 10 (samples 640 to 703) takes two changes, at 650 and 680. Upstream declares its
  // output each time: not streaming twice (the crossfade), or off and back on (the oscillator's
  // voice out of range), so its last state is what it was. Downstream handles both, from their
  // positions: the crossfade restarts its sleep countdown and follows its input; the sample
  // selector holds 0 from 650 and samples again from 680.
  const at = (sample) => sample / 48000;
  const cases = [
    [{ u: { plugin: 'crossfade', set: { A: 0.5, B: -0.5 } }, d: { plugin: 'crossfade', set: { B: 0.25 } } },
      [['u:Out', 'd:A']], [{ at: at(650), pin: 'u:Mix', value: 0.05 }, { at: at(680), pin: 'u:Mix', value: 0.1 }],
      ['u:Out', 'd:Out']],
    [{ u: { plugin: 'audio_osc4', set: { Sleep: 1, 'Freq 1': 1 } }, d: { plugin: 'sample_selector', set: { 'Sample Step': 3 } } },
      [['u:Out 1', 'd:Signal In']], [{ at: at(650), pin: 'u:Freq 1', value: 0 }, { at: at(680), pin: 'u:Freq 1', value: 2 }],
      ['u:Out 1', 'd:Signal Out']],
  ];
  for (const [modules, connections, changes, outputs] of cases) {
    const plan = { block: 64, seconds: 0.02, modules, connections, changes, outputs };
    const rack = new Rack(plan, await plugins(...new Set(Object.values(modules).map((m) => m.plugin))));
    const total = Math.round(plan.seconds * 48000);
    const web = render(rack, Math.ceil(total / plan.block)).map((s) => s.subarray(0, total));
    const native = nativeRender(plan);
    assert.equal(firstDifference(web, native), null, modules.u.plugin);
    // What the native tool gives downstream: the first change reaches it at its sample.
    assert.notEqual(native[1][649], native[1][650], modules.u.plugin);
  }
});

test('the rack runs as the native tool runs at the edges of its signals, its order and its values', async () => {
  const at = (sample) => sample / 48000;
  // [what, plan, what the native render shows: the edge is in it]
  const cases = [
    ['a sine without its amplitude plays at the default one',
      { modules: { x: { plugin: 'crossfade', set: { A: 'sine:440', Mix: 0 } } }, outputs: ['x:Out'] },
      ([out]) => Math.max(...out) > 0.49 && Math.max(...out) <= 0.5],
    ['a square turns exactly at half its period (300 Hz at 48 kHz: sample 80)',
      { modules: { x: { plugin: 'crossfade', set: { A: 'square:300', Mix: 0 } } }, outputs: ['x:Out'] },
      ([out]) => out[79] === 0.5 && out[80] === -0.5 && out[160] === 0.5],
    ['a noise source declared after its listener draws its own numbers (and noise without its amplitude plays at the default one)',
      { modules: { l: { plugin: 'crossfade', set: { B: 'noise', Mix: 0.05 } }, n: { plugin: 'three_mult', set: { '1st': 'noise:0.4', '2nd': 0.1, '3rd': 0.1 } } },
        connections: [['n:Out', 'l:A']], outputs: ['n:Out', 'l:Out'] },
      ([n, l]) => n[0] !== 0 && l[0] !== n[0]],
    ['timed changes listed out of order take effect in time order',
      { modules: { x: { plugin: 'crossfade', set: { A: 0.5, B: -0.5 } } }, outputs: ['x:Out'],
        changes: [{ at: at(700), pin: 'x:Mix', value: 0.1 }, { at: at(250), pin: 'x:Mix', value: 0.05 }, { at: at(500), pin: 'x:A', value: 0.25 }] },
      ([out]) => out[249] === 0.5 && out[250] === 0 && out[700] === -0.5],
    ['infinities of either sign, as set and as changed',
      { modules: { a: { plugin: 'float_adder', set: { 'Pin A': '-inf', 'Pin B': 2 } }, m: { plugin: 'float_mult', set: { 'Pin A': 'inf', 'Pin B': 3 } } },
        outputs: ['a:Pin C', 'm:Pin C'], changes: [{ at: at(300), pin: 'a:Pin A', value: 'inf' }, { at: at(400), pin: 'm:Pin B', value: '-inf' }] },
      ([a, m]) => a[0] === -Infinity && a[300] === Infinity && m[0] === Infinity && m[400] === -Infinity],
  ];
  for (const [what, patch, shows] of cases) {
    const plan = { rate: 48000, block: 64, seed: 3, seconds: 0.02, ...patch };
    const rack = new Rack(plan, await plugins(...new Set(Object.values(plan.modules).map((m) => m.plugin))));
    const total = Math.round(plan.seconds * plan.rate);
    const web = render(rack, Math.ceil(total / plan.block)).map((s) => s.subarray(0, total));
    const native = nativeRender(plan);
    assert.ok(shows(native), `${what}: the native render does not show it`);
    assert.equal(firstDifference(web, native), null, what);
  }
});

test("a live change reaches the module from the next block on: crossfade's Mix from A to B", async () => {
  const plan = { rate: 48000, block: 128, seconds: 3600, modules: { x: { plugin: 'crossfade', set: { A: 0.5, B: -0.5 } } }, outputs: ['x:Out'] };
  const rack = new Rack(plan, await plugins('crossfade'));
  const [before] = render(rack, 2);
  rack.change('x', '2', 0.1);
  const [after] = render(rack, 1);
  rack.change('x', 'B', 'sine:1000:0.25');
  const [sine] = render(rack, 1);
  assert.ok(before.every((v) => v === 0.5));
  assert.ok(after.every((v) => v === -0.5));
  assert.ok(sine.some((v) => v > 0.2) && sine.some((v) => v < -0.2));
});

test('a patch that cannot run says why', async () => {
  const p = await plugins('crossfade', 'float_adder', 'scala_load');
  const bad = [
    [{ x: { plugin: 'crossfade', set: { Nope: 1 } } }, [], /has no pin "Nope"/],
    [{ x: { plugin: 'crossfade', set: { Mix: 'saw:3' } } }, [], /is no signal/],
    [{ x: { plugin: 'scala_load' } }, [], /GUI-side module/],
    [{ x: { plugin: 'crossfade' }, y: { plugin: 'float_adder' } }, [['x:Out', 'y:Pin A']], /audio pins only/],
    [{ x: { plugin: 'crossfade' }, y: { plugin: 'crossfade' } }, [['x:Out', 'y:A'], ['y:Out', 'x:A']], /loop/],
  ];
  for (const [modules, connections, message] of bad)
    assert.throws(() => new Rack({ modules, connections, outputs: [] }, p), message);
  assert.throws(() => new Rack({ modules: { x: { plugin: 'power' } }, outputs: [] }, p), /plug-in power not found/);
});
