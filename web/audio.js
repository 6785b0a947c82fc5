// Playing a rack through an AudioWorklet, live with scopes, spectra and meters or offline for a
// test. The module's outputs reach the analysers as they are; only the speakers get the output
// stage: the outputs' average, the volume, a DC block, a fade in and out, a limiter and a clip
// guard, so that nothing over full scale and no step reaches the speakers.
import { drawScope, drawSpectrum } from './scope.js';

const worklets = new WeakMap();

export const VOLUME_DB = -12; // the volume a page starts at
export const FADE_S = 0.015; // start and stop
const LIMIT = 0.891; // -1 dBFS: above it the limiter works, and the page says so
const SPAN = 4; // the limiter's curve reaches to 4 times full scale

// The limiter's curve over inputs -SPAN..SPAN.
let curve = null;
function limiterCurve() {
  if (curve) return curve;
  const n = 8193, knee = 1 - LIMIT;
  curve = new Float32Array(n);
  for (let i = 0; i < n; ++i) {
    const x = (SPAN * (2 * i - (n - 1))) / (n - 1), a = Math.abs(x);
    curve[i] = Math.sign(x) * (a <= LIMIT ? a : LIMIT + knee * Math.tanh((a - LIMIT) / knee));
  }
  return curve;
}
const dbOf = (v) => (v > 0 ? 20 * Math.log10(v) : -Infinity);

async function rackNode(ctx, plan, wasm, channels) {
  if (!worklets.has(ctx)) worklets.set(ctx, ctx.audioWorklet.addModule(new URL('worklet.js', import.meta.url)));
  await worklets.get(ctx);
  const node = new AudioWorkletNode(ctx, 'tessel-rack', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [Math.max(1, channels)],
    processorOptions: { plan, wasm },
  });
  node.channelInterpretation = 'discrete';
  await new Promise((resolve, reject) => {
    node.port.onmessage = (e) => (e.data.type === 'ready' ? resolve() : e.data.type === 'error' ? reject(new Error(e.data.message)) : 0);
  });
  return node;
}

// The way from `source` (n channels, the module's outputs) to the speakers. Each output counts
// 1/n, so that the loudness does not grow with the number of outputs. Returns the nodes a player
// steers: per-output analysers (the module's own output), the volume, the fade, and analysers
// before the limiter and at the speakers.
export function outputStage(ctx, source, n, { volumeDb = VOLUME_DB, fftSize = 16384, fadeIn = true } = {}) {
  n = Math.max(1, n);
  const splitter = ctx.createChannelSplitter(n);
  source.connect(splitter);
  const sum = ctx.createGain();
  sum.channelCount = 1;
  sum.channelCountMode = 'explicit';
  sum.channelInterpretation = 'speakers';
  const analysers = [];
  for (let c = 0; c < n; ++c) {
    const a = ctx.createAnalyser();
    a.fftSize = fftSize;
    a.smoothingTimeConstant = 0.6;
    splitter.connect(a, c);
    const share = ctx.createGain();
    share.gain.value = 1 / n;
    splitter.connect(share, c);
    share.connect(sum);
    analysers.push(a);
  }
  const volume = ctx.createGain();
  volume.gain.value = 10 ** (volumeDb / 20);
  // A DC level or a slow control signal is no sound: kept from the speakers, never from the scope.
  const dcBlock = ctx.createBiquadFilter();
  dcBlock.type = 'highpass';
  dcBlock.frequency.value = 10;
  dcBlock.Q.value = Math.SQRT1_2;
  const fade = ctx.createGain();
  fade.gain.value = fadeIn ? 0 : 1;
  if (fadeIn) fade.gain.setTargetAtTime(1, ctx.currentTime, FADE_S / 3);
  const before = ctx.createAnalyser();
  before.fftSize = 2048;
  // The limiter: the identity up to LIMIT, above it a soft knee that never passes full scale,
  // and full scale beyond four times over it. A curve, not a compressor, so that nothing under
  // LIMIT changes at all.
  const down = ctx.createGain();
  down.gain.value = 1 / SPAN;
  const guard = ctx.createWaveShaper();
  guard.curve = limiterCurve();
  const speakers = ctx.createAnalyser();
  speakers.fftSize = 2048;
  sum.connect(volume).connect(dcBlock).connect(fade);
  fade.connect(before);
  fade.connect(down).connect(guard).connect(speakers);
  guard.connect(ctx.destination);
  return { analysers, volume, fade, before, speakers, guard };
}

// The plan's outputs for `seconds`, rendered through the worklet in 128-sample quanta.
export async function renderOffline(plan, wasm, seconds) {
  const frames = Math.max(1, Math.round(seconds * plan.rate));
  const n = plan.outputs.length;
  const ctx = new OfflineAudioContext({ numberOfChannels: n, length: frames, sampleRate: plan.rate });
  const node = await rackNode(ctx, plan, wasm, n);
  node.connect(ctx.destination);
  const buffer = await ctx.startRendering();
  return Array.from({ length: n }, (_, c) => buffer.getChannelData(c));
}

// What the speakers get of the plan's outputs through the output stage, for `seconds`: one
// channel.
export async function renderSpeakers(plan, wasm, seconds, volumeDb = VOLUME_DB) {
  const frames = Math.max(1, Math.round(seconds * plan.rate));
  const ctx = new OfflineAudioContext({ numberOfChannels: 1, length: frames, sampleRate: plan.rate });
  const node = await rackNode(ctx, plan, wasm, plan.outputs.length);
  outputStage(ctx, node, plan.outputs.length, { volumeDb, fftSize: 2048 });
  return (await ctx.startRendering()).getChannelData(0);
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

const peakOf = (data) => {
  let peak = 0;
  for (let i = 0; i < data.length; ++i) peak = Math.max(peak, Math.abs(data[i]));
  return peak;
};

export class Player {
  // views: [{scope, spectrum, meter, level, quiet}] per output channel (canvases and elements).
  constructor(views) {
    this.views = views;
    this.ctx = null;
    this.node = null;
    this.onstop = null; // (why): 'stopped' or 'ended'
    this.onlevel = null; // ({peaks, limiting}) a few times a second while playing
    this.volumeDb = VOLUME_DB;
    this.bandLimits = []; // Hz per output, or null
  }

  get playing() {
    return this.ctx !== null;
  }

  // makePlan(rate) gives the plan at the context's rate. Resolves once the rack runs; the time
  // from the call to the first sound is `firstSoundMs` when it comes. A plan of a set length
  // (a patch) stops when it has played.
  async start(makePlan, wasm, rate = 48000, { ends = false } = {}) {
    const t0 = performance.now();
    this.firstSoundMs = null;
    const ctx = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
    this.ctx = ctx;
    const plan = makePlan(ctx.sampleRate);
    const n = plan.outputs.length;
    let node;
    try {
      node = await rackNode(ctx, plan, wasm, n);
    } catch (e) {
      this.stop();
      throw e;
    }
    if (this.ctx !== ctx) return; // stopped while it loaded
    this.node = node;
    this.plan = plan;
    this.stage = outputStage(ctx, node, n, { volumeDb: this.volumeDb });
    this.analysers = this.stage.analysers.map((a) => ({ a, time: new Float32Array(a.fftSize), freq: new Float32Array(a.frequencyBinCount) }));
    this.before = new Float32Array(this.stage.before.fftSize);
    this.peaks = new Array(n).fill(0);
    this.limiting = false;
    this.lastLevel = 0;
    this.startedAt = ctx.currentTime;
    node.port.onmessage = (e) => {
      if (e.data.type === 'sounding' && this.firstSoundMs === null)
        this.firstSoundMs = performance.now() - t0 + 1000 * ((ctx.baseLatency || 0) + (ctx.outputLatency || 0));
      else if (e.data.type === 'ended' && this.ctx === ctx) this.stop('ended');
    };
    node.port.postMessage({ type: 'report-sound', ends });
    if (ctx.state !== 'running') await ctx.resume();
    this.draw();
  }

  setVolume(db) {
    this.volumeDb = db;
    if (this.stage) this.stage.volume.gain.setTargetAtTime(10 ** (db / 20), this.ctx.currentTime, 0.01);
  }

  change(module, pin, value) {
    if (this.node) this.node.port.postMessage({ type: 'change', module, pin, value });
  }

  // Fades out, then closes the context; the player is free at once.
  stop(why = 'stopped') {
    if (!this.ctx) return;
    const ctx = this.ctx;
    cancelAnimationFrame(this.frame);
    if (this.stage && ctx.state === 'running') {
      this.stage.fade.gain.cancelScheduledValues(ctx.currentTime);
      this.stage.fade.gain.setTargetAtTime(0, ctx.currentTime, FADE_S / 3);
      setTimeout(() => ctx.close(), 1000 * FADE_S * 3);
    } else {
      ctx.close();
    }
    this.ctx = null;
    this.node = null;
    this.stage = null;
    if (this.onstop) this.onstop(why);
  }

  draw() {
    if (!this.ctx) return;
    const now = performance.now();
    for (let c = 0; c < this.analysers.length; ++c) {
      const { a, time, freq } = this.analysers[c];
      a.getFloatTimeDomainData(time);
      this.peaks[c] = Math.max(peakOf(time.subarray(time.length - 2048)), this.peaks[c] * 0.9);
      const view = this.views[c];
      if (!view) continue;
      a.getFloatFrequencyData(freq);
      drawScope(view.scope, time, this.ctx.sampleRate);
      drawSpectrum(view.spectrum, freq, this.ctx.sampleRate, this.bandLimits[c]);
    }
    this.stage.before.getFloatTimeDomainData(this.before);
    if (peakOf(this.before) > LIMIT) this.limitedAt = now;
    this.limiting = now - (this.limitedAt ?? -1e9) < 1000;
    if (now - this.lastLevel > 100) {
      this.lastLevel = now;
      // What is quiet is told from the newest stretch, once the analysers hold what the rack played.
      const settled = this.ctx.currentTime - this.startedAt > 0.3;
      const recent = settled ? this.analysers.map((x) => x.time.subarray(x.time.length - 4096)) : null;
      if (this.onlevel) this.onlevel({ peaks: this.peaks.map(dbOf), limiting: this.limiting, outputs: recent });
    }
    this.frame = requestAnimationFrame(() => this.draw());
  }
}
