#!/usr/bin/env node
// Writes the audition page to build/web/: the page's files, the runtime, every module's .wasm,
// a catalog of the modules (description and notes) and the example patches.
//   scripts/build-web.mjs [WASM_PLUGIN_DIR] [OUT_DIR]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const wasmDir = path.resolve(process.argv[2] ?? path.join(root, 'build/wasm/plugins'));
const out = path.resolve(process.argv[3] ?? path.join(root, 'build/web'));

const modules = fs.readdirSync(path.join(root, 'modules'))
  .filter((n) => fs.existsSync(path.join(root, 'modules', n, `${n}.xml`)))
  .sort();
const missing = modules.filter((n) => !fs.existsSync(path.join(wasmDir, `${n}.wasm`)));
if (missing.length) {
  console.error(`build-web: no WebAssembly build of ${missing.join(', ')} in ${wasmDir}; run cmake --build --preset wasm first`);
  process.exit(1);
}
const runtime = path.join(root, 'web/tessel-wasm.js');
if (!fs.existsSync(runtime)) {
  console.error(`build-web: ${runtime} is missing`);
  process.exit(1);
}

fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(path.join(out, 'plugins'), { recursive: true });
fs.mkdirSync(path.join(out, 'examples'), { recursive: true });
for (const f of fs.readdirSync(path.join(root, 'web')))
  if (/\.(html|css|js)$/.test(f)) fs.copyFileSync(path.join(root, 'web', f), path.join(out, f));
for (const n of modules) fs.copyFileSync(path.join(wasmDir, `${n}.wasm`), path.join(out, 'plugins', `${n}.wasm`));

const examples = [];
for (const f of fs.readdirSync(path.join(root, 'examples')).filter((f) => f.endsWith('.json')).sort()) {
  const text = fs.readFileSync(path.join(root, 'examples', f), 'utf8');
  fs.writeFileSync(path.join(out, 'examples', f), text);
  examples.push({ name: f.slice(0, -5), title: JSON.parse(text).title ?? f });
}
const catalog = {
  modules: modules.map((n) => ({
    name: n,
    xml: fs.readFileSync(path.join(root, 'modules', n, `${n}.xml`), 'utf8'),
    notes: fs.readFileSync(path.join(root, 'modules', n, 'notes.md'), 'utf8'),
  })),
  examples,
};
fs.writeFileSync(path.join(out, 'catalog.json'), JSON.stringify(catalog));
console.log(`build-web: ${modules.length} modules and ${examples.length} patches in ${path.relative(process.cwd(), out) || '.'}`);
