// What feeds an audio input that nothing is connected to: a constant, which the host passes as a
// static input, or a signal, which streams. The same text forms and the same arithmetic as the
// command line's patches, so a page and `tessel patch` give the same samples.

const PI = 3.14159265358979323846;

// "0.25", "sine:HZ[:AMP[:OFFSET]]", "square:HZ[:AMP[:OFFSET]]", "noise[:AMP]", "ramp[:FROM:TO]".
export function parseSignal(text) {
  if (typeof text === 'number') return { kind: 'constant', value: Math.fround(text) };
  const s = String(text);
  const num = (t) => (/^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(t) ? Number(t) : NaN);
  if (Number.isFinite(num(s))) return { kind: 'constant', value: Math.fround(num(s)) };
  const [kind, ...rest] = s.split(':');
  const args = rest.map(num);
  if (args.some((a) => !Number.isFinite(a))) throw new Error(`"${s}" has a part that is not a number`);
  const arg = (i, fallback) => (i < args.length ? args[i] : fallback);
  if ((kind === 'sine' || kind === 'square') && args.length >= 1 && args.length <= 3)
    return { kind, frequency: args[0], amplitude: arg(1, 0.5), offset: arg(2, 0) };
  if (kind === 'noise' && args.length <= 1) return { kind, amplitude: arg(0, 0.5) };
  if (kind === 'ramp' && (args.length === 0 || args.length === 2))
    return { kind, from: arg(0, 0), to: arg(1, 1) };
  throw new Error(`"${s}" is no signal: give a number, sine:HZ[:AMP[:OFFSET]], square:HZ[:AMP[:OFFSET]], noise[:AMP] or ramp[:FROM:TO]`);
}

export const streams = (signal) => signal.kind !== 'constant';

// 64-bit unsigned arithmetic on [lo, hi] pairs of 32-bit words held in a Uint32Array, so that the
// noise runs in the audio thread without BigInt (which allocates).
function mul32(a, b, out, at) {
  // a * b as a 64-bit product, from 16-bit halves that doubles hold exactly.
  const al = a & 0xffff, ah = a >>> 16, bl = b & 0xffff, bh = b >>> 16;
  const ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
  const mid = lh + hl; // < 2^33
  const lo = ll + (mid % 65536) * 65536; // < 2^49
  out[at] = lo >>> 0;
  out[at + 1] = (hh + Math.floor(mid / 65536) + Math.floor(lo / 4294967296)) >>> 0;
}

const scratch = new Uint32Array(2);
// state = state * m + c (mod 2^64); state, m and c are [lo, hi] at their offsets.
export function mulAdd64(state, at, mLo, mHi, cLo, cHi) {
  const sLo = state[at], sHi = state[at + 1];
  mul32(sLo, mLo, scratch, 0);
  const hi = (scratch[1] + Math.imul(sLo, mHi) + Math.imul(sHi, mLo)) >>> 0;
  const lo = scratch[0] + cLo;
  state[at] = lo >>> 0;
  state[at + 1] = (hi + cHi + (lo > 0xffffffff ? 1 : 0)) >>> 0;
}

// The noise state of each of a module's 64 inputs: seed * 0x9E3779B97F4A7C15 + index.
export function seedNoise(state, at, seed, index) {
  state[at] = seed >>> 0;
  state[at + 1] = Math.floor(seed / 4294967296) >>> 0;
  mulAdd64(state, at, 0x7f4a7c15, 0x9e3779b9, index >>> 0, 0);
}

// Sample i of a render of `total` samples; the noise state is at `at` in `state`.
export function sampleAt(signal, i, total, rate, state, at) {
  switch (signal.kind) {
    case 'constant':
      return signal.value;
    case 'sine':
      return Math.fround(signal.offset + signal.amplitude * Math.sin((2 * PI * signal.frequency * i) / rate));
    case 'square': {
      const phase = ((signal.frequency * i) / rate) % 1.0;
      return Math.fround(signal.offset + (phase < 0.5 ? signal.amplitude : -signal.amplitude));
    }
    case 'noise': {
      mulAdd64(state, at, 0x4c957f2d, 0x5851f42d, 0xf767814f, 0x14057b7e);
      const u = (state[at + 1] * 2097152 + (state[at] >>> 11)) / 9007199254740992.0;
      return Math.fround(signal.amplitude * (2 * u - 1));
    }
    case 'ramp':
      return Math.fround(signal.from + ((signal.to - signal.from) * i) / (total > 1 ? total : 1));
  }
  return 0;
}
