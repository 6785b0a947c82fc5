// The .wasm deliverables as a page meets them through web/tessel-wasm.js: what they import and
// carry, blocks with events, streaming and sleep, values sent, a loader reading a file it was
// given, a GUI relation, and the errors the runtime raises before the module sees anything.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { instantiatePlugin, loadPlugin } from '../../web/tessel-wasm.js';
import { EVENT_INITIAL_UPDATE, isAudio, isBool, isFloat, isInput, isText, QUEUE_EVENTS } from '../../web/pins.js';
import { catalog, deliverables, entryOf, nativeBuild, wasmFile } from './paths.mjs';
import { SameBitsRng, audioPinsOf } from './same-bits.mjs';

// The WASI calls the runtime answers itself.
const ANSWERED = new Set(['fd_write', 'fd_read', 'fd_seek', 'fd_close', 'path_open', 'proc_exit',
  'clock_time_get', 'random_get', 'environ_get', 'environ_sizes_get', 'args_get', 'args_sizes_get']);
const load = (name) => loadPlugin(readFileSync(wasmFile(name)), entryOf(name));
// What was sent, without the raw bytes.
const sent = (inst) => inst.takeSent().map(({ bytes, ...rest }) => rest);

test('every deliverable is built, imports only what the runtime answers and carries its description', async () => {
  const all = deliverables();
  assert.ok(all.length >= 20, `${all.length} deliverables listed`);
  for (const { name, identifier } of all) {
    const bytes = readFileSync(wasmFile(name));
    const mod = new WebAssembly.Module(bytes);
    for (const imp of WebAssembly.Module.imports(mod))
      assert.ok(imp.module === 'wasi_snapshot_preview1' && ANSWERED.has(imp.name), `${name} imports ${imp.module}.${imp.name}`);
    // The runtime takes the module only with an entry written from the bytes it carries, which
    // the host's reader read as this identifier.
    const plugin = instantiatePlugin(mod, entryOf(name));
    assert.equal(plugin.description.id, identifier, name);
    const native = join(nativeBuild, 'modules', name, `${name}.gmpxml`);
    if (existsSync(native))
      assert.deepEqual(plugin.descriptionBytes(), new Uint8Array(readFileSync(native)), `${name}: description bytes`);
  }
});

test('a block hands its events over in time order and the values come back at their positions', async () => {
  const a = (await load('float_adder')).createAudio({ sampleRate: 48000, maxBlock: 64 });
  a.initialUpdate(0);
  a.setValue(9, 1, 2.25); // queued out of order
  a.setValue(5, 0, 1.5);
  assert.equal(a.process(64), true);
  assert.deepEqual(sent(a), [
    { pinId: 2, position: 0, value: 0 },
    { pinId: 2, position: 5, value: 1.5 },
    { pinId: 2, position: 9, value: 3.75 },
  ]);
  // Asleep, with no events: the module is not called; an event wakes it.
  assert.equal(a.asleep(), true);
  assert.equal(a.process(64), false);
  assert.deepEqual(sent(a), []);
  a.setValue(3, 0, -1);
  assert.equal(a.process(16), true);
  assert.deepEqual(sent(a), [{ pinId: 2, position: 3, value: 1.25 }]);
  a.destroy();
});

test('control values of each datatype are sent as the description types them', async () => {
  const cases = [
    ['bool_and_gate', [[0, 0, true], [10, 1, true]], [{ pinId: 2, position: 0, value: false }, { pinId: 2, position: 10, value: true }]],
    ['int_mult', [[0, 0, 6], [4, 1, -7]], [{ pinId: 2, position: 0, value: 0 }, { pinId: 2, position: 4, value: -42 }]],
    ['float_switch', [[0, 2, 0.5], [0, 3, -0.5], [0, 1, true], [7, 1, false]],
      [{ pinId: 0, position: 0, value: 0 }, { pinId: 0, position: 0, value: 0.5 }, { pinId: 0, position: 7, value: -0.5 }]],
  ];
  for (const [name, events, expected] of cases) {
    const a = (await load(name)).createAudio({ sampleRate: 44100, maxBlock: 32 });
    a.initialUpdate(0);
    for (const [t, pin, v] of events) a.setValue(t, pin, v);
    a.process(32);
    assert.deepEqual(sent(a), expected, name);
  }
});

test('streaming outputs follow the inputs, and constant inputs put the module to sleep', async () => {
  const x = (await load('crossfade')).createAudio({ sampleRate: 48000, maxBlock: 64 });
  assert.deepEqual(x.audioPins, [
    { id: 0, name: 'A', direction: 'in' },
    { id: 1, name: 'B', direction: 'in' },
    { id: 2, name: 'Mix', direction: 'in' },
    { id: 3, name: 'Out', direction: 'out' },
  ]);
  x.initialUpdate(0);
  for (const pin of [0, 1, 2]) x.setStreaming(0, pin, true);
  x.input(0).fill(1);
  x.input(1).fill(-1);
  x.input(2).fill(0.1);
  assert.equal(x.process(64), true);
  assert.equal(x.outputStreaming(3), true);
  assert.equal(x.asleep(), false);
  assert.deepEqual([...x.output(3).subarray(0, 4)], [-1, -1, -1, -1]);
  for (const pin of [0, 1, 2]) x.setStreaming(0, pin, false);
  x.input(2).fill(0);
  assert.equal(x.process(64), true);
  assert.equal(x.outputStreaming(3), false);
  assert.equal(x.asleep(), true);
  assert.equal(x.output(3)[63], 1);
  assert.equal(x.process(64), false);
  x.setStreaming(0, 2, true);
  assert.equal(x.process(64), true);
  assert.equal(x.asleep(), false);
  assert.equal(x.outputStreaming(3), true);
});

test('every streaming declaration is logged at its position, a repeated one too, apart from the values', async () => {
  const x = (await load('crossfade')).createAudio({ sampleRate: 48000, maxBlock: 64 });
  const on = (position) => ({ pinId: 3, position, streaming: true });
  const off = (position) => ({ pinId: 3, position, streaming: false });
  x.initialUpdate(0);
  x.process(64);
  assert.deepEqual(x.takeStreaming(), [on(0)]);
  // Mix stays constant twice: Out is declared not streaming twice, each time where it was handled.
  x.setStreaming(40, 2, false);
  x.setStreaming(10, 2, false);
  x.process(64);
  assert.deepEqual(x.takeMessages(), [{ kind: 'streaming', ...off(10) }, { kind: 'streaming', ...off(40) }]);
  // On and back off within one block: the last state is what it was, the log has both.
  x.setStreaming(5, 0, true);
  x.setStreaming(20, 0, false);
  x.process(64);
  assert.equal(x.outputStreaming(3), false);
  assert.deepEqual(x.takeSent(), []);
  assert.deepEqual(x.takeStreaming(), [on(5), off(20)]);
  assert.deepEqual(x.takeMessages(), []);
  // Each take takes its own kind and leaves the other: values here, in the order sent.
  const a = (await load('float_adder')).createAudio({ sampleRate: 48000, maxBlock: 64 });
  a.initialUpdate(0);
  a.setValue(7, 0, 1.5);
  a.process(64);
  assert.deepEqual(a.takeStreaming(), []);
  assert.deepEqual(a.takeMessages().map(({ bytes, ...rest }) => rest), [
    { kind: 'value', pinId: 2, position: 0, value: 0 },
    { kind: 'value', pinId: 2, position: 7, value: 1.5 },
  ]);
  x.setStreaming(3, 1, false);
  x.process(64);
  a.setValue(9, 1, 2);
  a.process(64);
  assert.deepEqual(sent(a), [{ pinId: 2, position: 9, value: 3.5 }]);
  assert.deepEqual(x.takeSent(), []);
  assert.deepEqual(x.takeStreaming(), [off(3)]);
});

test('blocks allocate nothing, with events on every control input and streaming changes', async () => {
  for (const { name } of deliverables().filter((d) => d.kind === 'audio')) {
    const plugin = await load(name);
    const pins = audioPinsOf(plugin.description);
    const controls = pins.filter((p) => !isAudio(p) && isInput(p) && !isText(p));
    const inputs = pins.filter((p) => isAudio(p) && isInput(p));
    const made = plugin.allocations();
    const a = plugin.createAudio({ sampleRate: 48000, maxBlock: 256 });
    assert.ok(plugin.allocations() > made, `${name}: the counter saw the instance made`);
    const rng = new SameBitsRng(11);
    const block = (b) => {
      if (b === 0) a.initialUpdate(0);
      for (const p of controls) {
        const t = rng.integer(0, 255);
        if (isFloat(p)) a.setValue(t, p.id, rng.uniform(-2, 2));
        else if (isBool(p)) a.setValue(t, p.id, rng.next() % 2 === 1);
        else a.setValue(t, p.id, rng.integer(0, 4));
      }
      for (const p of inputs) {
        a.setStreaming(0, p.id, b % 3 !== 2);
        a.input(p.id).fill(rng.uniform(-1, 1));
      }
      a.process(256);
      a.takeSent();
    };
    for (let b = 0; b < 3; b++) block(b);
    const before = plugin.allocations();
    for (let b = 3; b < 40; b++) block(b);
    assert.equal(plugin.allocations(), before, `${name} allocated during blocks`);
  }
});

test('buffers larger than the first memory grow it, and views fetched again see them', async () => {
  const x = (await load('crossfade')).createAudio({ sampleRate: 48000, maxBlock: 1 << 18 });
  x.initialUpdate(0);
  for (const pin of [0, 1, 2]) x.setStreaming(0, pin, true);
  x.input(0).fill(0.25);
  x.input(1).fill(-0.75);
  x.input(2).fill(0.1);
  assert.equal(x.input(0).buffer.byteLength > 4 << 20, true);
  assert.equal(x.process(1 << 18), true);
  const out = x.output(3);
  assert.equal(out.length, 1 << 18);
  assert.equal(out[0], -0.75);
  assert.equal(out[(1 << 18) - 1], -0.75);
  x.destroy();
});

test('audio_osc4 sounds four sawtooth voices', async () => {
  const o = (await load('audio_osc4')).createAudio({ sampleRate: 48000, maxBlock: 128 });
  o.initialUpdate(0);
  o.setValue(0, 1, 3); // Sawtooth
  for (const p of o.audioPins) if (p.direction === 'in') o.setStreaming(0, p.id, false);
  const freq = [3, 6, 9, 12];
  freq.forEach((pin, v) => o.input(pin).fill(0.25 * (v + 1)));
  o.input(14).fill(0.1); // every partial below the band limit
  o.input(15).fill(0.1); // one waveform cycle per period
  o.input(16).fill(1); // Sleep: keeps sounding
  for (let b = 0; b < 4; b++) assert.equal(o.process(128), true);
  for (const out of [2, 5, 8, 11]) {
    const s = o.output(out);
    const peak = s.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    assert.ok(peak > 0.4 && peak < 0.6, `output ${out} peaks at ${peak}`);
  }
});

test('the scale loader reads a .scl given with putFile and shows its intervals', async () => {
  const plugin = await load('scala_load');
  const scl = '! 19edo.scl\n!\n19 equal\n 3\n!\n63.15789\n 3/2\n2/1\n';
  plugin.putFile('19 édo.scl', new Uint8Array(Buffer.from(scl, 'utf8')));
  const g = plugin.createGui();
  g.setValue(0, '19 édo.scl');
  g.setValue(4, true); // Activate
  assert.equal(g.value(2), 3); // # Scale Intervals
  assert.equal(g.value(3), 1200); // Last Interval
  assert.equal(g.value(5), Math.fround(63.15789));
  assert.equal(g.value(6), Math.fround(1200 * Math.log2(1.5)));
  assert.ok(g.takeSent().some((s) => s.pinId === 2 && s.value === 3));
  // A name the page never gave: nothing to read, the outputs go back to nothing.
  g.setValue(0, 'missing.scl');
  g.setValue(4, false);
  g.setValue(4, true);
  assert.equal(g.value(2), 0);
});

test('a file name from any script, beyond Latin-1 and beyond 16 bits, names the file the loader reads', async () => {
  const plugin = await load('scala_load');
  const scl = '! scale\n!\ntwo notes\n 2\n!\n 3/2\n2/1\n';
  // Cyrillic, Greek, CJK, a character beyond the first 65536 (a surrogate pair), and a name
  // whose one unit differs from another file's in its high byte alone (U+0431 against U+0131).
  const names = ['шкала.scl', 'κλίμακα.scl', '音階.scl', '𝄞 clef.scl', 'б.scl'];
  for (const name of names) plugin.putFile(name, new Uint8Array(Buffer.from(scl, 'utf8')));
  plugin.putFile('ı.scl', new Uint8Array(Buffer.from('! other\n!\none note\n 1\n!\n2/1\n', 'utf8')));
  for (const name of names) {
    const g = plugin.createGui();
    g.setValue(0, name);
    g.setValue(4, true); // Activate
    assert.deepEqual([g.value(2), g.value(3), g.value(5)], [2, 1200, Math.fround(1200 * Math.log2(1.5))], name);
    g.destroy();
  }
});

test('the keyboard-map loader reads its numbers rounded as the native build does', async () => {
  const plugin = await load('kbm_load');
  for (const [text, hz] of [['439.99999', 440], ['261.6255653005986', Math.fround(261.6255653005986)], ['1e2', 100]]) {
    const kbm = `! map\n12\n0\n127\n60\n69\n${text}\n12\n0\n1\nx\n3\n4\n5\n6\n7\n8\n9\n10\n11\n`;
    plugin.putFile('a.kbm', new Uint8Array(Buffer.from(kbm)));
    const g = plugin.createGui();
    g.setValue(0, 'a.kbm');
    g.setValue(6, true); // Activate
    assert.equal(g.value(5), hz, text); // Reference Frequency
    assert.deepEqual([g.value(2), g.value(3), g.value(4), g.value(9), g.value(10), g.value(46), g.value(47)],
      [12, 60, 69, 1, 0, true, false]);
    g.destroy();
  }
});

test('gui_float_add keeps C = A + B both ways', async () => {
  const g = (await load('gui_float_add')).createGui();
  g.setValue(0, 1);
  g.setValue(1, 2);
  assert.deepEqual(g.takeSent().map(({ pinId, value }) => ({ pinId, value })), [
    { pinId: 2, value: 1 },
    { pinId: 2, value: 3 },
  ]);
  assert.equal(g.value(2), 3);
  g.setValue(2, 10);
  assert.deepEqual(g.takeSent().map(({ pinId, value }) => ({ pinId, value })), [{ pinId: 0, value: 8 }]);
  assert.equal(g.value(0), 8);
  g.destroy();
});

test('the runtime refuses, with the reason, what would break the host rules', async () => {
  const plugin = await load('float_adder');
  const a = plugin.createAudio({ sampleRate: 48000, maxBlock: 64 });
  assert.throws(() => a.setValue(0, 7, 1), /pin 7 is not in the description of QEL Float Adder/);
  assert.throws(() => a.setValue(0, 2, 1), /is an output/);
  assert.throws(() => a.setValue(0, 0, 'x'), /takes a number/);
  assert.throws(() => a.setValue(64, 0, 1), /event time 64/);
  assert.throws(() => a.process(65), /a block of 65 samples/);
  a.setValue(40, 0, 1);
  assert.throws(() => a.process(32), /beyond a block of 32/);
  assert.throws(() => plugin.createGui(), /has no GUI side/);
  // A queue beyond the driver's fixed one is refused whole; the next block is as if none came.
  const b = plugin.createAudio({ sampleRate: 48000, maxBlock: 64 });
  b.initialUpdate(0);
  for (let i = 0; i < 512; i++) b.setValue(i % 64, 0, i);
  assert.throws(() => b.process(64), /too many events for one block: 513 events/);
  b.initialUpdate(0);
  assert.equal(b.process(64), true);
  assert.deepEqual(sent(b), [{ pinId: 2, position: 0, value: 0 }]);
  const x = (await load('crossfade')).createAudio({ sampleRate: 48000, maxBlock: 16 });
  assert.throws(() => x.setStreaming(0, 3, true), /not an audio input/);
  assert.throws(() => x.output(0), /not an audio output/);
  await assert.rejects(loadPlugin(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])), /not a Tessel module/);
});

test('an event at the last sample of a block reaches the module there; one at the block length is refused', async () => {
  const plugin = await load('float_adder'); // built with the framework's checks: a stray event stops it
  for (const [maxBlock, count] of [[64, 1], [64, 33], [64, 64], [37, 37]]) {
    const a = plugin.createAudio({ sampleRate: 48000, maxBlock });
    const at = `${count} of ${maxBlock}`;
    a.initialUpdate(0);
    a.setValue(count - 1, 0, 2.5);
    assert.equal(a.process(count), true, at);
    assert.deepEqual(sent(a), [{ pinId: 2, position: 0, value: 0 }, { pinId: 2, position: count - 1, value: 2.5 }], at);
    if (count < maxBlock) {
      a.setValue(count, 1, 1);
      assert.throws(() => a.process(count), new RegExp(`an event at sample ${count} lies beyond a block of ${count}$`), at);
    } else assert.throws(() => a.setValue(count, 1, 1), new RegExp(`event time ${count} is not a sample position`), at);
    // Refused before the module saw it: the module runs on, without it.
    a.setValue(0, 0, -1);
    assert.equal(a.process(count), true, `${at}: the next block`);
    assert.deepEqual(sent(a), [{ pinId: 2, position: 0, value: -1 }], `${at}: the next block`);
    a.destroy();
  }
});

test("the runtime's queue is the driver's: it takes QUEUE_EVENTS events for a block and no more", async () => {
  const plugin = await load('float_adder');
  const a = plugin.createAudio({ sampleRate: 48000, maxBlock: 64 });
  // The driver's C interface, called as the runtime calls it.
  const queued = [];
  for (let i = 0; i <= QUEUE_EVENTS; i++) queued.push(plugin._x.tessel_audio_queue(a._h, 0, EVENT_INITIAL_UPDATE, -1, 0, 0));
  assert.deepEqual([queued.slice(0, QUEUE_EVENTS).every((r) => r === 0), queued[QUEUE_EVENTS]], [true, -1]);
  assert.equal(a.process(64), true);
  // The runtime refuses a block beyond it before the driver sees any of it.
  for (let i = 0; i < QUEUE_EVENTS; i++) a.setValue(0, 0, i);
  assert.equal(a.process(64), true);
  for (let i = 0; i <= QUEUE_EVENTS; i++) a.setValue(0, 0, i);
  assert.throws(() => a.process(64), new RegExp(`too many events for one block: ${QUEUE_EVENTS + 1} events`));
  a.destroy();
});

test("a module is loaded with its own catalog entry, which says what its pins are", async () => {
  const bytes = readFileSync(wasmFile('float_power'));
  await assert.rejects(loadPlugin(bytes), /catalog entry is missing/);
  await assert.rejects(loadPlugin(bytes, entryOf('float_mult')), /the catalog entry of float_mult does not describe this module/);
  const plugin = await loadPlugin(bytes, entryOf('float_power'));
  assert.equal(plugin.entry, entryOf('float_power'));
  assert.deepEqual(plugin.description.pins.map((p) => [p.id, p.name, p.initial]), [[0, 'Pin A', 2], [1, 'Pin B', 0], [2, 'Pin C', 0]]);
  // Every entry is one of the wasm build's deliverables.
  assert.deepEqual(catalog().deliverables.map((d) => d.name).sort(), deliverables().map((d) => d.name).sort());
});
