// The seeded scenarios of docs/same-bits.md, run on a module's .wasm through the runtime: the
// same inputs as tests/same_bits/same_bits.cpp makes, and the same hash of what comes out. No
// node modules: a page can run it too (with the import below pointed at the page's pins.js).
import { choicesOf, isAudio, isAudioSide, isEnum, isFloat, isInput, isOutput, isText, isWhole } from '../../web/pins.js';

export class SameBitsRng {
  constructor(seed) {
    this.s = seed >>> 0;
  }
  next() {
    this.s = (this.s + 0x6d2b79f5) >>> 0;
    let z = this.s;
    z = Math.imul(z ^ (z >>> 15), z | 1);
    z ^= z + Math.imul(z ^ (z >>> 7), z | 61);
    return (z ^ (z >>> 14)) >>> 0;
  }
  unit() {
    return Math.fround((this.next() >>> 8) * (1 / 16777216));
  }
  uniform(lo, hi) {
    const span = Math.fround(Math.fround(hi) - Math.fround(lo));
    const step = Math.fround(span * this.unit());
    return Math.fround(Math.fround(lo) + step);
  }
  integer(lo, hi) {
    const span = ((hi - lo) >>> 0) + 1; // up to 2^32, exact in a double
    return (lo + (this.next() % span)) | 0;
  }
}

class Fnv {
  constructor() {
    this.h = 0x811c9dc5;
  }
  bytes(b) {
    let h = this.h;
    for (let i = 0; i < b.length; i++) h = Math.imul(h ^ b[i], 0x01000193);
    this.h = h >>> 0;
  }
  word(w) {
    this.bytes([w & 0xff, (w >>> 8) & 0xff, (w >>> 16) & 0xff, (w >>> 24) & 0xff]);
  }
}

// The pins of an audio-side module (a catalog entry's description), in id order.
export function audioPinsOf(description) {
  if (!isAudioSide(description)) return [];
  return [...description.pins].sort((x, y) => x.id - y.id);
}

function plan(pin, file) {
  const float = isAudio(pin) || isFloat(pin);
  const p = { pin, fixed: false, fixedValue: 0, quiet: 0, hasRange: false, lo: float ? -1 : -8,
    hi: float ? 1 : 8, steps: false, every: 4, choices: choicesOf(pin).map((c) => c.value) };
  const c = file.pins && file.pins[String(pin.id)];
  if (!c) return p;
  if (c.range) Object.assign(p, { hasRange: true, lo: c.range[0], hi: c.range[1] });
  if (c.fixed !== undefined) Object.assign(p, { fixed: true, fixedValue: c.fixed });
  if (c.quiet !== undefined) p.quiet = c.quiet;
  if (c.signal !== undefined) p.steps = c.signal === 'steps';
  if (c.every !== undefined) p.every = c.every;
  return p;
}

// A value of the pin: drawn, or its fixed value.
function value(p, rng) {
  const pin = p.pin;
  if (isFloat(pin)) return rng ? rng.uniform(p.lo, p.hi) : Math.fround(p.fixedValue);
  if (isWhole(pin) && (!isEnum(pin) || p.hasRange)) return rng ? rng.integer(p.lo | 0, p.hi | 0) : Math.trunc(p.fixedValue);
  if (isEnum(pin)) {
    if (!rng) return Math.trunc(p.fixedValue);
    if (!p.choices.length) throw new Error('enum pin without choices');
    return p.choices[rng.next() % p.choices.length];
  }
  if (rng) return rng.next() % 2 === 1;
  return typeof p.fixedValue === 'boolean' ? p.fixedValue : p.fixedValue !== 0;
}

// The control inputs a scenario sets: every one with a value (a text has none).
const takesValues = (pin) => !isAudio(pin) && isInput(pin) && !isText(pin);

// Runs one scenario; returns { hash (8 hex digits), asleep, blocksRun }.
export function runScenario(plugin, file, scenario) {
  const pins = audioPinsOf(plugin.description);
  const controls = pins.filter(takesValues).map((p) => plan(p, file));
  const audioIn = pins.filter((p) => isAudio(p) && isInput(p)).map((p) => plan(p, file));
  const audioOut = pins.filter((p) => isAudio(p) && isOutput(p)).map((p) => p.id);

  const ranged = Array.isArray(scenario.block);
  const lo = ranged ? scenario.block[0] : scenario.block;
  const hi = ranged ? scenario.block[1] : lo;
  const quietFrom = scenario.quietFrom !== undefined ? scenario.quietFrom : scenario.blocks + 1;
  const inst = plugin.createAudio({ sampleRate: scenario.rate, maxBlock: hi });
  const rng = new SameBitsRng(scenario.seed);
  const fnv = new Fnv();
  let blocksRun = 0;
  try {
    for (let b = 0; b < scenario.blocks; b++) {
      const count = ranged ? rng.integer(lo, hi) : lo;
      let queued = 0;
      if (b === 0) {
        inst.initialUpdate(0);
        for (const p of controls) inst.setValue(0, p.pin.id, value(p, p.fixed ? null : rng));
        for (const p of audioIn) inst.setStreaming(0, p.pin.id, !p.fixed);
        queued = 1;
      } else if (b === quietFrom) {
        for (const p of audioIn) inst.setStreaming(0, p.pin.id, false);
        queued = audioIn.length;
      } else if (b < quietFrom) {
        const drawn = [];
        for (const p of controls) {
          if (p.fixed || rng.next() % p.every !== 0) continue;
          const time = rng.integer(0, count - 1);
          drawn.push({ time, pinId: p.pin.id, v: value(p, rng) });
        }
        // The driver hands events over in time order, equal times in the order queued.
        for (const d of drawn) inst.setValue(d.time, d.pinId, d.v);
        queued = drawn.length;
      }
      for (const p of audioIn) {
        const s = inst.input(p.pin.id);
        if (b >= quietFrom) s.fill(Math.fround(p.quiet), 0, count);
        else if (p.fixed) s.fill(Math.fround(p.fixedValue), 0, count);
        else if (p.steps) s.fill(rng.uniform(p.lo, p.hi), 0, count);
        else for (let k = 0; k < count; k++) s[k] = rng.uniform(p.lo, p.hi);
      }
      const ran = inst.process(count);
      if (!ran && queued) throw new Error('the runtime did not run a block with events');
      fnv.word(ran ? 1 : 0);
      if (!ran) continue;
      blocksRun++;
      for (const id of audioOut) {
        const o = inst.output(id);
        fnv.bytes(new Uint8Array(o.buffer, o.byteOffset, count * 4));
      }
      for (const sent of inst.takeSent()) {
        const bytes = sent.bytes;
        fnv.word(sent.pinId);
        fnv.word(sent.position);
        fnv.word(bytes.length);
        fnv.bytes(bytes);
      }
    }
    return { hash: fnv.h.toString(16).padStart(8, '0'), asleep: inst.asleep(), blocksRun };
  } finally {
    inst.destroy();
  }
}
