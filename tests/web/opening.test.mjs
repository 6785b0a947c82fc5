// What a newcomer hears on Play: every audio module's page opens with settings that sound (its
// own output neither silent nor constant), every example patch too, and the speakers get it
// under full scale through the output stage at the page's volume; the page says when an output
// is silent and why, and when it limits. The level of each opening sound is kept in
// build/web/opening-levels.json.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { parseValue } from '../../build/web/pins.js';
import { start, open, webDir, fromBase64, renders, firstDifference, feed, setNumber } from './harness.mjs';

const env = await start();
after(() => env.close?.());
const skip = env.skip;
const catalog = JSON.parse(fs.readFileSync(path.join(webDir, 'catalog.json'), 'utf8'));
const audio = catalog.modules.filter((m) => m.kind === 'audio' && m.description.pins.some((p) => p.rate === 'audio' && p.direction === 'out'));
const SECONDS = 0.5;

const peakOf = (s) => s.reduce((a, v) => Math.max(a, Math.abs(v)), 0);
const spanOf = (s) => s.reduce((a, v) => Math.max(a, v), -Infinity) - s.reduce((a, v) => Math.min(a, v), Infinity);
const dbfs = (v) => Math.round(200 * Math.log10(v)) / 10;

test('every audio module and example patch opens with a sound, under full scale at the speakers', { skip }, async () => {
  const levels = {};
  // A module silent by design that has no input a page could set stays silent; the page says why.
  const byDesign = (m) => m.facts.silentWhy && !m.description.pins.some((p) => p.direction === 'in') ? m.facts.silentWhy : '';
  const pages = [...audio.map((m) => ({ hash: `#/module/${m.name}`, name: m.name, why: byDesign(m) })),
    ...catalog.examples.map((x) => ({ hash: `#/patch/${x.name}`, name: `patch ${x.name}` }))];
  for (const { hash, name, why } of pages) {
    const { page, errors } = await open(env, hash);
    const seconds = hash.startsWith('#/patch/') ? Math.min(2, await page.evaluate(() => globalThis.tessel.current().plan(48000).seconds)) : SECONDS;
    // The module's own outputs, as native renders them too.
    const { plan, web, native } = await renders(page, seconds);
    // A module page opens with the settings of its facts, each as its pin takes it.
    const m = audio.find((x) => x.name === name);
    for (const [id, text] of Object.entries(m?.facts.page?.opening ?? {})) {
      const pin = m.description.pins.find((p) => String(p.id) === id);
      const want = pin.rate === 'audio' ? (/^[-+.\d]/.test(text) ? Math.fround(Number(text)) : text) : parseValue(pin, text);
      assert.deepEqual(plan.modules[name].set[id], want, `${name} pin ${id}`);
    }
    assert.equal(firstDifference(web, native), null, name);
    const speakers = fromBase64(await page.evaluate((s) => globalThis.tessel.renderSpeakers(s), seconds));
    const peak = peakOf(speakers);
    if (why) {
      // Silent by design: the page says so, and why, once it plays.
      assert.ok(web.every((s) => peakOf(s) === 0), name);
      assert.equal(peak, 0, name);
      await page.locator('#play').click();
      await page.waitForFunction(() => document.querySelector('.quiet').textContent.startsWith('Silent: '));
      assert.equal(await page.locator('.quiet').first().textContent(), `Silent: ${why}.`);
      await page.locator('#play').click();
    } else {
      const moving = web.map((s, c) => ({ output: plan.outputs[c], peak: peakOf(s), span: spanOf(s) }));
      assert.ok(moving.some((o) => o.span > 1e-3), `${name}: every output is constant: ${JSON.stringify(moving)}`);
      if (!hash.startsWith('#/patch/'))
        for (const o of moving) assert.ok(o.peak > 1e-3 && o.span > 1e-3, `${name}: ${o.output} is silent or constant: ${JSON.stringify(o)}`);
      assert.ok(peak > 10 ** (-50 / 20), `${name}: the speakers get ${peak}`);
      assert.ok(spanOf(speakers) > 1e-3, `${name}: the speakers get a constant`);
      // It starts without a click: the stage fades in over the first milliseconds.
      assert.ok(peakOf(speakers.subarray(0, 48)) < 0.25 * peak, `${name}: the first millisecond reaches ${peakOf(speakers.subarray(0, 48))} of ${peak}`);
      levels[name] = { speakers: dbfs(peak), outputs: Object.fromEntries(moving.map((o) => [o.output, dbfs(o.peak)])) };
    }
    assert.ok(peak <= 1, `${name}: ${peak} is over full scale at the speakers`);
    assert.deepEqual(errors, [], name);
    await page.close();
  }
  fs.writeFileSync(path.join(webDir, 'opening-levels.json'), JSON.stringify(levels, null, 1));
});

test('the output stage holds a loud module under full scale and says that it limits', { skip }, async () => {
  const { page, errors } = await open(env, '#/module/three_mult');
  // 100 x 0.3 x 0.6 x 0.6: a sine of amplitude 10.8, beyond full scale even at -12 dB.
  await feed(page, 0, 'sine', { hz: 220, amp: 0.3 });
  await setNumber(page, 1, 0.6);
  await setNumber(page, 2, 0.6);
  const own = (await renders(page, 0.2)).web[0];
  assert.ok(peakOf(own) > 10.7, 'the scope shows the module as it is');
  const speakers = fromBase64(await page.evaluate(() => globalThis.tessel.renderSpeakers(0.5)));
  assert.ok(peakOf(speakers) <= 1, `${peakOf(speakers)} reaches the speakers`);
  assert.ok(peakOf(speakers) > 0.5);
  await page.locator('#play').click();
  await page.waitForFunction(() => document.getElementById('limiting').textContent.startsWith('Limiting'));
  await page.locator('#volume').fill('-30');
  await page.waitForFunction(() => document.getElementById('limiting').textContent === '', null, { timeout: 5000 });
  await page.locator('#play').click();
  assert.deepEqual(errors, []);
  await page.close();
});

test('the volume starts at -12 dB, and each output has a meter that moves', { skip }, async () => {
  const { page, errors } = await open(env, '#/module/audio_osc4');
  assert.equal(await page.locator('#volume').inputValue(), '-12');
  assert.equal(await page.locator('#volume-text').textContent(), '-12 dB');
  const meters = page.locator('.scope meter');
  assert.equal(await meters.count(), 4);
  assert.equal(await meters.first().getAttribute('data-peak'), '-Infinity');
  await page.locator('#play').click();
  await page.waitForFunction(() => [...document.querySelectorAll('.scope meter')].every((m) => Number(m.dataset.peak) > -20));
  // The gain at the speakers is the volume's: -12 dB.
  const gain = await page.evaluate(() => globalThis.tessel.current().player.stage.volume.gain.value);
  assert.ok(Math.abs(20 * Math.log10(gain) + 12) < 1e-3, String(gain));
  // A voice set silent: its meter falls, and the page says why.
  await page.locator('#pin-3').fill('30');
  await page.locator('#pin-3').dispatchEvent('change');
  await page.waitForFunction(() => Number(document.querySelectorAll('.scope meter')[0].dataset.peak) < -100);
  await page.waitForFunction(() => document.querySelector('.quiet').textContent.includes('above the band limit'));
  assert.match(await page.locator('.quiet').first().textContent(), /^Silent: Freq 1 is 30 kHz, above the band limit of 22\.2 kHz: silent\.$/);
  await page.locator('#play').click();
  assert.equal(await page.locator('#play-status').textContent(), 'Stopped.');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a constant or sleeping output is told as such before and while it plays', { skip }, async () => {
  const { page, errors } = await open(env, '#/module/audio_osc4');
  await page.locator('#pin-16').fill('0');
  await page.locator('#pin-16').dispatchEvent('change');
  assert.equal(await page.locator('.quiet').first().textContent(), 'Sleep is 0, which lets the module sleep: silent. Set it to 1 to wake it.');
  await page.close();
  const fade = await open(env, '#/module/crossfade');
  await feed(fade.page, 0, 'constant');
  await fade.page.locator('#pin-2').fill('0');
  await fade.page.locator('#pin-2').dispatchEvent('change');
  // A DC level is kept from the speakers: a step at most, gone within a fraction of a second.
  const speakers = fromBase64(await fade.page.evaluate(() => globalThis.tessel.renderSpeakers(0.5)));
  assert.ok(peakOf(speakers.subarray(12000)) < 1e-3, `${peakOf(speakers.subarray(12000))} of a constant reaches the speakers`);
  await fade.page.locator('#play').click();
  await fade.page.waitForFunction(() => document.querySelector('.quiet').textContent !== '');
  assert.match(await fade.page.locator('.quiet').first().textContent(), /^Constant at 1: a DC level is no sound, so the speakers get none of it\./);
  await fade.page.locator('#play').click();
  assert.deepEqual([...errors, ...fade.errors], []);
  await fade.page.close();
});
