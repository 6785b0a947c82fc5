// The audio thread's side of the page: a rack of module instances, each the module's own
// processBlock in WebAssembly, run per render quantum. The main thread compiles the .wasm files
// and hands the compiled modules over with their catalog entries; everything is built in the
// constructor, and process() allocates nothing.
import { instantiatePlugin } from './tessel-wasm.js';
import { Rack } from './rack.js';

const QUANTUM = 128;
const now = () => (globalThis.performance ? globalThis.performance.now() : Date.now());

class TesselRackProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.rack = null;
    try {
      // wasm: deliverable name -> {module: its compiled .wasm, entry: its catalog entry}.
      const { plan, wasm } = options.processorOptions;
      const plugins = {};
      for (const [name, { module, entry }] of Object.entries(wasm)) plugins[name] = instantiatePlugin(module, entry);
      this.rack = new Rack(plan, plugins);
      this.offset = 0;
      this.avail = 0;
      this.rendered = 0;
      this.reportSound = false;
      this.reportEnd = false;
      this.scratch = this.rack.channels.map(() => new Float32Array(QUANTUM));
      this.port.postMessage({ type: 'ready', channels: this.rack.channels.map((c) => c.name) });
    } catch (e) {
      this.port.postMessage({ type: 'error', message: String(e && e.message ? e.message : e) });
    }
    this.port.onmessage = (event) => this.message(event.data);
  }

  message(m) {
    if (!this.rack) return;
    try {
      if (m.type === 'change') this.rack.change(m.module, m.pin, m.value);
      else if (m.type === 'report-sound') {
        this.reportSound = true;
        this.reportEnd = m.ends === true;
      }
      else if (m.type === 'measure') this.measure(m.quanta, m.runs);
    } catch (e) {
      this.port.postMessage({ type: 'error', message: String(e.message ?? e) });
    }
  }

  // Fills `outs` (one Float32Array per channel) with the next quantum of the rack's outputs.
  fill(outs) {
    const rack = this.rack;
    const channels = rack.channels;
    let written = 0;
    while (written < QUANTUM) {
      if (this.avail === 0) {
        rack.renderBlock();
        this.offset = 0;
        this.avail = rack.block;
      }
      const n = Math.min(QUANTUM - written, this.avail);
      for (let c = 0; c < channels.length && c < outs.length; ++c) {
        const src = channels[c].data, dst = outs[c];
        for (let i = 0; i < n; ++i) dst[written + i] = src[this.offset + i];
      }
      this.offset += n;
      this.avail -= n;
      written += n;
    }
    this.rendered += QUANTUM;
  }

  // The time per quantum of the rack as it stands, best of `runs` runs of `quanta` quanta.
  measure(quanta, runs) {
    let best = Infinity;
    for (let r = 0; r < runs; ++r) {
      const start = now();
      for (let q = 0; q < quanta; ++q) this.fill(this.scratch);
      best = Math.min(best, (now() - start) / quanta);
    }
    this.port.postMessage({ type: 'measured', msPerQuantum: best, clock: globalThis.performance ? 'performance.now' : 'Date.now' });
  }

  process(inputs, outputs) {
    if (!this.rack) return false;
    const out = outputs[0];
    this.fill(out);
    if (this.reportSound) {
      // Once, when the first sample that is not 0 leaves for the speakers.
      for (let c = 0; c < out.length && this.reportSound; ++c)
        for (let i = 0; i < out[c].length; ++i)
          if (out[c][i] !== 0) {
            this.reportSound = false;
            this.port.postMessage({ type: 'sounding' });
            break;
          }
    }
    if (this.reportEnd && this.rendered >= this.rack.total) {
      // A plan of a set length (a patch) has played: the page stops it.
      this.reportEnd = false;
      this.port.postMessage({ type: 'ended' });
    }
    return true;
  }
}

registerProcessor('tessel-rack', TesselRackProcessor);
