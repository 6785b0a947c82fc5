// What the page takes from a module's facts (the facts.json beside the module, carried by its
// catalog entry): the slider ranges of its float inputs, in the units its notes give, and the
// files a loader reads. The descriptions carry defaults but no ranges: a pin without one gets a
// range around its default.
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
