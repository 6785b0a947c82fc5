// Where the builds are, from the repository root (TESSEL_WASM_BUILD overrides the wasm build), and
// the native build's catalog, whose entries the runtime takes with each module.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const wasmBuild = process.env.TESSEL_WASM_BUILD || join(root, 'build', 'wasm');
export const nativeBuild = join(root, 'build', 'native');

export function wasmFile(name) {
  return join(wasmBuild, 'plugins', `${name}.wasm`);
}

// The rows of the wasm build's manifest: {name, identifier, kind}.
export function deliverables() {
  const file = join(wasmBuild, 'deliverables.tsv');
  if (!existsSync(file)) throw new Error(`${file} is missing: build the wasm preset first`);
  return readFileSync(file, 'utf8')
    .trim()
    .split('\n')
    .slice(1)
    .map((line) => {
      const [name, identifier, kind] = line.split('\t');
      return { name, identifier, kind };
    });
}

// A module's scenarios, modules/<name>/same_bits.json.
export function readScenarios(name) {
  return JSON.parse(readFileSync(join(root, 'modules', name, 'same_bits.json'), 'utf8'));
}

let catalogCache = null;
// The native build's catalog.json: {deliverables: [entry]}.
export function catalog() {
  if (catalogCache) return catalogCache;
  const file = join(nativeBuild, 'catalog.json');
  if (!existsSync(file)) throw new Error(`${file} is missing: build the native preset first (make catalog)`);
  return (catalogCache = JSON.parse(readFileSync(file, 'utf8')));
}

// A deliverable's entry of the catalog.
export function entryOf(name) {
  const entry = catalog().deliverables.find((d) => d.name === name);
  if (!entry) throw new Error(`the catalog has no entry for ${name}: rebuild the native preset`);
  return entry;
}
