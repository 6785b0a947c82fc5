// The displays of an output: a scope with time and amplitude scales that starts at a rising
// crossing and shows a few cycles of what it finds, and a spectrum in dBFS over a log-frequency
// axis with the Nyquist frequency and the module's band limit marked. Labels sit in margins of
// their own, never on the trace.
const FONT = 10;
const TRACE = '#0b62c4', GRID = '#d6d9de', TEXT = '#5a6270', MARK = '#c2410c', IDLE = '#9aa3ae';

function prepare(canvas) {
  const ratio = globalThis.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(canvas.clientWidth * ratio)), h = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const g = canvas.getContext('2d');
  g.fillStyle = '#f3f5f8';
  g.fillRect(0, 0, w, h);
  g.font = `${FONT * ratio}px system-ui, sans-serif`;
  g.textBaseline = 'middle';
  return { g, w, h, ratio };
}

// 1, 2 or 5 times a power of ten, the least of them at or above v.
export function niceCeiling(v) {
  if (!(v > 0)) return 1;
  const p = 10 ** Math.floor(Math.log10(v));
  for (const m of [1, 2, 5, 10]) if (m * p >= v * (1 - 1e-9)) return m * p;
  return 10 * p;
}

// The period of a signal in samples, from its rising crossings of its mean level (with a margin
// against noise), and where the last whole window starts; period 0 when it has none.
export function findCycles(data) {
  let lo = Infinity, hi = -Infinity, sum = 0;
  for (let i = 0; i < data.length; ++i) {
    lo = Math.min(lo, data[i]);
    hi = Math.max(hi, data[i]);
    sum += data[i];
  }
  const mean = sum / data.length, margin = (hi - lo) * 0.1;
  const rising = [];
  if (hi - lo > 1e-6) {
    let armed = false;
    for (let i = 0; i < data.length; ++i) {
      if (data[i] < mean - margin) armed = true;
      else if (armed && data[i] >= mean) {
        rising.push(i);
        armed = false;
      }
    }
  }
  if (rising.length < 3) return { period: 0, rising, lo, hi };
  return { period: (rising[rising.length - 1] - rising[0]) / (rising.length - 1), rising, lo, hi };
}

const timeText = (s) => (s === 0 ? '0' : s >= 1 ? `${+s.toPrecision(3)} s` : s >= 1e-3 ? `${+(s * 1e3).toPrecision(3)} ms` : `${+(s * 1e6).toPrecision(3)} µs`);

// Three cycles (at least 16 samples) from a rising crossing, or the whole stretch when the signal
// has no cycles in it; the amplitude scale is the least of 1, 2 or 5 times ten to a power that
// holds the signal.
export function drawScope(canvas, data, rate, { idle = false } = {}) {
  const { g, w, h, ratio } = prepare(canvas);
  const left = 34 * ratio, bottom = (FONT + 6) * ratio, top = 4 * ratio, right = 6 * ratio;
  const pw = w - left - right, ph = h - top - bottom;
  const { period, rising, lo, hi } = findCycles(data);
  let span = data.length, start = 0;
  if (period > 0) {
    span = Math.max(16, Math.min(data.length >> 1, Math.round(3 * period)));
    // The latest crossing with a whole window after it: the newest picture, started in step.
    for (let k = rising.length - 1; k >= 0; --k)
      if (rising[k] + span <= data.length) {
        start = rising[k];
        break;
      }
  }
  canvas.dataset.hz = period > 0 ? String(rate / period) : '';
  canvas.dataset.window = String(span);
  const scale = niceCeiling(Math.max(Math.abs(lo), Math.abs(hi)));
  const yOf = (v) => top + ph / 2 - (v / scale) * (ph / 2);
  g.strokeStyle = GRID;
  g.lineWidth = 1;
  g.fillStyle = TEXT;
  g.textAlign = 'right';
  for (const v of [scale, scale / 2, 0, -scale / 2, -scale]) {
    const y = Math.round(yOf(v)) + 0.5;
    g.beginPath();
    g.moveTo(left, y);
    g.lineTo(left + pw, y);
    g.stroke();
    if (v === scale || v === 0 || v === -scale) g.fillText(String(+v.toPrecision(3)), left - 4 * ratio, Math.min(Math.max(y, top + FONT * ratio * 0.5), top + ph - FONT * ratio * 0.5));
  }
  g.textAlign = 'center';
  g.textBaseline = 'alphabetic';
  for (const f of [0, 0.25, 0.5, 0.75, 1]) {
    const x = Math.round(left + f * pw) + 0.5;
    g.beginPath();
    g.moveTo(x, top);
    g.lineTo(x, top + ph);
    g.stroke();
    if (f === 0 || f === 0.5 || f === 1) {
      g.textAlign = f === 0 ? 'left' : f === 1 ? 'right' : 'center';
      g.fillText(timeText((f * (span - 1)) / rate), x, h - 3 * ratio);
    }
  }
  g.strokeStyle = idle ? IDLE : TRACE;
  g.lineWidth = 1.5 * ratio;
  g.beginPath();
  // Many samples a pixel: each pixel column draws its lowest and highest sample.
  const perPixel = span / pw;
  if (perPixel > 2) {
    for (let px = 0; px < pw; ++px) {
      const a = start + Math.floor(px * perPixel), b = Math.min(start + span, start + Math.floor((px + 1) * perPixel) + 1);
      let mn = Infinity, mx = -Infinity;
      for (let i = a; i < b; ++i) {
        mn = Math.min(mn, data[i]);
        mx = Math.max(mx, data[i]);
      }
      if (px) g.lineTo(left + px, yOf(mx));
      else g.moveTo(left + px, yOf(mx));
      g.lineTo(left + px, yOf(mn));
    }
  } else {
    for (let i = 0; i < span; ++i) {
      const x = left + (i / (span - 1)) * pw, y = yOf(data[start + i]);
      if (i) g.lineTo(x, y);
      else g.moveTo(x, y);
    }
  }
  g.stroke();
}

const hzText = (f) => (f >= 1000 ? `${+(f / 1000).toPrecision(3)} kHz` : `${+f.toPrecision(3)} Hz`);
export const DB_FLOOR = -120;

// Level in dBFS over a log-frequency axis from 20 Hz to half the rate; the band limit (Hz) is
// marked where the module has one.
export function drawSpectrum(canvas, db, rate, bandLimit, { idle = false } = {}) {
  const { g, w, h, ratio } = prepare(canvas);
  const left = 34 * ratio, bottom = (FONT + 6) * ratio, top = (FONT + 6) * ratio, right = 6 * ratio;
  const pw = w - left - right, ph = h - top - bottom;
  const nyquist = rate / 2, lo = 20, span = Math.log(nyquist / lo);
  const xOf = (f) => left + (Math.log(f / lo) / span) * pw;
  const yOf = (level) => top + (Math.min(0, Math.max(DB_FLOOR, level)) / DB_FLOOR) * ph;
  g.strokeStyle = GRID;
  g.lineWidth = 1;
  g.fillStyle = TEXT;
  g.textAlign = 'right';
  for (let level = 0; level >= DB_FLOOR; level -= 20) {
    const y = Math.round(yOf(level)) + 0.5;
    g.beginPath();
    g.moveTo(left, y);
    g.lineTo(left + pw, y);
    g.stroke();
    if (level % 40 === 0) g.fillText(level === 0 ? '0 dB' : String(level), left - 4 * ratio, y);
  }
  g.textAlign = 'center';
  g.textBaseline = 'alphabetic';
  for (const f of [100, 1000, 10000]) {
    const x = Math.round(xOf(f)) + 0.5;
    g.beginPath();
    g.moveTo(x, top);
    g.lineTo(x, top + ph);
    g.stroke();
    g.fillText(hzText(f), x, h - 3 * ratio);
  }
  // The marks, labelled above the plot.
  g.strokeStyle = MARK;
  g.fillStyle = MARK;
  g.setLineDash([3 * ratio, 3 * ratio]);
  const marks = [{ f: nyquist, texts: [`Nyquist ${hzText(nyquist)}`, 'Nyquist', 'Nyq.'] }];
  if (bandLimit > lo && bandLimit < nyquist) marks.push({ f: bandLimit, texts: [`band limit ${hzText(bandLimit)}`, 'band limit', 'limit'] });
  let textEnd = left + pw;
  g.textAlign = 'right';
  for (const m of marks) {
    const x = Math.round(Math.min(left + pw, xOf(m.f))) - 0.5;
    g.beginPath();
    g.moveTo(x, top);
    g.lineTo(x, top + ph);
    g.stroke();
    // The longest label that fits in the room left of the one before it.
    const tx = Math.min(x, textEnd);
    const text = m.texts.find((t) => tx - g.measureText(t).width >= 0);
    if (!text) continue;
    g.fillText(text, tx, top - 4 * ratio);
    textEnd = tx - g.measureText(text).width - 8 * ratio;
  }
  g.setLineDash([]);
  g.strokeStyle = idle ? IDLE : TRACE;
  g.lineWidth = 1.5 * ratio;
  g.beginPath();
  let started = false;
  for (let i = 1; i < db.length; ++i) {
    const f = (i * nyquist) / db.length;
    if (f < lo) continue;
    const level = Number.isFinite(db[i]) ? db[i] : DB_FLOOR;
    if (started) g.lineTo(xOf(f), yOf(level));
    else g.moveTo(xOf(f), yOf(level));
    started = true;
  }
  g.stroke();
}
