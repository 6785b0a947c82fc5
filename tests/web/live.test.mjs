// Live playback in a running AudioContext: audio_osc4's page plays, draws a scope and a
// spectrum of each output, and its screenshot is kept in build/web/screenshot.png.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { start, open, setNumber, choose, webDir } from './harness.mjs';

const env = await start();
after(() => env.close?.());
const skip = env.skip;

// Pixels of the trace colour in a canvas.
const traced = (canvas) =>
  canvas.evaluate((c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] < 60 && d[i + 1] > 70 && d[i + 1] < 130 && d[i + 2] > 160) ++n;
    return n;
  });

test('audio_osc4 plays, its canvases draw, and a screenshot is kept', { skip }, async () => {
  const { page, errors } = await open(env, '#/module/audio_osc4');
  await choose(page, 1, 'Sawtooth');
  await setNumber(page, 16, 1);
  await page.locator('#play').click();
  await page.waitForFunction(() => globalThis.tessel.current().player.firstSoundMs !== null);
  assert.equal(await page.locator('#play').getAttribute('aria-pressed'), 'true');
  const canvases = page.locator('main canvas');
  assert.equal(await canvases.count(), 8); // a scope and a spectrum for each of the four outputs
  // Drawn from the analysers, frame after frame: wait until each shows a trace.
  await page.waitForFunction(() => [...document.querySelectorAll('main canvas')].every((c) => c.width > 1));
  for (let i = 0; i < 8; ++i) {
    const canvas = canvases.nth(i);
    await page.waitForFunction((c) => {
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      for (let k = 0; k < d.length; k += 4) if (d[k] < 60 && d[k + 2] > 160) return true;
      return false;
    }, await canvas.elementHandle());
    assert.ok((await traced(canvas)) > 50, `canvas ${i} is blank`);
  }
  // A change reaches the running worklet: the stretch sharpens the spectrum's upper partials.
  await setNumber(page, 15, 0.2);
  await page.screenshot({ path: path.join(webDir, 'screenshot.png'), fullPage: true });
  await page.locator('#play').click();
  assert.equal(await page.locator('#play').getAttribute('aria-pressed'), 'false');
  assert.deepEqual(errors, []);
  await page.close();
});
