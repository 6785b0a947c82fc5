// The user guide as a phone shows it: guide.html rendered in headless Chromium at 390x844 CSS
// pixels. The page must not scroll sideways: every element ends within the window, but for what
// sits inside a box that scrolls on its own (a wide table, a code block). Prints what sticks out
// and exits 1; prints why and exits 0 when no Chromium can run here, as the page's tests skip.
//   node tests/web/guide-narrow.mjs GUIDE.html [WIDTHxHEIGHT]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromiumPath } from './harness.mjs';

const [file, size = '390x844'] = process.argv.slice(2);
if (!file || !/^\d+x\d+$/.test(size)) {
  console.error('usage: node tests/web/guide-narrow.mjs GUIDE.html [WIDTHxHEIGHT]');
  process.exit(2);
}
const [width, height] = size.split('x').map(Number);
const executablePath = chromiumPath();
if (!executablePath) {
  console.log('guide-narrow: skipped, no chromium on PATH (set TESSEL_CHROMIUM)');
  process.exit(0);
}

const { chromium } = await import('playwright-core');
const userDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessel-guide-'));
let context;
try {
  context = await chromium.launchPersistentContext(userDir, {
    executablePath,
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    viewport: { width, height },
  });
} catch (e) {
  fs.rmSync(userDir, { recursive: true, force: true });
  console.log(`guide-narrow: skipped, Chromium did not start: ${e.message.split('\n')[0]}`);
  process.exit(0);
}

let problems;
try {
  const page = await context.newPage();
  // The page is self-contained: anything it fetched would be a fault of its own.
  const fetched = [];
  page.on('request', (r) => r.url().startsWith('file:') || fetched.push(r.url()));
  await page.goto(pathToFileURL(path.resolve(file)).href);
  problems = await page.evaluate((limit) => {
    const out = [];
    const scrolls = (e) => ['auto', 'scroll'].includes(getComputedStyle(e).overflowX);
    const within = (e) => {
      for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) if (scrolls(p)) return true;
      return false;
    };
    const page = document.documentElement.scrollWidth;
    if (page > limit) out.push(`the page is ${page} px wide`);
    const headings = [...document.querySelectorAll('h1[id], h2[id], h3[id]')];
    const sticksOut = (e) => e && e !== document.body && e.getBoundingClientRect().right > limit + 0.5;
    for (const e of document.body.querySelectorAll('*')) {
      // The outermost element that sticks out stands for what it holds.
      if (e.getBoundingClientRect().width === 0 || !sticksOut(e) || sticksOut(e.parentElement) || within(e)) continue;
      const under = headings.filter((h) => h.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING).pop();
      const text = e.textContent.trim().replace(/\s+/g, ' ').slice(0, 40);
      out.push(`<${e.tagName.toLowerCase()}> ends at ${Math.round(e.getBoundingClientRect().right)} px` +
        `${under ? ` under #${under.id}` : ''}: "${text}"`);
    }
    return out;
  }, width);
  for (const u of fetched) problems.push(`it fetches ${u}`);
} finally {
  await context.close();
  fs.rmSync(userDir, { recursive: true, force: true });
}
if (problems.length) {
  console.log(`guide-narrow: ${file} at ${size}:\n  ${problems.slice(0, 20).join('\n  ')}`);
  process.exit(1);
}
console.log(`guide-narrow: ${file} fits ${size}`);
