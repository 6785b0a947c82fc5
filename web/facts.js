// What the page takes from a module's facts (the facts.json beside the module, carried by its
// catalog entry): the slider ranges of its float inputs, in the units its notes give; the inputs
// a page opens with so that the module sounds; the user's unit shown beside a raw value, and the
// frequency inputs' playable range for a logarithmic slider; the inputs played as a button; why
// an output is silent; and the files a loader reads. The descriptions carry defaults but no
// ranges: a pin without one gets a range around its default.
import { defaultOf } from './pins.js';

export function rangeOf(entry, pin) {
  const r = entry.facts?.pins?.[pin.id]?.range;
  if (r) return { min: r[0], max: r[1] };
  const d = Math.abs(defaultOf(pin)) || 0;
  const span = Math.max(1, 2 * d);
  return { min: -span, max: span };
}

// A step that gives the slider about a thousand positions over its range.
export function stepOf({ min, max }) {
  const raw = (max - min) / 1000;
  return Number(Math.pow(10, Math.floor(Math.log10(raw))).toPrecision(1));
}

// The extension of the files a loader reads (".scl"), or '' when its facts name none.
export const fileTypeOf = (entry) => entry.facts?.loader?.extension ?? '';

// The value a page opens an input with, as a patch writes it (a text), or undefined for the
// input's default.
export const openingOf = (entry, pin) => entry.facts?.page?.opening?.[pin.id];

export const isTrigger = (entry, pin) => (entry.facts?.page?.triggers ?? []).includes(pin.id);

// A voice's frequency input: its unit in Hz and the range it plays at `rate`, from just above
// the lowest frequency it plays to its band limit; null for other pins.
export function frequencyOf(entry, pin, rate = 48000) {
  const o = entry.facts?.oscillator;
  if (!o || !o.voices.some((v) => v.frequency === pin.id)) return null;
  const highHz = o.limitShare * rate;
  // The highest raw value whose frequency the module still plays, a float as the module reads it.
  let highRaw = Math.fround(highHz / o.hzPerUnit);
  if (highRaw * o.hzPerUnit > highHz) highRaw = Math.fround(highRaw * (1 - 2 ** -24));
  return { hzPerUnit: o.hzPerUnit, lowHz: Math.max(2 * o.lowestHz, 0.01), highHz, highRaw, lowestHz: o.lowestHz };
}

// The band limit of an output in Hz at `rate`, or undefined.
export function bandLimitOf(entry, outputId, rate = 48000) {
  const o = entry.facts?.oscillator;
  return o && o.voices.some((v) => v.output === outputId) ? o.limitShare * rate : undefined;
}

// The user's unit of an input: {unit, scale} with shown = raw * scale; null when it has none.
export function unitOf(entry, pin) {
  const f = frequencyOf(entry, pin);
  if (f) return { unit: 'Hz', scale: f.hzPerUnit };
  const u = entry.facts?.page?.units?.[pin.id];
  return u ? { unit: u.unit, scale: u.scale } : null;
}

const digits = (v, n) => String(Number(v.toPrecision(n)));

// A raw value in the user's unit: "440 Hz", "1.5 kHz", "30 %", "0.25 cycles", "×1".
export function showUnit(raw, { unit, scale }) {
  const v = raw * scale;
  if (!Number.isFinite(v)) return '';
  if (unit === 'Hz') return Math.abs(v) >= 1000 ? `${digits(v / 1000, 4)} kHz` : `${digits(v, 4)} Hz`;
  if (unit === '×') return `×${digits(v, 4)}`;
  if (unit === '%') return `${digits(v, 4)} %`;
  return `${digits(v, 4)} ${unit}`;
}

// A logarithmic slider over a frequency input's playable range: positions 0..POSITIONS.
export const POSITIONS = 1000;
export function positionOf(f, raw) {
  const hz = raw * f.hzPerUnit;
  if (!(hz > f.lowHz)) return 0;
  return Math.min(POSITIONS, Math.round((POSITIONS * Math.log(hz / f.lowHz)) / Math.log(f.highHz / f.lowHz)));
}
export function rawAt(f, position) {
  if (position >= POSITIONS) return f.highRaw;
  return Math.fround((f.lowHz * (f.highHz / f.lowHz) ** (position / POSITIONS)) / f.hzPerUnit);
}

// A static value of an input as a number, or null for a signal.
function staticNumber(v) {
  if (typeof v === 'number') return v;
  if (typeof v === 'string' && /^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(v)) return Number(v);
  return null;
}

// Why the module's settings make an output silent, by output pin id: its sleep input at a static
// 0, a voice's frequency outside what it plays. `values` maps input ids to what the page sets
// them to (a number, or a signal's text for an audio input).
export function quietWhy(entry, values, rate = 48000) {
  const d = entry.description, why = new Map();
  const name = (id) => d.pins.find((p) => p.id === id)?.name ?? String(id);
  const outputs = d.pins.filter((p) => p.direction === 'out').map((p) => p.id);
  const sleep = entry.facts?.sleep;
  if (sleep && staticNumber(values[sleep.pin]) === 0)
    for (const id of outputs) why.set(id, `${name(sleep.pin)} is 0, which lets the module sleep: silent. Set it to ${sleep.awake} to wake it.`);
  const o = entry.facts?.oscillator;
  for (const v of o?.voices ?? []) {
    if (why.has(v.output)) continue;
    const raw = staticNumber(values[v.frequency]);
    if (raw === null) continue;
    const hz = raw * o.hzPerUnit, high = o.limitShare * rate;
    const shown = showUnit(raw, { unit: 'Hz', scale: o.hzPerUnit });
    if (hz <= o.lowestHz) why.set(v.output, `${name(v.frequency)} is ${shown}, at or below the ${showUnit(o.lowestHz, { unit: 'Hz', scale: 1 })} it plays from: silent.`);
    else if (hz > high) why.set(v.output, `${name(v.frequency)} is ${shown}, above the band limit of ${showUnit(high, { unit: 'Hz', scale: 1 })}: silent.`);
  }
  return why;
}

// Why an output may be silent by design ("" when there is no such reason).
export const silentWhyOf = (entry) => entry.facts?.silentWhy ?? '';
