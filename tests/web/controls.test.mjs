// The controls as a user meets them: the plan each builds (not only its render), values in the
// user's units beside the raw ones, a logarithmic frequency slider that reaches the module's
// limit, a button for a trigger, whole numbers in int fields; and while the page plays, a change
// reaches the sound, each output's analyser hears its own output, and the output stage's loudness
// does not grow with the number of outputs.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start, open, setNumber, choose, feed, renders, webDir, moves } from './harness.mjs';

const env = await start();
after(() => env.close?.());
const skip = env.skip;
const catalog = JSON.parse(fs.readFileSync(path.join(webDir, 'catalog.json'), 'utf8'));
const factsOf = (name) => catalog.modules.find((m) => m.name === name).facts;

const planOf = (page) => page.evaluate(() => globalThis.tessel.current().plan(48000));

test('each kind of control builds the plan its value says', { skip }, async () => {
  const cases = [
    { module: 'crossfade', act: (p) => feed(p, 0, 'sine', { hz: 440, amp: 0.25 }), pin: '0', want: 'sine:440:0.25' },
    { module: 'crossfade', act: (p) => feed(p, 1, 'noise', { amp: 0.125 }), pin: '1', want: 'noise:0.125' },
    { module: 'crossfade', act: async (p) => (await feed(p, 0, 'constant'), setNumber(p, 0, -0.5)), pin: '0', want: -0.5 },
    { module: 'crossfade', act: (p) => setNumber(p, 2, 0.07), pin: '2', want: Math.fround(0.07) },
    { module: 'sample_selector', act: (p) => setNumber(p, 1, 10), pin: '1', want: 10 },
    { module: 'osc_ctrl', act: (p) => choose(p, 4, 'Ramp'), pin: '4', want: 3 },
    { module: 'audio_osc4', act: (p) => p.locator('.control[data-pin="15"] input[type=range]').fill('0.2'), pin: '15', want: Math.fround(0.2) },
  ];
  for (const c of cases) {
    const { page, errors } = await open(env, `#/module/${c.module}`);
    const before = await planOf(page);
    await c.act(page);
    const plan = await planOf(page);
    assert.deepEqual(plan.modules[c.module].set[c.pin], c.want, `${c.module} pin ${c.pin}`);
    // Nothing else moved.
    assert.deepEqual({ ...plan.modules[c.module].set, [c.pin]: null }, { ...before.modules[c.module].set, [c.pin]: null }, c.module);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('int fields take whole decimal numbers and show what the module got', { skip }, async () => {
  const { page, errors } = await open(env, '#/module/int_adder');
  const sum = () => page.locator('#outputs [data-pin="2"]').textContent();
  for (const [a, b, shownA, want] of [['10', '5', '10', '15'], ['2.7', '1', '2', '3'], ['-8', '010', '-8', '2'], ['1e2', '0', '100', '100']]) {
    await setNumber(page, 0, a);
    await setNumber(page, 1, b);
    assert.equal(await page.locator('#pin-0').inputValue(), shownA, a);
    assert.equal(await sum(), want, `${a} + ${b}`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('values show in the units the notes give, and the frequency slider spans what the module plays', { skip }, async () => {
  const unit = (page, pin) => page.locator(`#pin-${pin}-unit`).textContent();
  for (const [module, pin] of [['audio_osc4', 3], ['osc_ctrl', 1]]) {
    const { page, errors } = await open(env, `#/module/${module}`);
    const o = factsOf(module).oscillator;
    const slider = page.locator(`.control[data-pin="${pin}"] input[type=range]`);
    assert.equal(await slider.getAttribute('data-scale'), 'log');
    // At its top the slider gives the highest frequency the module plays at 48 kHz, and it sounds.
    await slider.fill(await slider.getAttribute('max'));
    const top = (await planOf(page)).modules[module].set[String(pin)];
    const hz = top * o.hzPerUnit;
    assert.ok(hz <= o.limitShare * 48000 && hz > o.limitShare * 48000 * (1 - 1e-6), `${module}: the top is ${hz} Hz`);
    assert.equal(await unit(page, pin), '22.2 kHz');
    assert.ok((await renders(page, 0.05)).web.some(moves), `${module} is silent at the top of its slider`);
    // At its bottom a fraction of a hertz; 20 Hz to 200 Hz take a good share of the travel.
    await slider.fill('0');
    assert.ok((await planOf(page)).modules[module].set[String(pin)] * o.hzPerUnit < 1);
    const at = async (hzWanted) => {
      await setNumber(page, pin, hzWanted / o.hzPerUnit);
      return Number(await slider.inputValue()) / Number(await slider.getAttribute('max'));
    };
    assert.ok((await at(200)) - (await at(20)) > 0.12, `${module}: 20 to 200 Hz is a sliver of the slider`);
    await setNumber(page, pin, 440 / o.hzPerUnit);
    assert.equal(await unit(page, pin), '440 Hz');
    assert.deepEqual(errors, []);
    await page.close();
  }
  const fade = await open(env, '#/module/crossfade');
  assert.equal(await unit(fade.page, 2), '30 %'); // Mix 0.03 of 0..0.1
  await setNumber(fade.page, 2, 0.1);
  assert.equal(await unit(fade.page, 2), '100 %');
  await fade.page.close();
  const osc = await open(env, '#/module/audio_osc4');
  assert.equal(await unit(osc.page, 15), '1 cycles');
  assert.equal(await unit(osc.page, 4), '0 cycles');
  assert.equal(await osc.page.locator('#pin-0').evaluate((e) => e.tagName), 'BUTTON'); // Trigger New
  assert.equal(await osc.page.locator('#pin-1 option:checked').textContent(), 'Sawtooth');
  await osc.page.close();
});

// The strongest partial an analyser hears, in Hz.
const loudestHz = (page, c) =>
  page.evaluate((c) => {
    const p = globalThis.tessel.current().player;
    const { a, freq } = p.analysers[c];
    a.getFloatFrequencyData(freq);
    let best = 1;
    for (let i = 1; i < freq.length; ++i) if (freq[i] > freq[best]) best = i;
    return (best * p.ctx.sampleRate) / a.fftSize;
  }, c);
const near = (hz, want) => Math.abs(hz - want) < want * 0.03;

test('while it plays, a change reaches the sound, and each output is heard and drawn on its own', { skip }, async () => {
  const { page, errors } = await open(env, '#/module/audio_osc4');
  await page.locator('#play').click();
  await page.waitForFunction(() => globalThis.tessel.current().player.firstSoundMs !== null);
  // The opening chord: 220, 275, 330 and 440 Hz, one voice an output.
  const voices = [220, 275, 330, 440];
  for (const [c, hz] of voices.entries()) {
    await page.waitForFunction(([c, hz]) => {
      const canvas = document.querySelectorAll('canvas[data-kind="scope"]')[c];
      return Math.abs(Number(canvas.dataset.hz) - hz) < hz * 0.02;
    }, [c, hz]);
    assert.ok(near(await loudestHz(page, c), hz), `output ${c}: ${await loudestHz(page, c)} Hz`);
  }
  // The scope's window follows the frequency: three cycles.
  assert.equal(await page.locator('canvas[data-kind="scope"]').first().getAttribute('data-window'), String(Math.round((3 * 48000) / 220)));
  // A change while playing: Freq 2 to 1.1 kHz, heard on output 2 alone.
  await setNumber(page, 6, 1.1);
  await page.waitForFunction(() => {
    const p = globalThis.tessel.current().player;
    const { a, freq } = p.analysers[1];
    a.getFloatFrequencyData(freq);
    let best = 1;
    for (let i = 1; i < freq.length; ++i) if (freq[i] > freq[best]) best = i;
    return Math.abs((best * p.ctx.sampleRate) / a.fftSize - 1100) < 33;
  }, null, { timeout: 5000 });
  assert.ok(near(await loudestHz(page, 0), 220));
  // A press of the trigger restarts the voices without a fault.
  await page.locator('#pin-0').click();
  await page.locator('#play').click();
  assert.deepEqual(errors, []);
  await page.close();
});

test("the output stage's loudness is the same for one output as for four", { skip }, async () => {
  const { page, errors } = await open(env, '#/module/audio_osc4');
  const peaks = await page.evaluate(async () => {
    const { outputStage } = await import('./audio.js');
    const out = {};
    for (const n of [1, 2, 4]) {
      const ctx = new OfflineAudioContext({ numberOfChannels: 1, length: 9600, sampleRate: 48000 });
      const osc = new OscillatorNode(ctx, { frequency: 500 });
      const gain = new GainNode(ctx, { gain: 0.5 });
      const merger = ctx.createChannelMerger(n);
      osc.connect(gain);
      for (let c = 0; c < n; ++c) gain.connect(merger, 0, c);
      outputStage(ctx, merger, n, { volumeDb: 0, fadeIn: false });
      osc.start();
      const s = (await ctx.startRendering()).getChannelData(0);
      out[n] = s.subarray(4800).reduce((a, v) => Math.max(a, Math.abs(v)), 0);
    }
    return out;
  });
  for (const n of [1, 2, 4]) assert.ok(Math.abs(peaks[n] - 0.5) < 0.01, `${n} outputs of amplitude 0.5 give ${peaks[n]} at 0 dB`);
  assert.deepEqual(errors, []);
  await page.close();
});
