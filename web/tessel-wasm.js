// The runtime of a Tessel module built as a standalone .wasm (the `wasm` preset): it answers the
// module's WASI imports itself (console output, clock, random, exit, and files from an in-memory
// map) and plays the host through the C interface of host/wasm/tessel_wasm.h. No DOM: the same
// file runs in node, on a page's main thread and in an AudioWorkletGlobalScope. What it knows of a
// module's pins comes from the module's entry in the build's catalog, which it is given with the
// module; it reads no description itself.
import {
  EVENT_PIN_VALUE, EVENT_STREAM_ON, EVENT_STREAM_OFF, EVENT_INITIAL_UPDATE, QUEUE_EVENTS, PAYLOAD_BYTES,
  defaultOf, encodeValue, decodeValue, isAudio, isAudioSide, utf16Bytes,
} from './pins.js';

// WASI error numbers.
const ESUCCESS = 0;
const EBADF = 8;
const EINVAL = 28;
const ENOENT = 44;
const ENOSYS = 52;

// The directory descriptor the driver opens every file name under (host/wasm/wasi_files.cpp).
const FILES_DIRECTORY = 3;

// UTF-8 by hand: an AudioWorkletGlobalScope may lack TextEncoder and TextDecoder.
function utf8Decode(bytes) {
  let out = '';
  for (let i = 0; i < bytes.length; ) {
    const b = bytes[i];
    const extra = b < 0x80 ? 0 : b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : -1;
    if (extra < 0 || i + extra >= bytes.length + (extra === 0 ? 1 : 0)) {
      out += '\ufffd';
      i += 1;
      continue;
    }
    let c = extra === 0 ? b : b & (0x3f >> extra);
    for (let k = 1; k <= extra; k++) c = (c << 6) | (bytes[i + k] & 0x3f);
    if (c > 0x10ffff) throw new RangeError(`the character 0x${c.toString(16)} at byte ${i} is past U+10FFFF`);
    out += String.fromCodePoint(c);
    i += extra + 1;
  }
  return out;
}

function fromCode(name, code) {
  const reasons = { [-1]: 'failed', [-2]: 'is not supported' };
  return `${reasons[code] || 'failed'} (result ${code})`;
}

// The WASI calls a module makes, answered from this runtime. `state.memory` is set once the
// instance exists.
function makeImports(state, wasmModule) {
  const mem = () => new DataView(state.memory.buffer);
  const bytes = (p, n) => new Uint8Array(state.memory.buffer, p, n);
  const lines = { 1: [], 2: [] };
  const wasi = {
    fd_write(fd, iovs, iovsLen, written) {
      const m = mem();
      let total = 0;
      for (let i = 0; i < iovsLen; i++) {
        const p = m.getUint32(iovs + 8 * i, true);
        const n = m.getUint32(iovs + 8 * i + 4, true);
        total += n;
        if (fd !== 1 && fd !== 2) continue;
        for (const b of bytes(p, n)) {
          if (b === 10) {
            const line = utf8Decode(Uint8Array.from(lines[fd]));
            lines[fd] = [];
            (fd === 1 ? console.log : console.error)(line);
          } else lines[fd].push(b);
        }
      }
      if (fd !== 1 && fd !== 2) return EBADF;
      m.setUint32(written, total, true);
      return ESUCCESS;
    },
    path_open(dirfd, dirflags, path, pathLen, oflags, rightsBase, rightsInheriting, fdflags, opened) {
      if (dirfd !== FILES_DIRECTORY) return EBADF;
      if (oflags !== 0) return EINVAL; // no creating, no truncating
      const name = utf8Decode(bytes(path, pathLen).slice());
      const data = state.files.get(name);
      if (!data) return ENOENT;
      const fd = state.nextFd++;
      state.open.set(fd, { data, at: 0 });
      mem().setUint32(opened, fd, true);
      return ESUCCESS;
    },
    fd_read(fd, iovs, iovsLen, read) {
      const f = state.open.get(fd);
      if (!f) return EBADF;
      const m = mem();
      let total = 0;
      for (let i = 0; i < iovsLen; i++) {
        const p = m.getUint32(iovs + 8 * i, true);
        const n = Math.min(m.getUint32(iovs + 8 * i + 4, true), f.data.length - f.at);
        bytes(p, n).set(f.data.subarray(f.at, f.at + n));
        f.at += n;
        total += n;
      }
      m.setUint32(read, total, true);
      return ESUCCESS;
    },
    fd_seek(fd, offset, whence, newOffset) {
      const f = state.open.get(fd);
      if (!f) return EBADF;
      const base = whence === 0 ? 0 : whence === 1 ? f.at : f.data.length;
      const at = base + Number(offset);
      if (at < 0) return EINVAL;
      f.at = at;
      mem().setBigUint64(newOffset, BigInt(at), true);
      return ESUCCESS;
    },
    fd_close(fd) {
      if (!state.open.delete(fd)) return EBADF;
      return ESUCCESS;
    },
    clock_time_get(id, precision, time) {
      const ms = id === 0 ? Date.now() : globalThis.performance ? performance.now() : Date.now();
      mem().setBigUint64(time, BigInt(Math.round(ms * 1e6)), true);
      return ESUCCESS;
    },
    random_get(buf, len) {
      const out = bytes(buf, len);
      if (globalThis.crypto && crypto.getRandomValues) {
        for (let i = 0; i < len; i += 65536) crypto.getRandomValues(out.subarray(i, Math.min(len, i + 65536)));
      } else for (let i = 0; i < len; i++) out[i] = (Math.random() * 256) | 0;
      return ESUCCESS;
    },
    proc_exit(code) {
      throw new Error(`the module stopped (exit code ${code})`);
    },
    environ_sizes_get(count, size) {
      mem().setUint32(count, 0, true);
      mem().setUint32(size, 0, true);
      return ESUCCESS;
    },
    environ_get() {
      return ESUCCESS;
    },
    args_sizes_get(count, size) {
      mem().setUint32(count, 0, true);
      mem().setUint32(size, 0, true);
      return ESUCCESS;
    },
    args_get() {
      return ESUCCESS;
    },
  };
  const env = {
    // Views are made afresh on every call, so growth needs no notice.
    emscripten_notify_memory_growth() {},
  };
  const imports = { wasi_snapshot_preview1: {}, env: {} };
  for (const imp of WebAssembly.Module.imports(wasmModule)) {
    if (imp.kind !== 'function') continue;
    const table = imp.module === 'wasi_snapshot_preview1' ? wasi : imp.module === 'env' ? env : null;
    if (!table) throw new Error(`the module imports ${imp.module}.${imp.name}, which this runtime does not answer`);
    const f = table[imp.name];
    if (f) imports[imp.module][imp.name] = f;
    else if (imp.module === 'wasi_snapshot_preview1') imports[imp.module][imp.name] = () => ENOSYS;
    else throw new Error(`the module imports ${imp.module}.${imp.name}, which this runtime does not answer`);
  }
  return imports;
}

const REQUIRED = ['tessel_description', 'tessel_description_size', 'tessel_alloc', 'tessel_free',
  'tessel_audio_create', 'tessel_gui_create'];

// The pins of a side by id, from a catalog entry's description; null for the side it lacks.
function sidePins(description, audio) {
  if (isAudioSide(description) !== audio) return null;
  return new Map(description.pins.map((p) => [p.id, p]));
}

class Plugin {
  constructor(instance, state, entry) {
    this._x = instance.exports;
    this._state = state;
    for (const name of REQUIRED)
      if (typeof this._x[name] !== 'function') throw new Error(`not a Tessel module: it exports no ${name}`);
    if (!entry || typeof entry !== 'object' || !entry.description || typeof entry.xml !== 'string')
      throw new Error("the module's catalog entry is missing: pass its entry of the build's catalog.json");
    if (typeof this._x._initialize === 'function') this._x._initialize();
    const size = this._x.tessel_description_size();
    if (size === 0) throw new Error('the module carries no description');
    this._bytes = new Uint8Array(state.memory.buffer, this._x.tessel_description(), size).slice();
    try {
      this._xml = utf8Decode(this._bytes);
    } catch (e) {
      throw new Error(`the module's description is no UTF-8 text: ${e.message}`);
    }
    // The catalog was written from the native build's file of the module: the same bytes, or the
    // entry is another module's or another build's.
    if (this._xml !== entry.xml)
      throw new Error(`the catalog entry of ${entry.name} does not describe this module (another build's catalog?)`);
    this._entry = entry;
    const d = entry.description;
    this._desc = { id: d.id, audio: sidePins(d, true), gui: sidePins(d, false) };
  }

  // The module's entry of the catalog: its description as the host's reader read it, its notes
  // and its facts.
  get entry() {
    return this._entry;
  }

  get description() {
    return this._entry.description;
  }

  descriptionXml() {
    return this._xml;
  }

  // The embedded description's bytes, as a copy.
  descriptionBytes() {
    return this._bytes.slice();
  }

  // How many allocations the module's C++ side has made so far: blocks must add none.
  allocations() {
    return typeof this._x.tessel_allocations === 'function' ? this._x.tessel_allocations() : 0;
  }

  putFile(name, bytes) {
    if (typeof name !== 'string' || name === '') throw new Error('a file needs a name');
    if (!(bytes instanceof Uint8Array)) throw new Error('file contents are a Uint8Array');
    this._state.files.set(name, bytes.slice());
  }

  // The identifier as UTF-16 in module memory, and a word for the factory's result.
  _withId(call) {
    const id = utf16Bytes(this._desc.id + '\0');
    const p = this._x.tessel_alloc(id.length + 4);
    try {
      new Uint8Array(this._state.memory.buffer, p, id.length).set(id);
      const result = p + id.length;
      const made = call(p, result);
      return [made, new DataView(this._state.memory.buffer).getInt32(result, true)];
    } finally {
      this._x.tessel_free(p);
    }
  }

  createAudio({ sampleRate, maxBlock } = {}) {
    if (!this._desc.audio) throw new Error(`${this._desc.id} has no audio side`);
    if (typeof sampleRate !== 'number' || !(sampleRate > 0)) throw new Error('sampleRate must be a positive number');
    if (!Number.isInteger(maxBlock) || maxBlock < 1 || maxBlock > 1 << 20)
      throw new Error('maxBlock must be a whole number from 1 to 1048576');
    const [handle, result] = this._withId((id, res) => this._x.tessel_audio_create(id, sampleRate, maxBlock, res));
    if (!handle) throw new Error(`the factory refused the audio side of ${this._desc.id}: ${fromCode('', result)}`);
    return new AudioInstance(this, handle, sampleRate, maxBlock);
  }

  createGui() {
    if (!this._desc.gui) throw new Error(`${this._desc.id} has no GUI side`);
    const [handle, result] = this._withId((id, res) => this._x.tessel_gui_create(id, res));
    if (!handle) throw new Error(`the factory refused the GUI side of ${this._desc.id}: ${fromCode('', result)}`);
    return new GuiInstance(this, handle);
  }
}

// The kinds of entry in the driver's log (TESSEL_SENT_* in host/wasm/tessel_wasm.h).
const SENT_VALUE = 0;
const SENT_STREAMING_ON = 2;
// What a take returns when nothing was sent: shared, so a block that sends nothing allocates
// nothing.
const NOTHING = Object.freeze([]);

// Reads the driver's log (TesselSent records of five 32-bit words: pin, position, size, data,
// kind) into `out`, in the order sent: values, and (audio side) streaming declarations.
function readLog(plugin, entries, count, pins, audioSide, out) {
  const m = new DataView(plugin._state.memory.buffer);
  for (let i = 0; i < count; i++) {
    const at = entries + 20 * i;
    const pinId = m.getInt32(at, true);
    const position = m.getInt32(at + 4, true);
    const kind = m.getInt32(at + 16, true);
    if (kind !== SENT_VALUE) {
      out.push({ kind: 'streaming', pinId, position, streaming: kind === SENT_STREAMING_ON });
      continue;
    }
    const size = m.getInt32(at + 8, true);
    const data = new Uint8Array(plugin._state.memory.buffer, m.getUint32(at + 12, true), size).slice();
    const value = decodeValue(pins.get(pinId), data.slice());
    // bytes: what the module sent, exactly (the value is its decoded form).
    out.push(audioSide ? { kind: 'value', pinId, position, value, bytes: data } : { pinId, value, bytes: data });
  }
}

class AudioInstance {
  constructor(plugin, handle, sampleRate, maxBlock) {
    this._p = plugin;
    this._x = plugin._x;
    this._h = handle;
    this._pins = plugin._desc.audio;
    this.sampleRate = sampleRate;
    this.maxBlock = maxBlock;
    this.audioPins = [...this._pins.values()]
      .filter((p) => isAudio(p))
      .sort((a, b) => a.id - b.id)
      .map((p) => ({ id: p.id, name: p.name, direction: p.direction }));
    this._buffers = new Map();
    for (const pin of this.audioPins) {
      const at = this._x.tessel_audio_attach(handle, pin.id);
      if (!at) throw new Error(`no buffer for audio pin ${pin.id}`);
      this._buffers.set(pin.id, at);
    }
    this._queue = [];
    this._messages = []; // what the module sent and no take* has taken yet, in the order sent
    this._scratch = 0;
    this._scratchSize = 0;
  }

  _live() {
    if (!this._h) throw new Error('the instance was destroyed');
  }

  _buffer(pinId, direction) {
    this._live();
    const pin = this._pins.get(pinId);
    if (!pin || !isAudio(pin) || pin.direction !== direction)
      throw new Error(`pin ${pinId} is not an audio ${direction === 'in' ? 'input' : 'output'} of ${this._p._desc.id}`);
    return new Float32Array(this._p._state.memory.buffer, this._buffers.get(pinId), this.maxBlock);
  }

  input(pinId) {
    return this._buffer(pinId, 'in');
  }

  output(pinId) {
    return this._buffer(pinId, 'out');
  }

  _time(time) {
    if (!Number.isInteger(time) || time < 0 || time >= this.maxBlock)
      throw new Error(`event time ${time} is not a sample position of a block (0 to ${this.maxBlock - 1})`);
  }

  initialUpdate(time) {
    this._live();
    this._time(time);
    this._queue.push({ time, type: EVENT_INITIAL_UPDATE, pinId: -1, bytes: null });
  }

  setValue(time, pinId, value) {
    this._live();
    this._time(time);
    const pin = this._pins.get(pinId);
    if (!pin) throw new Error(`pin ${pinId} is not in the description of ${this._p._desc.id}`);
    if (isAudio(pin)) throw new Error(`pin ${pinId} (${pin.name}) is an audio pin: write its buffer`);
    if (pin.direction !== 'in') throw new Error(`pin ${pinId} (${pin.name}) is an output`);
    this._queue.push({ time, type: EVENT_PIN_VALUE, pinId, bytes: encodeValue(pin, value) });
  }

  setStreaming(time, pinId, on) {
    this._live();
    this._time(time);
    const pin = this._pins.get(pinId);
    if (!pin || !isAudio(pin) || pin.direction !== 'in')
      throw new Error(`pin ${pinId} is not an audio input of ${this._p._desc.id}`);
    this._queue.push({ time, type: on ? EVENT_STREAM_ON : EVENT_STREAM_OFF, pinId, bytes: null });
  }

  // A block the runtime refuses reaches nothing and drops its queued events.
  process(count) {
    this._live();
    try {
      this._check(count);
    } catch (e) {
      this._queue.length = 0;
      throw e;
    }
    // Indexed loops: no iterator is made for each quantum of an AudioWorklet.
    const queue = this._queue;
    let need = 0;
    for (let i = 0; i < queue.length; i++) need = Math.max(need, queue[i].bytes ? queue[i].bytes.length : 0);
    if (need > this._scratchSize) {
      if (this._scratch) this._x.tessel_free(this._scratch);
      this._scratchSize = Math.max(need, 256);
      this._scratch = this._x.tessel_alloc(this._scratchSize);
    }
    for (let i = 0; i < queue.length; i++) {
      const e = queue[i];
      const n = e.bytes ? e.bytes.length : 0;
      if (n) new Uint8Array(this._p._state.memory.buffer, this._scratch, n).set(e.bytes);
      this._x.tessel_audio_queue(this._h, e.time, e.type, e.pinId, this._scratch, n);
    }
    queue.length = 0;
    const ran = this._x.tessel_audio_process(this._h, count) !== 0;
    const n = this._x.tessel_audio_sent_count(this._h);
    if (n) readLog(this._p, this._x.tessel_audio_sent(this._h), n, this._pins, true, this._messages);
    return ran;
  }

  _check(count) {
    if (!Number.isInteger(count) || count < 1 || count > this.maxBlock)
      throw new Error(`a block of ${count} samples: blocks hold 1 to ${this.maxBlock} (maxBlock)`);
    // The driver's fixed queue: its events, and its bytes of payloads beyond four.
    let payload = 0;
    for (let i = 0; i < this._queue.length; i++) {
      const e = this._queue[i];
      if (e.time >= count) throw new Error(`an event at sample ${e.time} lies beyond a block of ${count}`);
      if (e.bytes && e.bytes.length > 4) payload += e.bytes.length;
    }
    if (this._queue.length > QUEUE_EVENTS || payload > PAYLOAD_BYTES)
      throw new Error(`too many events for one block: ${this._queue.length} events, ${payload} bytes ` +
        `of payload (at most ${QUEUE_EVENTS}, ${PAYLOAD_BYTES})`);
  }

  asleep() {
    this._live();
    return this._x.tessel_audio_asleep(this._h) !== 0;
  }

  outputStreaming(pinId) {
    this._live();
    const pin = this._pins.get(pinId);
    if (!pin || !isAudio(pin) || pin.direction !== 'out')
      throw new Error(`pin ${pinId} is not an audio output of ${this._p._desc.id}`);
    return this._x.tessel_audio_output_streaming(this._h, pinId) !== 0;
  }

  // What the module sent since the last take, in the order sent. Each entry is taken once:
  // takeSent() takes the values ([{pinId, position, value, bytes}]), takeStreaming() the
  // streaming declarations, repeated ones included ([{pinId, position, streaming}]), and
  // takeMessages() both ([{kind: 'value' | 'streaming', ...}]). What is not taken is kept.
  takeSent() {
    if (this._messages.length === 0) return NOTHING;
    return this._take(true).map(({ pinId, position, value, bytes }) => ({ pinId, position, value, bytes }));
  }

  takeStreaming() {
    if (this._messages.length === 0) return NOTHING;
    return this._take(false).map(({ pinId, position, streaming }) => ({ pinId, position, streaming }));
  }

  takeMessages() {
    if (this._messages.length === 0) return NOTHING;
    const out = this._messages;
    this._messages = [];
    return out;
  }

  _take(values) {
    const out = [], kept = [];
    for (const m of this._messages) ((m.kind === 'value') === values ? out : kept).push(m);
    this._messages = kept;
    return out;
  }

  destroy() {
    if (!this._h) return;
    this._x.tessel_audio_destroy(this._h);
    if (this._scratch) this._x.tessel_free(this._scratch);
    this._h = 0;
  }
}

class GuiInstance {
  constructor(plugin, handle) {
    this._p = plugin;
    this._x = plugin._x;
    this._h = handle;
    this._pins = plugin._desc.gui;
    this._values = new Map();
    for (const pin of this._pins.values()) this._values.set(pin.id, defaultOf(pin));
    this._sent = [];
  }

  setValue(pinId, value) {
    if (!this._h) throw new Error('the instance was destroyed');
    const pin = this._pins.get(pinId);
    if (!pin) throw new Error(`pin ${pinId} is not in the GUI description of ${this._p._desc.id}`);
    const bytes = encodeValue(pin, value);
    const p = this._x.tessel_alloc(bytes.length);
    let r;
    try {
      new Uint8Array(this._p._state.memory.buffer, p, bytes.length).set(bytes);
      r = this._x.tessel_gui_set(this._h, pinId, p, bytes.length);
    } finally {
      this._x.tessel_free(p);
    }
    this._values.set(pinId, decodeValue(pin, bytes));
    const n = this._x.tessel_gui_sent_count(this._h);
    const sent = [];
    readLog(this._p, this._x.tessel_gui_sent(this._h), n, this._pins, false, sent);
    for (const s of sent) this._values.set(s.pinId, s.value);
    this._sent.push(...sent);
    return r;
  }

  value(pinId) {
    if (!this._pins.has(pinId)) throw new Error(`pin ${pinId} is not in the GUI description of ${this._p._desc.id}`);
    return this._values.get(pinId);
  }

  takeSent() {
    const out = this._sent;
    this._sent = [];
    return out;
  }

  destroy() {
    if (!this._h) return;
    this._x.tessel_gui_destroy(this._h);
    this._h = 0;
  }
}

function start(wasmModule, instance, state, entry) {
  state.memory = instance.exports.memory;
  if (!(state.memory instanceof WebAssembly.Memory)) throw new Error('not a Tessel module: it exports no memory');
  return new Plugin(instance, state, entry);
}

function newState() {
  return { memory: null, files: new Map(), open: new Map(), nextFd: FILES_DIRECTORY + 1 };
}

// source: WebAssembly.Module | ArrayBuffer | Uint8Array; entry: the module's entry of the build's
// catalog.json. Compiles and instantiates.
export async function loadPlugin(source, entry) {
  const wasmModule = source instanceof WebAssembly.Module ? source : await WebAssembly.compile(source);
  const state = newState();
  const instance = await WebAssembly.instantiate(wasmModule, makeImports(state, wasmModule));
  return start(wasmModule, instance, state, entry);
}

// The synchronous form, for an AudioWorklet, from an already compiled module.
export function instantiatePlugin(wasmModule, entry) {
  if (!(wasmModule instanceof WebAssembly.Module)) throw new Error('instantiatePlugin takes a WebAssembly.Module');
  const state = newState();
  const instance = new WebAssembly.Instance(wasmModule, makeImports(state, wasmModule));
  return start(wasmModule, instance, state, entry);
}
