// The page as a newcomer first sees it: after Play, the scope and spectrum are in the first
// screen at a laptop's size and at a phone's, right under Play on the phone; screenshots of
// three modules are kept in build/web/ (screen-<module>-<width>.png). And the faults a newcomer
// met: the skip link keeps the module, leaving a page mid-edit throws nothing, a patch that has
// played says so, and a keyboard map given to the scale loader is told for what it is.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { start, open, webDir } from './harness.mjs';

const env = await start();
after(() => env.close?.());
const skip = env.skip;

const inView = (page, selector) =>
  page.locator(selector).evaluateAll((es) => es.map((e) => {
    const r = e.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, inside: r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth && r.width > 0 };
  }));

const SIZES = [[1280, 800], [390, 844]];
const SHOTS = { 1280: ['audio_osc4', 'osc_ctrl', 'crossfade'], 390: ['audio_osc4'] };

test('after Play the scope and spectrum are in the first screen, on a laptop and on a phone', { skip }, async () => {
  for (const [width, height] of SIZES)
    for (const name of ['audio_osc4', 'osc_ctrl', 'crossfade', 'quantizer', 'three_mult']) {
      const { page, errors } = await open(env, `#/module/${name}`);
      await page.setViewportSize({ width, height });
      await page.locator('#play').click();
      await page.waitForFunction(() => [...document.querySelectorAll('canvas[data-kind="scope"]')].every((c) => c.dataset.window));
      await page.evaluate(() => scrollTo(0, 0));
      // On a laptop every output's displays; on a phone the first output's, under Play.
      const selector = width > 720 ? 'main canvas' : 'main .scope:first-child canvas';
      for (const [i, r] of (await inView(page, selector)).entries()) assert.ok(r.inside, `${name} at ${width}x${height}: canvas ${i} at ${JSON.stringify(r)}`);
      const play = (await inView(page, '#play'))[0];
      assert.ok(play.inside, `${name} at ${width}: Play`);
      if (width <= 720) assert.ok(play.bottom <= (await inView(page, 'main canvas'))[0].top, `${name}: the displays are not under Play`);
      if (SHOTS[width].includes(name)) {
        await page.waitForTimeout(400); // a few frames of the running displays
        await page.screenshot({ path: path.join(webDir, `screen-${name}-${width}.png`) });
      }
      await page.locator('#play').click();
      assert.deepEqual(errors, [], `${name} at ${width}`);
      await page.close();
    }
});

test('the skip link takes the reader to the module, and the module stays', { skip }, async () => {
  const { page, errors } = await open(env, '#/module/osc_ctrl');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'skip');
  await page.keyboard.press('Enter');
  await page.waitForTimeout(100); // a route, were one to follow, is taken within a frame
  assert.equal(await page.evaluate(() => location.hash), '#/module/osc_ctrl');
  assert.equal(await page.locator('main h2').textContent(), 'osc_ctrl');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'main');
  // A link to #main, opened as it is, still finds the page.
  await page.goto(env.base + '#main');
  await page.waitForFunction(() => document.body.dataset.listed);
  assert.equal(await page.locator('#module-list li').count(), 20);
  assert.deepEqual(errors, []);
  await page.close();
});

test('leaving a page with a number typed but not confirmed logs no error', { skip }, async () => {
  for (const [from, field] of [['#/module/float_adder', '#pin-0'], ['#/module/int_adder', '#pin-1'], ['#/module/gui_float_add', '#pin-0'], ['#/module/crossfade', '#pin-2']]) {
    const { page, errors } = await open(env, from);
    await page.locator(field).fill('3');
    // Away by the address, with the field still focused and unconfirmed, and by a link.
    await page.evaluate(() => (location.hash = '#/module/osc_ctrl'));
    await page.waitForFunction(() => document.body.dataset.page === '#/module/osc_ctrl');
    await page.goBack();
    await page.waitForFunction((h) => document.body.dataset.page === h, from);
    await page.locator(field).fill('4');
    await page.locator('nav a[data-name="power"]').click();
    await page.waitForFunction(() => document.body.dataset.page === '#/module/power');
    await page.waitForTimeout(50);
    assert.deepEqual(errors, [], from);
    await page.close();
  }
});

test('a patch that has played says so, and Play plays it again', { skip }, async () => {
  const { page, errors } = await open(env, '#/patch/ring');
  await page.locator('#play').click();
  await page.waitForFunction(() => document.getElementById('play-status').textContent === 'Playing.');
  await page.waitForFunction(() => document.getElementById('play').getAttribute('aria-pressed') === 'false', null, { timeout: 10000 });
  assert.equal(await page.locator('#play-status').textContent(), 'The patch ended after 3 s. Play it again to hear it.');
  assert.equal(await page.locator('#play').textContent(), 'Play');
  await page.locator('#play').click();
  await page.waitForFunction(() => document.getElementById('play-status').textContent === 'Playing.');
  await page.locator('#play').click();
  assert.equal(await page.locator('#play-status').textContent(), 'Stopped.');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a keyboard map given to the scale loader is told for what it is', { skip }, async () => {
  const { page, errors } = await open(env, '#/module/scala_load');
  const map = '! map\n12\n0\n127\n60\n69\n440.0\n12\n0\nx\n2\n';
  await page.setInputFiles('#file', { name: 'map.kbm', mimeType: 'text/plain', buffer: Buffer.from(map) });
  await page.waitForFunction(() => document.getElementById('picked').textContent.startsWith('Read'));
  assert.equal(await page.locator('#picked').textContent(),
    `Read map.kbm (${map.length} bytes). It is a keyboard map (.kbm), not a scale (.scl), so scala_load takes nothing from it. kbm_load reads .kbm files.`);
  assert.equal(await page.locator('#picked a').getAttribute('href'), '#/module/kbm_load');
  assert.equal(await page.locator('#outputs [data-pin="2"]').textContent(), '0'); // read as the loader reads it
  // A scale file reads without a word more.
  await page.setInputFiles('#file', { name: 'a.scl', mimeType: 'text/plain', buffer: Buffer.from('a\n 1\n 2/1\n') });
  await page.waitForFunction(() => document.getElementById('picked').textContent.startsWith('Read a.scl'));
  assert.equal(await page.locator('#picked').textContent(), 'Read a.scl (10 bytes).');
  assert.deepEqual(errors, []);
  await page.close();
});
