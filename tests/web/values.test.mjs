// The loaders read a file given to the page and show their outputs; control-rate and GUI-side
// modules follow their inputs, with the values announced.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { start, open, setNumber } from './harness.mjs';

const env = await start();
after(() => env.close?.());
const skip = env.skip;

const cell = (page, pin) => page.locator(`#outputs [data-pin="${pin}"]`).textContent();

test('the scale loader reads a dropped .scl file and shows its outputs', { skip }, async () => {
  const { page, errors } = await open(env, '#/module/scala_load');
  const scale = '! échelle.scl\nA small scale\n 3\n 3/2 ! a fifth\n 700.0\n 2\n';
  const drop = await page.evaluateHandle((text) => {
    const dt = new DataTransfer();
    dt.items.add(new File([text], 'échelle.scl'));
    return dt;
  }, scale);
  await page.dispatchEvent('#drop', 'drop', { dataTransfer: drop });
  await page.waitForFunction(() => document.getElementById('picked').textContent.startsWith('Read'));
  assert.equal(await cell(page, 2), '3'); // # Scale Intervals
  assert.equal(await cell(page, 5), '701.955'); // 3/2 in cents
  assert.equal(await cell(page, 6), '700');
  assert.equal(await cell(page, 7), '0'); // the period goes to Last Interval instead
  assert.equal(await cell(page, 3), '1200');
  assert.equal(await page.locator('#summary').getAttribute('aria-live'), 'polite');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the keyboard-map loader reads a chosen .kbm file', { skip }, async () => {
  const { page, errors } = await open(env, '#/module/kbm_load');
  const map = '! map\n12\n0\n127\n60\n69\n440.0\n12\n0\nx\n2\n';
  await page.setInputFiles('#file', { name: 'map.kbm', mimeType: 'text/plain', buffer: Buffer.from(map) });
  await page.waitForFunction(() => document.getElementById('picked').textContent.startsWith('Read'));
  const expected = { 2: '12', 3: '60', 4: '69', 5: '440', 7: '12', 8: '0', 9: '0', 10: '2', 44: 'true', 45: 'true', 46: 'false', 47: 'true', 48: 'false' };
  for (const [pin, text] of Object.entries(expected)) assert.equal(await cell(page, pin), text, `pin ${pin}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('float_adder follows its inputs', { skip }, async () => {
  const { page, errors } = await open(env, '#/module/float_adder');
  assert.equal(await page.locator('#outputs').getAttribute('aria-live'), 'polite');
  assert.equal(await cell(page, 2), '0');
  await setNumber(page, 0, 2.5);
  assert.equal(await cell(page, 2), '2.5');
  await setNumber(page, 1, 4);
  assert.equal(await cell(page, 2), '6.5');
  await page.locator('.control[data-pin="1"] input[type=range]').fill('-1');
  assert.equal(await cell(page, 2), '1.5'); // the slider too
  assert.deepEqual(errors, []);
  await page.close();
});

test('GUI-side relations keep their pins in step both ways', { skip }, async () => {
  const { page, errors } = await open(env, '#/module/gui_float_add');
  const value = (pin) => page.locator(`#pin-${pin}`).inputValue();
  await setNumber(page, 0, 2);
  await setNumber(page, 1, 3);
  assert.equal(await value(2), '5');
  await setNumber(page, 2, 10);
  assert.equal(await value(0), '7');
  assert.match(await page.locator('#outputs').textContent(), /A = C - B: 7; B \(fixed\): 3; C = A \+ B: 10/);
  const inv = await open(env, '#/module/gui_bool_inverter');
  await inv.page.locator('#pin-0').check();
  assert.equal(await inv.page.locator('#pin-1').isChecked(), false);
  await inv.page.locator('#pin-0').uncheck();
  assert.equal(await inv.page.locator('#pin-1').isChecked(), true);
  await inv.page.locator('#pin-1').uncheck();
  assert.equal(await inv.page.locator('#pin-0').isChecked(), true);
  await inv.page.locator('#pin-1').check();
  assert.equal(await inv.page.locator('#pin-0').isChecked(), false);
  assert.deepEqual([...errors, ...inv.errors], []);
  await page.close();
  await inv.page.close();
});
