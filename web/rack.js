// Audio-side modules wired pin to pin and run block by block with the host's rules, as the
// command line's patches run them: the first block carries the initial update and every
// unconnected input's state, values travel along connections as events at their positions,
// connected audio inputs read their source's output, a sleeping module is not called until an
// event is there for it. One module alone is a rack of one.
//
// Built once (which allocates), then `renderBlock()` allocates nothing, so it can run in the
// audio thread.
import {
  EVENT_PIN_VALUE, EVENT_STREAM_ON, EVENT_STREAM_OFF, EVENT_INITIAL_UPDATE, QUEUE_EVENTS, SENT_ENTRIES,
  findPin, defaultOf, parseValue, isAudio, isInput, isOutput, isText, isAudioSide,
} from './pins.js';
import { parseSignal, streams, seedNoise, sampleAt } from './signals.js';

class Events {
  constructor() {
    this.time = new Int32Array(QUEUE_EVENTS);
    this.type = new Int8Array(QUEUE_EVENTS);
    this.pin = new Int32Array(QUEUE_EVENTS);
    this.value = new Array(QUEUE_EVENTS).fill(0);
    this.count = 0;
  }
  push(time, type, pin, value) {
    // A full queue drops, as a fixed-size host queue must; it holds what the driver takes.
    if (this.count === QUEUE_EVENTS) return;
    const n = this.count++;
    this.time[n] = time;
    this.type[n] = type;
    this.pin[n] = pin;
    this.value[n] = value;
  }
  // Stable insertion sort by time: events of one time keep the order they were queued in.
  sort() {
    for (let i = 1; i < this.count; ++i) {
      const t = this.time[i], ty = this.type[i], p = this.pin[i], v = this.value[i];
      let j = i - 1;
      for (; j >= 0 && this.time[j] > t; --j) {
        this.time[j + 1] = this.time[j];
        this.type[j + 1] = this.type[j];
        this.pin[j + 1] = this.pin[j];
        this.value[j + 1] = this.value[j];
      }
      this.time[j + 1] = t;
      this.type[j + 1] = ty;
      this.pin[j + 1] = p;
      this.value[j + 1] = v;
    }
  }
}

export class Rack {
  // plan: {rate, block, seed, seconds, modules: {name: {plugin, set}}, connections, changes,
  // outputs}, as a patch file has it. plugins: deliverable name -> Plugin of the runtime, which
  // carries the module's description from the catalog.
  constructor(plan, plugins) {
    this.rate = plan.rate ?? 48000;
    this.block = plan.block ?? 64;
    this.seed = plan.seed ?? 1;
    this.seconds = plan.seconds ?? 2;
    this.total = Math.max(1, Math.round(this.seconds * this.rate));
    this.modules = [];
    for (const [name, m] of Object.entries(plan.modules)) {
      const plugin = plugins[m.plugin];
      if (!plugin) throw new Error(`${name}: plug-in ${m.plugin} not found`);
      const d = plugin.description;
      if (!isAudioSide(d)) throw new Error(`${name}: ${d.id} is a GUI-side module, which does not process audio`);
      const instance = plugin.createAudio({ sampleRate: this.rate, maxBlock: this.block });
      const mod = {
        name, d, instance, pending: new Events(), asleep: false,
        inputs: new Map(), values: new Map(), connected: new Set(),
        views: new Map(),
        sources: [], // [{pin, from, fromPin}] audio inputs fed by a connection
        changes: new Map(), // control outputs: [{position, value}] of this block
      };
      for (const p of d.pins) {
        if (isInput(p) && isAudio(p)) mod.inputs.set(p.id, { kind: 'constant', value: defaultOf(p) });
        else if (isInput(p) && !isText(p)) mod.values.set(p.id, defaultOf(p));
      }
      this.modules.push(mod);
    }
    this.connections = [];
    for (const [fromText, toText] of plan.connections ?? []) {
      const [from, out] = this.ref(fromText, 'output');
      const [to, inp] = this.ref(toText, 'input');
      const target = this.modules[to];
      if (isAudio(out) !== isAudio(inp)) throw new Error(`${fromText} -> ${toText}: an audio pin connects to audio pins only`);
      if (target.connected.has(inp.id)) throw new Error(`${toText}: that input is connected already`);
      target.connected.add(inp.id);
      target.inputs.delete(inp.id);
      target.values.delete(inp.id);
      this.connections.push({ from, fromPin: out.id, to, toPin: inp.id, audio: isAudio(out) });
      if (isAudio(out)) target.sources.push({ pin: inp.id, from, fromPin: out.id });
    }
    for (const [name, m] of Object.entries(plan.modules))
      for (const [pinRef, v] of Object.entries(m.set ?? {})) this.set(name, pinRef, v);
    this.timed = [];
    for (const c of plan.changes ?? []) {
      const [index, p] = this.ref(c.pin, 'input');
      this.timed.push({ sample: Math.round(c.at * this.rate), index, pin: p.id, value: this.changeValue(index, p, c.value) });
    }
    this.timed.sort((a, b) => a.sample - b.sample); // stable
    this.nextTimed = 0;
    this.channels = (plan.outputs ?? []).map((o) => {
      const [index, p] = this.ref(o, 'output');
      return { index, pin: p.id, audio: isAudio(p), name: `${this.modules[index].name}:${p.name}`, data: new Float32Array(this.block) };
    });
    this.held = new Float64Array(this.channels.length); // control outputs, from one value to the next
    this.sequence = this.order();
    this.noise = new Uint32Array(this.modules.length * 64 * 2);
    for (let i = 0; i < this.modules.length * 64; ++i) seedNoise(this.noise, 2 * i, this.seed, i);
    this.blockIndex = 0;
    for (const m of this.modules) {
      m.pending.push(0, EVENT_INITIAL_UPDATE, -1, 0);
      for (const id of [...m.values.keys()].sort((a, b) => a - b)) m.pending.push(0, EVENT_PIN_VALUE, id, m.values.get(id));
      for (const id of [...m.inputs.keys()].sort((a, b) => a - b))
        m.pending.push(0, streams(m.inputs.get(id)) ? EVENT_STREAM_ON : EVENT_STREAM_OFF, id, null);
    }
    // Per block and module, the listeners of each output, looked up once.
    for (const [i, m] of this.modules.entries()) {
      m.valueTargets = new Map();
      m.streamTargets = new Map();
      for (const c of this.connections) {
        if (c.from !== i) continue;
        const map = c.audio ? m.streamTargets : m.valueTargets;
        if (!map.has(c.fromPin)) map.set(c.fromPin, []);
        map.get(c.fromPin).push(c);
      }
      m.inputList = [...m.inputs.entries()].sort((a, b) => a[0] - b[0]);
      m.outputPins = m.d.pins.filter((p) => isOutput(p)).map((p) => p.id);
      // As many changes as the driver logs in a block.
      for (const id of m.outputPins) m.changes.set(id, { count: 0, position: new Int32Array(SENT_ENTRIES), value: new Float64Array(SENT_ENTRIES) });
    }
  }

  ref(text, role) {
    const colon = text.indexOf(':');
    if (colon < 0) throw new Error(`"${text}" is not "module:pin"`);
    const index = this.modules.findIndex((m) => m.name === text.slice(0, colon));
    if (index < 0) throw new Error(`"${text}": there is no module ${text.slice(0, colon)}`);
    return [index, findPin(this.modules[index].d, text.slice(colon + 1), role)];
  }

  // An input's value from the start: a control value, or a constant or signal for an audio input.
  set(moduleName, pinRef, v) {
    const m = this.modules.find((m) => m.name === moduleName);
    const p = findPin(m.d, pinRef, 'input');
    if (m.connected.has(p.id)) throw new Error(`${m.name}: "${p.name}" is connected`);
    if (isAudio(p)) m.inputs.set(p.id, parseSignal(v));
    else m.values.set(p.id, parseValue(p, v));
  }

  changeValue(index, p, v) {
    const m = this.modules[index];
    if (m.connected.has(p.id)) throw new Error(`${m.name}: "${p.name}" is connected`);
    if (!isAudio(p)) return parseValue(p, v);
    if (streams(m.inputs.get(p.id))) throw new Error(`${m.name}: "${p.name}" carries a signal; only a constant changes`);
    const s = parseSignal(v);
    if (streams(s)) throw new Error(`${m.name}: "${v}" is no number`);
    return s.value;
  }

  // Upstream first, so that what a module sends in a block reaches its listeners in that block.
  order() {
    const n = this.modules.length;
    const indegree = new Array(n).fill(0);
    for (const c of this.connections) ++indegree[c.to];
    const ready = [];
    for (let i = 0; i < n; ++i) if (indegree[i] === 0) ready.push(i);
    const out = [];
    while (ready.length) {
      const m = ready.shift();
      out.push(m);
      for (const c of this.connections) if (c.from === m && --indegree[c.to] === 0) ready.push(c.to);
    }
    if (out.length !== n) throw new Error('the connections form a loop');
    return out;
  }

  // A live change from the page, at the start of the next block: a control value, or an audio
  // input's new constant or signal. Runs between blocks, in the thread that renders.
  change(moduleName, pinRef, v) {
    const m = this.modules.find((m) => m.name === moduleName);
    const p = findPin(m.d, pinRef, 'input');
    if (m.connected.has(p.id)) return;
    if (!isAudio(p)) {
      m.pending.push(0, EVENT_PIN_VALUE, p.id, parseValue(p, v));
      return;
    }
    const s = parseSignal(v);
    const was = m.inputs.get(p.id);
    const entry = m.inputList.find((e) => e[0] === p.id);
    entry[1] = s;
    m.inputs.set(p.id, s);
    if (streams(s) || streams(was)) m.pending.push(0, streams(s) ? EVENT_STREAM_ON : EVENT_STREAM_OFF, p.id, null);
    else m.pending.push(0, EVENT_STREAM_OFF, p.id, s.value);
  }

  view(m, pin, input) {
    let v = m.views.get(input ? pin : -1 - pin);
    if (!v || v.length === 0) {
      v = input ? m.instance.input(pin) : m.instance.output(pin);
      m.views.set(input ? pin : -1 - pin, v);
    }
    return v;
  }

  // Runs one block; the output channels' samples are in `channels[c].data`.
  renderBlock() {
    const first = this.blockIndex * this.block;
    const B = this.block;
    for (; this.nextTimed < this.timed.length && this.timed[this.nextTimed].sample < first + B; ++this.nextTimed) {
      const t = this.timed[this.nextTimed];
      const m = this.modules[t.index];
      const pos = Math.max(0, t.sample - first);
      if (m.inputs.has(t.pin)) m.pending.push(pos, EVENT_STREAM_OFF, t.pin, t.value);
      else m.pending.push(pos, EVENT_PIN_VALUE, t.pin, t.value);
    }
    for (let s = 0; s < this.sequence.length; ++s) {
      const index = this.sequence[s];
      const m = this.modules[index];
      const ev = m.pending;
      // Unconnected audio inputs: a signal's samples, or a constant that may change at a time.
      for (let k = 0; k < m.inputList.length; ++k) {
        const id = m.inputList[k][0];
        const signal = m.inputList[k][1];
        const buf = this.view(m, id, true);
        const at = 2 * (index * 64 + (id % 64));
        for (let i = 0; i < B; ++i) {
          if (signal.kind === 'constant')
            for (let e = 0; e < ev.count; ++e)
              if (ev.pin[e] === id && ev.type[e] === EVENT_STREAM_OFF && ev.time[e] === i && ev.value[e] !== null)
                signal.value = ev.value[e];
          buf[i] = sampleAt(signal, first + i, this.total, this.rate, this.noise, at);
        }
      }
      // Connected audio inputs read what their source wrote in this block.
      for (let k = 0; k < m.sources.length; ++k) {
        const src = m.sources[k];
        this.view(m, src.pin, true).set(this.view(this.modules[src.from], src.fromPin, false));
      }
      for (let k = 0; k < m.outputPins.length; ++k) m.changes.get(m.outputPins[k]).count = 0;
      if (!(m.asleep && ev.count === 0)) {
        ev.sort();
        const inst = m.instance;
        for (let e = 0; e < ev.count; ++e) {
          const type = ev.type[e];
          if (type === EVENT_INITIAL_UPDATE) inst.initialUpdate(ev.time[e]);
          else if (type === EVENT_PIN_VALUE) inst.setValue(ev.time[e], ev.pin[e], ev.value[e]);
          else inst.setStreaming(ev.time[e], ev.pin[e], type === EVENT_STREAM_ON);
          ev.value[e] = 0;
        }
        ev.count = 0;
        inst.process(B);
        m.asleep = inst.asleep();
        this.route(m);
      } else {
        ev.count = 0;
      }
    }
    const n = Math.min(B, this.total - first);
    for (let c = 0; c < this.channels.length; ++c) {
      const ch = this.channels[c];
      const m = this.modules[ch.index];
      if (ch.audio) {
        ch.data.set(this.view(m, ch.pin, false));
      } else {
        const changes = m.changes.get(ch.pin);
        let held = this.held[c];
        for (let i = 0, k = 0; i < B; ++i) {
          for (; k < changes.count && changes.position[k] <= i; ++k) held = changes.value[k];
          ch.data[i] = held;
        }
        this.held[c] = held;
      }
    }
    ++this.blockIndex;
    return n;
  }

  // What a module sent goes on along its connections as it sent it: every value and every
  // streaming declaration (an unchanged one too: the module downstream handles its pins again,
  // which may restart its sleep countdown), at its position, in the order sent. The listener
  // sorts its events by time, stably, before its next block.
  route(m) {
    const sent = m.instance.takeMessages();
    for (let k = 0; k < sent.length; ++k) {
      const { kind, pinId, position } = sent[k];
      if (kind === 'streaming') {
        const targets = m.streamTargets.get(pinId);
        const type = sent[k].streaming ? EVENT_STREAM_ON : EVENT_STREAM_OFF;
        if (targets)
          for (let t = 0; t < targets.length; ++t) this.modules[targets[t].to].pending.push(position, type, targets[t].toPin, null);
        continue;
      }
      const value = sent[k].value;
      const targets = m.valueTargets.get(pinId);
      if (targets)
        for (let t = 0; t < targets.length; ++t) this.modules[targets[t].to].pending.push(position, EVENT_PIN_VALUE, targets[t].toPin, value);
      const changes = m.changes.get(pinId);
      if (changes && changes.count < SENT_ENTRIES) {
        changes.position[changes.count] = position;
        changes.value[changes.count++] = Number(value);
      }
    }
  }

  destroy() {
    for (const m of this.modules) m.instance.destroy();
  }
}
