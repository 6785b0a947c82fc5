// What the browser tests share: the page served from build/web on 127.0.0.1, one headless
// Debian Chromium (never a downloaded browser), pages that collect console errors, and the
// native build's renders of the same patches.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../../scripts/web-serve.mjs';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const webDir = path.join(root, 'build/web');
export const tessel = path.join(root, 'build/native/bin/tessel');

// TESSEL_CHROMIUM names the browser; otherwise chromium (or chromium-browser) on PATH.
export function chromiumPath() {
  if (process.env.TESSEL_CHROMIUM) return process.env.TESSEL_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    const r = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (r.status === 0 && r.stdout.trim()) return r.stdout.trim();
  }
  return null;
}

let shared = null;

// {browser context, base URL, close()}, or {skip: reason} where Chromium cannot start.
export async function start() {
  if (shared) return shared;
  if (!fs.existsSync(path.join(webDir, 'index.html'))) throw new Error(`${webDir} has no page: run make web`);
  const executablePath = chromiumPath();
  if (!executablePath) return (shared = { skip: 'no chromium on PATH (set TESSEL_CHROMIUM)' });
  const { chromium } = await import('playwright-core');
  const server = await serve(webDir, 0);
  const userDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessel-chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(userDir, {
      executablePath,
      headless: true,
      chromiumSandbox: process.getuid?.() !== 0,
      args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
      viewport: { width: 1100, height: 900 },
    });
  } catch (e) {
    server.close();
    fs.rmSync(userDir, { recursive: true, force: true });
    return (shared = { skip: `Chromium did not start: ${e.message.split('\n')[0]}` });
  }
  const base = `http://127.0.0.1:${server.address().port}/`;
  shared = {
    context,
    base,
    async close() {
      await context.close();
      server.close();
      fs.rmSync(userDir, { recursive: true, force: true });
      shared = null;
    },
  };
  return shared;
}

// A new page at `hash`, ready once the modules are listed and the page shown; `errors` gathers
// console errors and uncaught exceptions.
export async function open(env, hash = '#/') {
  const page = await env.context.newPage();
  const errors = [];
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(env.base + hash);
  await page.waitForFunction((h) => document.body.dataset.page === h, hash === '#/' ? '#/' : hash);
  return { page, errors };
}

// The native tool's render of a patch: the float samples of each channel.
export function nativeRender(plan) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessel-web-'));
  try {
    const file = path.join(dir, 'patch.json');
    fs.writeFileSync(file, JSON.stringify(plan));
    const wav = execFileSync(tessel, ['patch', file, '-o', '-', '--plugins', path.join(root, 'build/native/plugins')], {
      maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'pipe'],
    });
    return readFloatWav(wav);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The channels of a 32-bit float WAV (plain or extensible).
export function readFloatWav(buf) {
  if (buf.toString('latin1', 0, 4) !== 'RIFF' || buf.toString('latin1', 8, 12) !== 'WAVE') throw new Error('not a WAV file');
  let at = 12, channels = 0, bits = 0;
  while (at + 8 <= buf.length) {
    const id = buf.toString('latin1', at, at + 4);
    let size = buf.readUInt32LE(at + 4);
    if (id === 'fmt ') {
      channels = buf.readUInt16LE(at + 10);
      bits = buf.readUInt16LE(at + 22);
    } else if (id === 'data') {
      if (bits !== 32) throw new Error(`${bits}-bit samples, not float`);
      if (size === 0xffffffff || at + 8 + size > buf.length) size = buf.length - at - 8; // a pipe cannot seek back
      const frames = Math.floor(size / (4 * channels));
      const out = Array.from({ length: channels }, () => new Float32Array(frames));
      for (let i = 0; i < frames; ++i)
        for (let c = 0; c < channels; ++c) out[c][i] = buf.readFloatLE(at + 8 + 4 * (i * channels + c));
      return out;
    }
    at += 8 + size + (size & 1);
  }
  throw new Error('the WAV file has no data');
}

export const fromBase64 = (s) => {
  const b = Buffer.from(s, 'base64');
  return new Float32Array(b.buffer, b.byteOffset, b.length / 4);
};

// Page controls as a user sets them: the number field of a pin, a menu, a toggle, an audio
// input's source.
export async function setNumber(page, pinId, value) {
  const field = page.locator(`#pin-${pinId}`);
  await field.fill(String(value));
  await field.press('Enter');
  await field.dispatchEvent('change');
}
export async function choose(page, pinId, label) {
  await page.locator(`#pin-${pinId}`).selectOption({ label });
}
export async function feed(page, pinId, kind, { hz, amp } = {}) {
  await page.locator(`#pin-${pinId}-source`).selectOption(kind);
  const row = page.locator(`.control[data-pin="${pinId}"]`);
  if (hz !== undefined) await row.getByLabel(/sine frequency/).fill(String(hz));
  if (amp !== undefined) await row.getByLabel(/amplitude/).fill(String(amp));
  await row.getByLabel(/amplitude/).dispatchEvent('change');
}

// The page's rack rendered offline through the worklet, and the native tool's render of the
// same patch.
export async function renders(page, seconds) {
  const r = await page.evaluate((s) => globalThis.tessel.renderOffline(s), seconds);
  return { plan: r.plan, web: r.channels.map(fromBase64), native: nativeRender(r.plan) };
}

// The first sample where two renders differ in their bits, or null.
export function firstDifference(a, b) {
  if (a.length !== b.length) return `${a.length} channels against ${b.length}`;
  for (let c = 0; c < a.length; ++c) {
    if (a[c].length !== b[c].length) return `channel ${c}: ${a[c].length} samples against ${b[c].length}`;
    const x = new Uint32Array(a[c].buffer, a[c].byteOffset, a[c].length);
    const y = new Uint32Array(b[c].buffer, b[c].byteOffset, b[c].length);
    for (let i = 0; i < x.length; ++i)
      if (x[i] !== y[i]) return `channel ${c}, sample ${i}: ${a[c][i]} against ${b[c][i]}`;
  }
  return null;
}

export const moves = (samples) => samples.some((v) => v !== samples[0]);
