// Each audio module played through the AudioWorklet (OfflineAudioContext, 48 kHz, 128-sample
// quanta) gives the bits of the native build's render of the same patch, and its outputs move;
// the example patches too, wired as the command line wires them.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { start, open, setNumber, choose, feed, renders, firstDifference, moves } from './harness.mjs';

const env = await start();
after(() => env.close?.());
const skip = env.skip;
const SECONDS = 0.25;

// Settings made through the page's controls, as a user would; every audio module is here.
const SCENARIOS = {
  audio_osc4: async (p) => {
    await choose(p, 1, 'Square');
    await setNumber(p, 16, 0.5); // Sleep 0 would let it sleep at once
  },
  osc_ctrl: async (p) => {
    await setNumber(p, 1, 0.044);
    await choose(p, 4, 'Square');
  },
  crossfade: async (p) => {
    await feed(p, 0, 'sine', { hz: 440, amp: 0.5 });
    await feed(p, 1, 'noise', { amp: 0.3 });
    await setNumber(p, 2, 0.03);
  },
  power: async (p) => feed(p, 0, 'sine', { hz: 220, amp: 0.2 }),
  three_mult: async (p) => feed(p, 1, 'noise', { amp: 0.2 }),
  sample_selector: async (p) => {
    await feed(p, 0, 'sine', { hz: 100, amp: 0.8 });
    await setNumber(p, 1, 480);
  },
  quantizer: async (p) => {
    await feed(p, 0, 'sine', { hz: 200, amp: 0.5 });
    await setNumber(p, 3, 0.5);
  },
  streaming: async () => {}, // always 0, always streaming
};

for (const [name, settings] of Object.entries(SCENARIOS))
  test(`${name}: the worklet's render is the native render, bit for bit`, { skip }, async () => {
    const { page, errors } = await open(env, `#/module/${name}`);
    const defaults = await page.evaluate(() => globalThis.tessel.current().plan(48000));
    await settings(page);
    const { plan, web, native } = await renders(page, SECONDS);
    if (name !== 'streaming') assert.notDeepEqual(plan.modules, defaults.modules, 'the controls changed nothing');
    assert.equal(plan.block, 128);
    assert.equal(web[0].length, SECONDS * 48000);
    assert.equal(firstDifference(web, native), null, JSON.stringify(plan));
    for (const [c, samples] of web.entries())
      if (name === 'streaming') assert.ok(samples.every((v) => v === 0));
      else assert.ok(moves(samples), `${plan.outputs[c]} does not move`);
    assert.deepEqual(errors, []);
    await page.close();
  });

test('the example patches play as the command line plays them', { skip }, async () => {
  for (const name of ['chord', 'melody', 'ring']) {
    const { page, errors } = await open(env, `#/patch/${name}`);
    const seconds = await page.evaluate(() => globalThis.tessel.current().plan(48000).seconds);
    const { web, native } = await renders(page, seconds);
    assert.equal(firstDifference(web, native), null, name);
    assert.ok(web.every(moves), name);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test("crossfade's Mix takes the output from A to B", { skip }, async () => {
  const { page } = await open(env, '#/module/crossfade');
  await feed(page, 0, 'constant');
  await feed(page, 1, 'constant');
  await setNumber(page, 0, 0.25);
  await setNumber(page, 1, -0.75);
  const at = async (mix) => {
    await setNumber(page, 2, mix);
    return (await renders(page, 0.01)).web[0];
  };
  assert.ok((await at(0)).every((v) => v === 0.25));
  assert.ok((await at(0.1)).every((v) => v === -0.75));
  assert.ok((await at(0.05)).every((v) => Math.abs(v - -0.25) < 1e-6));
  assert.ok((await at(0.2)).every((v) => v === -0.75)); // past 0.1 stays at B
  await page.close();
});
