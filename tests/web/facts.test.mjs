// What the page reads from the modules' facts, in node: the playable range of a frequency
// slider, the units beside raw values, and why the settings make an output silent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { webDir } from './harness.mjs';
import { frequencyOf, unitOf, showUnit, positionOf, rawAt, POSITIONS, quietWhy, openingOf, isTrigger } from '../../build/web/facts.js';
import { parseValue, isAudio } from '../../build/web/pins.js';
import { parseSignal } from '../../build/web/signals.js';

const catalog = JSON.parse(fs.readFileSync(path.join(webDir, 'catalog.json'), 'utf8'));
const entryOf = (name) => catalog.modules.find((m) => m.name === name);
const pinOf = (name, id) => entryOf(name).description.pins.find((p) => p.id === id);

test('a frequency slider runs logarithmically from a fraction of a hertz to the band limit', () => {
  for (const [name, id, hzPerUnit] of [['audio_osc4', 3, 1000], ['audio_osc4', 12, 1000], ['osc_ctrl', 1, 10000]]) {
    const f = frequencyOf(entryOf(name), pinOf(name, id), 48000);
    const o = entryOf(name).facts.oscillator;
    assert.equal(f.hzPerUnit, hzPerUnit);
    assert.ok(f.highRaw * hzPerUnit <= o.limitShare * 48000, name);
    assert.equal(rawAt(f, POSITIONS), f.highRaw);
    assert.equal(positionOf(f, f.highRaw), POSITIONS);
    assert.ok(rawAt(f, 0) * hzPerUnit < 1 && rawAt(f, 0) * hzPerUnit > o.lowestHz, name);
    // Equal steps are equal ratios, and a position and its value go both ways.
    const r1 = rawAt(f, 100) / rawAt(f, 0), r2 = rawAt(f, 600) / rawAt(f, 500);
    assert.ok(Math.abs(r1 / r2 - 1) < 1e-5, name);
    for (const p of [0, 1, 250, 500, 999, 1000]) assert.equal(positionOf(f, rawAt(f, p)), p, `${name} ${p}`);
  }
  assert.equal(frequencyOf(entryOf('audio_osc4'), pinOf('audio_osc4', 4)), null); // a phase
  assert.equal(frequencyOf(entryOf('crossfade'), pinOf('crossfade', 2)), null);
});

test('raw values show in the units of the notes', () => {
  const cases = [
    ['audio_osc4', 3, 0.044, '44 Hz'], ['audio_osc4', 3, 1.5, '1.5 kHz'], ['osc_ctrl', 1, 0.044, '440 Hz'], ['osc_ctrl', 1, 0.0001, '1 Hz'],
    ['crossfade', 2, 0.05, '50 %'], ['audio_osc4', 14, 0.1, '100 %'], ['audio_osc4', 15, 0.2, '2 cycles'], ['audio_osc4', 7, 0.25, '0.25 cycles'],
    ['three_mult', 0, 0.1, '×1'], ['sample_selector', 1, 8, '8 samples'],
  ];
  for (const [name, id, raw, text] of cases) assert.equal(showUnit(raw, unitOf(entryOf(name), pinOf(name, id))), text, `${name} ${id}`);
  assert.equal(unitOf(entryOf('quantizer'), pinOf('quantizer', 3)), null);
});

test('the settings that silence an output are named, with what wakes it', () => {
  const osc = entryOf('audio_osc4');
  const cases = [
    [{ 16: 0, 3: 0.44 }, 2, 'Sleep is 0, which lets the module sleep: silent. Set it to 1 to wake it.'],
    [{ 16: 'sine:1:0.5', 3: 0.44 }, 2, undefined], // a signal keeps it awake
    [{ 16: 1, 3: 30 }, 2, 'Freq 1 is 30 kHz, above the band limit of 22.2 kHz: silent.'],
    [{ 16: 1, 6: 0.0001 }, 5, 'Freq 2 is 0.1 Hz, at or below the 0.1 Hz it plays from: silent.'],
    [{ 16: 1, 6: 0.0001 }, 2, undefined],
    [{ 16: 1, 3: 'sine:2:0.1' }, 2, undefined],
  ];
  for (const [values, out, want] of cases) assert.equal(quietWhy(osc, values).get(out), want, JSON.stringify(values));
});

test("every page's opening value is one its pin takes, and a trigger is a float input", () => {
  for (const m of catalog.modules)
    for (const pin of m.description.pins) {
      const v = openingOf(m, pin);
      if (v !== undefined) assert.doesNotThrow(() => (isAudio(pin) ? parseSignal(v) : parseValue(pin, v)), `${m.name} pin ${pin.id}`);
      if (isTrigger(m, pin)) assert.ok(pin.datatype === 'float' && pin.direction === 'in', `${m.name} pin ${pin.id}`);
    }
});
