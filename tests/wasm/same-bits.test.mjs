// Every audio-side deliverable's .wasm gives the output bits its scenarios record, the hashes the
// native and Windows builds are held to by same_bits_tests.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { loadPlugin } from '../../web/tessel-wasm.js';
import { deliverables, entryOf, readScenarios, wasmFile } from './paths.mjs';
import { SameBitsRng, runScenario } from './same-bits.mjs';

test('the generator follows the written rules', () => {
  const rng = new SameBitsRng(1);
  assert.equal(rng.next(), 0xa087eaf3);
  assert.equal(rng.next(), 0x00b349c9);
  const draws = new SameBitsRng(7);
  assert.equal(draws.integer(-8, 8), 8);
  assert.equal(draws.uniform(-1, 1), Math.fround(-0.876083493232727));
});

for (const { name } of deliverables().filter((d) => d.kind === 'audio')) {
  test(`${name}: every scenario gives the recorded hash`, async () => {
    const file = readScenarios(name);
    assert.ok(file.scenarios.length >= 4, `${name} has fewer than four scenarios`);
    // Scenarios that tell nothing apart would prove nothing.
    assert.equal(new Set(file.scenarios.map((s) => s.hash)).size, file.scenarios.length, `${name}: equal hashes`);
    const plugin = await loadPlugin(readFileSync(wasmFile(name)), entryOf(name));
    for (const s of file.scenarios) {
      const r = runScenario(plugin, file, s);
      assert.equal(r.hash, s.hash, `${name} scenario ${s.name} (${r.blocksRun} blocks run)`);
      if (s.sleeps) assert.ok(r.asleep, `${name} scenario ${s.name} ends awake`);
    }
  });
}
