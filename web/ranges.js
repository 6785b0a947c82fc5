// Slider ranges for the float inputs, in the units the modules' notes give; the descriptions
// carry defaults but no ranges. A pin not listed gets a range around its default.
const RANGES = {
  audio_osc4: { 0: [0, 1], 3: [0, 5], 6: [0, 5], 9: [0, 5], 12: [0, 5], 4: [0, 1], 7: [0, 1], 10: [0, 1], 13: [0, 1], 14: [0, 0.1], 15: [0, 0.4], 16: [0, 1] },
  osc_ctrl: { 0: [0, 1], 1: [0, 0.1], 2: [0, 1], 3: [0, 2] },
  crossfade: { 0: [-1, 1], 1: [-1, 1], 2: [0, 0.1] },
  power: { 0: [0, 0.4], 1: [-0.3, 0.3] },
  three_mult: { 0: [-0.3, 0.3], 1: [-0.3, 0.3], 2: [-0.3, 0.3] },
  sample_selector: { 0: [-1, 1], 1: [1, 48000] },
  quantizer: { 0: [-1, 1], 1: [0, 1], 3: [0, 1] },
};

export function rangeOf(module, pin) {
  const r = RANGES[module]?.[pin.id];
  if (r) return { min: r[0], max: r[1] };
  const d = Math.abs(parseFloat(pin.default ?? '0')) || 0;
  const span = Math.max(1, 2 * d);
  return { min: -span, max: span };
}

// A step that gives the slider about a thousand positions over its range.
export function stepOf({ min, max }) {
  const raw = (max - min) / 1000;
  return Number(Math.pow(10, Math.floor(Math.log10(raw))).toPrecision(1));
}
