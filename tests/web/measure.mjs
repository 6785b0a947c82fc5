// Figures of the page in headless Chromium (not a test: `make web-measure`): the time from
// navigation to the modules listed, from Play to the first sound, and the worklet's time per
// 128-sample quantum for audio_osc4 with four sawtooth voices sounding.
import { start, open, setNumber, choose } from './harness.mjs';

const env = await start();
if (env.skip) {
  console.log(`web-measure: ${env.skip}`);
  process.exit(0);
}
const best = (xs) => Math.min(...xs);
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
try {
  const loads = [];
  for (let i = 0; i < 7; ++i) {
    const { page } = await open(env);
    loads.push(await page.evaluate(() => globalThis.tessel.listedAt));
    await page.close();
  }
  const { page } = await open(env, '#/module/audio_osc4');
  await choose(page, 1, 'Sawtooth');
  await setNumber(page, 16, 1);
  const sounds = [];
  for (let i = 0; i < 5; ++i) {
    await page.locator('#play').click();
    await page.waitForFunction(() => globalThis.tessel.current().player.firstSoundMs !== null);
    sounds.push(await page.evaluate(() => globalThis.tessel.current().player.firstSoundMs));
    await page.locator('#play').click();
  }
  const q = await page.evaluate(() => globalThis.tessel.measureQuantum(20000, 7));
  const ms = (v) => `${v.toFixed(2)} ms`;
  console.log(`modules listed after navigation: best ${ms(best(loads))}, median ${ms(median(loads))} (${loads.length} loads; the first ${ms(loads[0])})`);
  console.log(`first sound after Play (audio_osc4): best ${ms(best(sounds))}, median ${ms(median(sounds))} (${sounds.length} starts, output latency included)`);
  console.log(`worklet time per 128-sample quantum, audio_osc4, four sawtooth voices: ${(q.msPerQuantum * 1000).toFixed(2)} µs (best of 7 runs of 20000 quanta, ${q.clock}; the quantum lasts 2667 µs at 48 kHz)`);
} finally {
  await env.close();
}
