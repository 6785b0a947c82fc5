// The page lists every module from its description and notes; every module page and patch page
// loads without a console error.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start, open, root, webDir } from './harness.mjs';
import { loadPlugin } from '../../build/web/tessel-wasm.js';

const env = await start();
after(() => env.close?.());
const skip = env.skip;
const catalog = JSON.parse(fs.readFileSync(path.join(webDir, 'catalog.json'), 'utf8'));
const deliverables = fs.readFileSync(path.join(root, 'build/native/deliverables.tsv'), 'utf8')
  .trim().split('\n').map((l) => l.split('\t')[0]).filter((n) => n && n !== 'name').sort();

test('the catalog holds every deliverable, with the description its .wasm carries', async () => {
  assert.deepEqual(catalog.modules.map((m) => m.name), deliverables);
  assert.equal(catalog.modules.length, 20);
  for (const m of catalog.modules) {
    const plugin = await loadPlugin(fs.readFileSync(path.join(webDir, 'plugins', `${m.name}.wasm`)), m);
    assert.equal(plugin.descriptionXml().replace(/\r\n/g, '\n'), m.xml.replace(/\r\n/g, '\n'), m.name);
  }
});

test('the list shows each module with its pins and defaults', { skip }, async () => {
  const { page, errors } = await open(env);
  assert.equal(await page.locator('#module-list li').count(), 20);
  assert.equal(await page.locator('.card').count(), 20);
  const osc = page.locator('.card', { has: page.locator('h3', { hasText: /^audio_osc4$/ }) });
  assert.match(await osc.textContent(), /QEL Audio Osc 4 \(v0\.7c\)/);
  assert.match(await osc.locator('tbody tr').nth(3).textContent(), /^3Freq 1infloat, audio0\.044$/);
  assert.match(await osc.textContent(), /Four band-limited oscillator voices/);
  assert.deepEqual(errors, []);
  await page.close();
});

test('every module page and patch page loads without a console error', { skip }, async () => {
  const pages = [...catalog.modules.map((m) => `#/module/${m.name}`), ...catalog.examples.map((x) => `#/patch/${x.name}`)];
  for (const hash of pages) {
    const { page, errors } = await open(env, hash);
    assert.equal(await page.locator('main .error').count(), 0, hash);
    assert.ok((await page.locator('main h2').textContent()).length > 0, hash);
    assert.doesNotMatch(await page.locator('main').innerText(), /\b(null|undefined|NaN|\[object)/, hash);
    assert.deepEqual(errors, [], hash);
    await page.close();
  }
});

test('controls fit their datatypes, each labelled, and a narrow screen gets one column', { skip }, async () => {
  const { page, errors } = await open(env, '#/module/audio_osc4');
  assert.equal(await page.locator('#pin-1').evaluate((e) => e.tagName), 'SELECT'); // enum
  assert.equal(await page.locator('#pin-3').getAttribute('type'), 'number'); // float: field and slider
  assert.equal(await page.locator('.control[data-pin="3"] input[type=range]').count(), 1);
  assert.equal(await page.locator('#pin-3-source').count(), 1); // audio input: constant, sine or noise
  // A frequency's slider is logarithmic over the playable range (its reach is tested with the
  // units); another float's range is the module's own, from its facts.
  const range = page.locator('.control[data-pin="3"] input[type=range]');
  assert.equal(await range.getAttribute('data-scale'), 'log');
  const stretch = page.locator('.control[data-pin="15"] input[type=range]');
  assert.deepEqual([await stretch.getAttribute('min'), await stretch.getAttribute('max'), await stretch.getAttribute('step')], ['0', '0.4', '0.0001']);
  for (const id of await page.locator('.control input[id], .control select[id]').evaluateAll((es) => es.map((e) => e.id)))
    assert.equal(await page.locator(`label[for="${id}"]`).count() + (await page.locator(`#${id}[aria-label], #${id}[aria-labelledby]`).count()), 1, id);
  assert.equal(await page.getByRole('combobox', { name: 'Freq 1 fed by' }).count(), 1);
  // From the keyboard: Tab reaches the Play button and the controls, and the focus shows.
  let reached = null;
  for (let i = 0; i < 60 && reached !== 'pin-0'; ++i) {
    await page.keyboard.press('Tab');
    reached = await page.evaluate(() => document.activeElement.id);
  }
  assert.equal(reached, 'pin-0');
  assert.equal(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'solid');
  await page.setViewportSize({ width: 380, height: 800 });
  const columns = await page.locator('.layout').evaluate((e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
  assert.equal(columns, 1);
  assert.deepEqual(errors, []);
  await page.close();
  // A loader takes the files its facts name.
  for (const [name, ext] of [['scala_load', '.scl'], ['kbm_load', '.kbm']]) {
    const loader = await open(env, `#/module/${name}`);
    assert.equal(await loader.page.locator('#file').getAttribute('accept'), ext);
    assert.equal(await loader.page.locator('label[for="file"]').textContent(), `Drop a ${ext} file here, or choose one: `);
    await loader.page.close();
  }
  const bools = await open(env, '#/module/bool_and_gate');
  assert.equal(await bools.page.locator('#pin-0').getAttribute('type'), 'checkbox');
  const ints = await open(env, '#/module/int_adder');
  assert.equal(await ints.page.locator('#pin-0').getAttribute('step'), '1');
  await bools.page.close();
  await ints.page.close();
});
