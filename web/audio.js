// Playing a rack through an AudioWorklet, live with scopes and spectra or offline for a test.
const worklets = new WeakMap();

async function rackNode(ctx, plan, wasm, channels) {
  if (!worklets.has(ctx)) worklets.set(ctx, ctx.audioWorklet.addModule(new URL('worklet.js', import.meta.url)));
  await worklets.get(ctx);
  const node = new AudioWorkletNode(ctx, 'tessel-rack', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [Math.max(1, channels)],
    processorOptions: { plan, wasm },
  });
  await new Promise((resolve, reject) => {
    node.port.onmessage = (e) => (e.data.type === 'ready' ? resolve() : e.data.type === 'error' ? reject(new Error(e.data.message)) : 0);
  });
  return node;
}

// The plan's outputs for `seconds`, rendered through the worklet in 128-sample quanta.
export async function renderOffline(plan, wasm, seconds) {
  const frames = Math.max(1, Math.round(seconds * plan.rate));
  const n = plan.outputs.length;
  const ctx = new OfflineAudioContext({ numberOfChannels: n, length: frames, sampleRate: plan.rate });
  const node = await rackNode(ctx, plan, wasm, n);
  node.channelInterpretation = 'discrete';
  node.connect(ctx.destination);
  const buffer = await ctx.startRendering();
  return Array.from({ length: n }, (_, c) => buffer.getChannelData(c));
}

// The worklet's time per quantum for a plan, best of several runs inside the audio thread.
export async function measureQuantum(plan, wasm, quanta, runs) {
  const ctx = new AudioContext({ sampleRate: plan.rate });
  try {
    const node = await rackNode(ctx, plan, wasm, plan.outputs.length);
    const result = new Promise((resolve, reject) => {
      node.port.onmessage = (e) => (e.data.type === 'measured' ? resolve(e.data) : e.data.type === 'error' ? reject(new Error(e.data.message)) : 0);
    });
    node.port.postMessage({ type: 'measure', quanta, runs });
    return await result;
  } finally {
    await ctx.close();
  }
}

export class Player {
  // scopes: [{scope: canvas, spectrum: canvas}] per output channel.
  constructor(scopes) {
    this.scopes = scopes;
    this.ctx = null;
    this.node = null;
    this.onstop = null;
  }

  get playing() {
    return this.ctx !== null;
  }

  // makePlan(rate) gives the plan at the context's rate. Resolves once the rack runs; the time
  // from the call to the first sound is `firstSoundMs` when it comes.
  async start(makePlan, wasm, rate = 48000) {
    const t0 = performance.now();
    this.firstSoundMs = null;
    const ctx = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
    this.ctx = ctx;
    const plan = makePlan(ctx.sampleRate);
    const n = plan.outputs.length;
    try {
      this.node = await rackNode(ctx, plan, wasm, n);
    } catch (e) {
      this.stop();
      throw e;
    }
    this.plan = plan;
    const splitter = ctx.createChannelSplitter(Math.max(1, n));
    const mix = ctx.createGain();
    mix.gain.value = 0.5 / Math.max(1, n);
    mix.channelCount = 1;
    mix.channelCountMode = 'explicit';
    this.node.connect(splitter);
    this.analysers = [];
    for (let c = 0; c < n; ++c) {
      const a = ctx.createAnalyser();
      a.fftSize = 4096;
      a.smoothingTimeConstant = 0.5;
      splitter.connect(a, c);
      splitter.connect(mix, c);
      this.analysers.push({ a, time: new Float32Array(a.fftSize), freq: new Float32Array(a.frequencyBinCount) });
    }
    mix.connect(ctx.destination);
    this.node.port.onmessage = (e) => {
      if (e.data.type === 'sounding' && this.firstSoundMs === null)
        this.firstSoundMs = performance.now() - t0 + 1000 * ((ctx.baseLatency || 0) + (ctx.outputLatency || 0));
    };
    this.node.port.postMessage({ type: 'report-sound' });
    if (ctx.state !== 'running') await ctx.resume();
    this.draw();
  }

  change(module, pin, value) {
    if (this.node) this.node.port.postMessage({ type: 'change', module, pin, value });
  }

  stop() {
    if (!this.ctx) return;
    cancelAnimationFrame(this.frame);
    this.ctx.close();
    this.ctx = null;
    this.node = null;
    if (this.onstop) this.onstop();
  }

  draw() {
    if (!this.ctx) return;
    for (let c = 0; c < this.analysers.length && c < this.scopes.length; ++c) {
      const { a, time, freq } = this.analysers[c];
      a.getFloatTimeDomainData(time);
      a.getFloatFrequencyData(freq);
      drawScope(this.scopes[c].scope, time);
      drawSpectrum(this.scopes[c].spectrum, freq, this.ctx.sampleRate);
    }
    this.frame = requestAnimationFrame(() => this.draw());
  }
}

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
  g.strokeStyle = '#d6d9de';
  g.lineWidth = 1;
  g.beginPath();
  g.moveTo(0, h / 2);
  g.lineTo(w, h / 2);
  g.stroke();
  return { g, w, h, ratio };
}

// A stretch of the signal from a rising zero crossing, scaled to its peak (at least 1).
export function drawScope(canvas, data) {
  const { g, w, h, ratio } = prepare(canvas);
  const span = Math.min(1024, data.length >> 1);
  let start = 0;
  for (let i = 1; i < data.length - span; ++i)
    if (data[i - 1] < 0 && data[i] >= 0) {
      start = i;
      break;
    }
  let peak = 1;
  for (let i = 0; i < data.length; ++i) peak = Math.max(peak, Math.abs(data[i]));
  g.strokeStyle = '#0b62c4';
  g.lineWidth = 1.5 * ratio;
  g.beginPath();
  for (let i = 0; i < span; ++i) {
    const x = (i / (span - 1)) * w, y = h / 2 - (data[start + i] / peak) * (h / 2 - 2);
    if (i) g.lineTo(x, y);
    else g.moveTo(x, y);
  }
  g.stroke();
}

// Level in dB over a log-frequency axis from 20 Hz to half the rate.
export function drawSpectrum(canvas, db, rate) {
  const { g, w, h, ratio } = prepare(canvas);
  const nyquist = rate / 2, lo = 20, span = Math.log(nyquist / lo);
  g.fillStyle = '#5a6270';
  g.font = `${10 * ratio}px system-ui, sans-serif`;
  for (const f of [100, 1000, 10000]) {
    const x = (Math.log(f / lo) / span) * w;
    g.fillRect(x, 0, 1, h);
    g.fillText(f >= 1000 ? `${f / 1000} kHz` : `${f} Hz`, x + 3, h - 4);
  }
  g.strokeStyle = '#0b62c4';
  g.lineWidth = 1.5 * ratio;
  g.beginPath();
  let started = false;
  for (let i = 1; i < db.length; ++i) {
    const f = (i * nyquist) / db.length;
    if (f < lo) continue;
    const x = (Math.log(f / lo) / span) * w;
    const level = Number.isFinite(db[i]) ? db[i] : -200;
    const y = Math.min(h, (-level / 140) * h);
    if (started) g.lineTo(x, y);
    else g.moveTo(x, y);
    started = true;
  }
  g.stroke();
}
