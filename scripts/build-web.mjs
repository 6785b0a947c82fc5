#!/usr/bin/env node
// Writes the audition page to build/web/: the page's files, the runtime, every module's .wasm,
// the catalog of the modules (from the native build's catalog.json: descriptions, notes, facts)
// and the example patches.
//   scripts/build-web.mjs [WASM_PLUGIN_DIR] [OUT_DIR] [CATALOG]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadPlugin } from '../web/tessel-wasm.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const wasmDir = path.resolve(process.argv[2] ?? path.join(root, 'build/wasm/plugins'));
const out = path.resolve(process.argv[3] ?? path.join(root, 'build/web'));
const catalogFile = path.resolve(process.argv[4] ?? path.join(root, 'build/native/catalog.json'));

const fail = (message) => {
  console.error(`build-web: ${message}`);
  process.exit(1);
};
if (!fs.existsSync(catalogFile)) fail(`${catalogFile} is missing; build the native preset first (make catalog)`);
const entries = JSON.parse(fs.readFileSync(catalogFile, 'utf8')).deliverables;
const missing = entries.filter((m) => !fs.existsSync(path.join(wasmDir, `${m.name}.wasm`))).map((m) => m.name);
if (missing.length) fail(`no WebAssembly build of ${missing.join(', ')} in ${wasmDir}; run cmake --build --preset wasm first`);
const runtime = path.join(root, 'web/tessel-wasm.js');
if (!fs.existsSync(runtime)) fail(`${runtime} is missing`);
// Each .wasm must carry the description its entry was written from: the runtime refuses another.
for (const m of entries) {
  try {
    await loadPlugin(fs.readFileSync(path.join(wasmDir, `${m.name}.wasm`)), m);
  } catch (e) {
    fail(`${m.name}.wasm does not fit ${catalogFile}: ${e.message}; build both presets from the same tree`);
  }
}

fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(path.join(out, 'plugins'), { recursive: true });
fs.mkdirSync(path.join(out, 'examples'), { recursive: true });
// package.json marks the .js files as ES modules for node, which imports them from build/web too.
for (const f of fs.readdirSync(path.join(root, 'web')))
  if (/\.(html|css|js)$/.test(f) || f === 'package.json') fs.copyFileSync(path.join(root, 'web', f), path.join(out, f));
for (const m of entries) fs.copyFileSync(path.join(wasmDir, `${m.name}.wasm`), path.join(out, 'plugins', `${m.name}.wasm`));

const examples = [];
for (const f of fs.readdirSync(path.join(root, 'examples')).filter((f) => f.endsWith('.json')).sort()) {
  const text = fs.readFileSync(path.join(root, 'examples', f), 'utf8');
  fs.writeFileSync(path.join(out, 'examples', f), text);
  examples.push({ name: f.slice(0, -5), title: JSON.parse(text).title ?? f });
}
fs.writeFileSync(path.join(out, 'catalog.json'), JSON.stringify({ modules: entries, examples }));
console.log(`build-web: ${entries.length} modules and ${examples.length} patches in ${path.relative(process.cwd(), out) || '.'}`);
