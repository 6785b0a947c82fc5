// The page's values are the host's: every text (and JSON number or bool) a patch or the page may
// give a pin is taken, or refused, by web/pins.js as by host/pin_value.cpp, as the native tool's
// render of the same one-module patch shows; and the catalog's defaults are the host's own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { webDir, nativeRender, firstDifference } from './harness.mjs';
import { loadPlugin } from '../../build/web/tessel-wasm.js';
import { Rack } from '../../build/web/rack.js';
import { defaultOf, findPin, valueOf, formatValue } from '../../build/web/pins.js';

const catalog = JSON.parse(fs.readFileSync(path.join(webDir, 'catalog.json'), 'utf8'));
const entryOf = (name) => catalog.modules.find((m) => m.name === name);
const plugins = async (...names) =>
  Object.fromEntries(await Promise.all(names.map(async (n) => [n, await loadPlugin(fs.readFileSync(path.join(webDir, 'plugins', `${n}.wasm`)), entryOf(n))])));

// One input of each datatype, the inputs beside it held, and the output that shows what it took.
const CASES = [
  {
    plugin: 'float_adder', pin: 'Pin A', held: { 'Pin B': 0 }, output: 'Pin C',
    values: ['0.5', '-0.25', '+1', '1e3', '1E-3', '.5', '5.', '007.5', '3.4028234e38', '3.4028235e38', '1e39', '-1e39',
      '1e-50', 'nan', 'inf', '+inf', '-inf', 'NaN', 'Infinity', '-nan', '0x10', ' 1', '1 ', '', '1e', '.', '1,5', 'abc',
      2.5, -3, 1e39, true],
  },
  {
    plugin: 'int_adder', pin: 'Pin A', held: { 'Pin B': 0 }, output: 'Pin C',
    values: ['7', '-7', '+7', '007', '2147483647', '-2147483648', '2147483648', '-2147483649', '99999999999999999999',
      '-0', '1.0', '1e3', ' 7', '7 ', '', '0x10', '+-1', 7, -7, 7.5, 3000000000, true],
  },
  {
    plugin: 'bool_and_gate', pin: 'a', held: { b: true }, output: 'a AND b',
    values: ['true', 'false', '1', '0', 'TRUE', 'yes', '', ' 1', '01', 1, 0, 2, true, false],
  },
  {
    plugin: 'osc_ctrl', pin: 'Waveform', held: { Freq: 0.01 }, output: 'Out',
    values: ['Saw', 'Square', 'saw', 'Saw ', '2', '+2', '02', '9', '-1', '2.0', '', 3, 3.5],
  },
];

test('a value is taken or refused, and to the same bits, as the native tool takes it', async () => {
  for (const c of CASES) {
    const p = await plugins(c.plugin);
    const pin = findPin(entryOf(c.plugin).description, c.pin, 'input');
    for (const value of c.values) {
      const plan = { block: 64, seconds: 64 / 48000, modules: { m: { plugin: c.plugin, set: { ...c.held, [c.pin]: value } } }, outputs: [`m:${c.output}`] };
      const what = `${c.plugin} ${c.pin} = ${JSON.stringify(value)}`;
      let web = null, native = null;
      try {
        const rack = new Rack(plan, p);
        rack.renderBlock();
        web = [rack.channels[0].data.slice(0, Math.round(plan.seconds * 48000))];
        rack.destroy();
      } catch (e) {
        assert.match(e.message, /is no (float|int|bool|enum) for/, what);
      }
      try {
        native = nativeRender(plan);
      } catch (e) {
        assert.equal(e.status, 2, `${what}: ${e.stderr}`);
        assert.match(String(e.stderr), /is no (float|int|bool|enum) for/, what);
      }
      assert.equal(web !== null, native !== null, `${what}: the page ${web ? 'takes' : 'refuses'} it, the native tool ${native ? 'takes' : 'refuses'} it`);
      assert.equal(valueOf(pin, value) !== undefined, web !== null, what);
      if (web) assert.equal(firstDifference(web, native), null, what);
    }
  }
});

test("the catalog's defaults are what the host holds before anything is set", async () => {
  // A default the host reads as a value of the pin's datatype: the page starts from the same.
  for (const m of catalog.modules)
    for (const pin of m.description.pins) {
      const v = defaultOf(pin);
      if (pin.default !== undefined) assert.ok(Object.is(valueOf(pin, pin.default), v), `${m.name} pin ${pin.id}: ${pin.default}`);
    }
  // A float JSON cannot hold comes as its text.
  assert.ok(Number.isNaN(defaultOf({ datatype: 'float', initial: 'nan' })));
  assert.equal(defaultOf({ datatype: 'float', initial: '-inf' }), -Infinity);
});

test('a pin is found by name or id in the role asked for, and refused in the other', () => {
  const d = entryOf('crossfade').description;
  const cases = [
    ['A', 'input', 0], ['0', 'input', 0], ['Mix', 'input', 2], ['Out', 'output', 3], ['3', 'output', 3], ['Out', undefined, 3],
    ['Out', 'input', /"Out" is an output/], ['3', 'input', /"Out" is an output/],
    ['A', 'output', /"A" is an input/], ['Mixx', 'input', /has no pin "Mixx"/], ['9', 'input', /has no pin "9"/],
  ];
  for (const [ref, role, want] of cases) {
    if (typeof want === 'number') assert.equal(findPin(d, ref, role).id, want, `${ref} as ${role}`);
    else assert.throws(() => findPin(d, ref, role), want, `${ref} as ${role}`);
  }
});

test('values show to seven significant digits, whole numbers as they are', () => {
  for (const [v, text] of [
    [1 / 3, '0.3333333'], [Math.fround(0.044), '0.044'], [Math.fround(22.2000246), '22.20002'], [1234567.8, '1234568'],
    [2, '2'], [-7, '-7'], [Math.fround(0.1), '0.1'], [1e-9, '1e-9'], [NaN, 'NaN'], [true, 'true'], ['a', 'a'],
  ])
    assert.equal(formatValue(v), text, String(v));
});
