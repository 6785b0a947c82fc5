// Pins and their values as the catalog gives them (the build's catalog.json, written from the
// host's own reader of descriptions): the one place in the JS that tells datatypes apart.
// Values are read as the host reads them (host/pin_value.cpp), so the page, a patch and the
// command line take the same texts to the same bits. No DOM and no imports: node, a page and an
// AudioWorklet load it alike.

// The host's event kinds (the MpEventRecord types of sdk/mp_interfaces.h).
export const EVENT_PIN_VALUE = 100;
export const EVENT_STREAM_ON = 101;
export const EVENT_STREAM_OFF = 102;
export const EVENT_MIDI = 103;
export const EVENT_INITIAL_UPDATE = 104;

// The fixed sizes each instance of the WebAssembly driver is made with (TESSEL_QUEUE_EVENTS,
// TESSEL_SENT_ENTRIES and TESSEL_PAYLOAD_BYTES of host/wasm/tessel_wasm.h): the events queued for
// one block, what the module sent in one block logged, and the bytes kept of values longer than
// four. A page's rack queues no more than the driver takes.
export const QUEUE_EVENTS = 512;
export const SENT_ENTRIES = 1024;
export const PAYLOAD_BYTES = 64 * 1024;

const FLT_MAX = 3.4028234663852886e38;

export const isFloat = (pin) => pin.datatype === 'float';
export const isBool = (pin) => pin.datatype === 'bool';
export const isEnum = (pin) => pin.datatype === 'enum';
export const isInt = (pin) => pin.datatype === 'int';
export const isText = (pin) => pin.datatype === 'string';
// An int or an enum: a 32-bit whole number (an enum's is its choice's value).
export const isWhole = (pin) => isInt(pin) || isEnum(pin);
export const isAudio = (pin) => pin.rate === 'audio';
export const isInput = (pin) => pin.direction === 'in';
export const isOutput = (pin) => pin.direction === 'out';
export const isAudioSide = (description) => description.side === 'audio';

// An enum pin's choices, [{label, value}]; none for other pins.
export const choicesOf = (pin) => pin.choices ?? [];

function zeroOf(pin) {
  if (isBool(pin)) return false;
  if (isText(pin)) return '';
  return 0;
}

// What the pin holds before anything is set: its default as the host parsed it, or the zero of
// its datatype. The catalog writes a float JSON cannot hold as its text ("nan", "inf", "-inf").
export function defaultOf(pin) {
  const v = pin.initial;
  if (v === undefined) return zeroOf(pin);
  if (isFloat(pin) && typeof v === 'string') return specialFloat(v);
  return v;
}

function specialFloat(text) {
  if (text === 'nan') return NaN;
  if (text === 'inf' || text === '+inf') return Infinity;
  if (text === '-inf') return -Infinity;
  return undefined;
}

// A float as descriptions and users write it: sign, digits with an optional point, optional
// exponent; "nan", "inf", "+inf", "-inf". A written number beyond the float range is refused
// (1e39 is not infinity).
function floatOf(text) {
  const special = specialFloat(text);
  if (special !== undefined) return special;
  if (!/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(text)) return undefined;
  const d = Number(text);
  return Math.abs(d) <= FLT_MAX ? Math.fround(d) : undefined;
}

// A whole number: optional sign and decimal digits, nothing else, within 32 bits.
function wholeOf(text) {
  if (!/^[-+]?\d+$/.test(text)) return undefined;
  const n = Number(text);
  return n >= -2147483648 && n <= 2147483647 ? n | 0 : undefined;
}

// A value written as a patch or the page writes it (a number, true or false, or a text) as a
// value of the pin's datatype, the host's way: a number for float and int pins, a number or a
// choice's label for enum pins, true/false/1/0 for bool pins, any text for string pins.
// Undefined when it does not fit.
export function valueOf(pin, v) {
  if (typeof v === 'number') {
    // The number itself, as the host takes the text a JSON number is written as.
    if (isFloat(pin)) return Math.abs(v) <= FLT_MAX ? Math.fround(v) : undefined;
    if (isWhole(pin)) return Number.isInteger(v) ? wholeOf(String(v)) : undefined;
    if (isBool(pin)) return v === 1 ? true : v === 0 ? false : undefined;
    return isText(pin) ? String(v) : undefined;
  }
  if (typeof v === 'boolean') v = String(v);
  if (typeof v !== 'string') return undefined;
  if (isFloat(pin)) return floatOf(v);
  if (isWhole(pin)) {
    const n = wholeOf(v);
    if (n !== undefined) return n;
    const c = choicesOf(pin).find((c) => c.label === v);
    return c ? c.value : undefined;
  }
  if (isBool(pin)) return v === 'true' || v === '1' ? true : v === 'false' || v === '0' ? false : undefined;
  return isText(pin) ? v : undefined;
}

// valueOf, or an error that names the value and the pin.
export function parseValue(pin, v) {
  const value = valueOf(pin, v);
  if (value === undefined) throw new Error(`"${v}" is no ${pin.datatype} for "${pin.name}"`);
  return value;
}

// A value as the page shows it: whole numbers as they are, others to seven digits.
export function formatValue(v) {
  if (typeof v !== 'number') return String(v);
  return Number.isInteger(v) ? String(v) : String(Number(v.toPrecision(7)));
}

export function utf16Bytes(text) {
  const out = new Uint8Array(text.length * 2);
  for (let i = 0; i < text.length; i++) {
    const u = text.charCodeAt(i);
    out[2 * i] = u & 0xff;
    out[2 * i + 1] = u >> 8;
  }
  return out;
}

function utf16Text(bytes) {
  let out = '';
  for (let i = 0; i + 1 < bytes.length; i += 2) out += String.fromCharCode(bytes[i] | (bytes[i + 1] << 8));
  return out;
}

// A value as the bytes it travels in: float and int 4, bool 1, string 2 per UTF-16 unit.
export function encodeValue(pin, value) {
  if (isFloat(pin)) {
    if (typeof value !== 'number') throw new Error(`pin ${pin.id} (${pin.name}) takes a number`);
    return new Uint8Array(new Float32Array([value]).buffer);
  }
  if (isWhole(pin)) {
    if (typeof value !== 'number' || !Number.isInteger(value) || value < -2147483648 || value > 2147483647)
      throw new Error(`pin ${pin.id} (${pin.name}) takes a whole number`);
    return new Uint8Array(new Int32Array([value]).buffer);
  }
  if (isBool(pin)) {
    if (typeof value !== 'boolean') throw new Error(`pin ${pin.id} (${pin.name}) takes true or false`);
    return new Uint8Array([value ? 1 : 0]);
  }
  if (isText(pin)) {
    if (typeof value !== 'string') throw new Error(`pin ${pin.id} (${pin.name}) takes a text`);
    return utf16Bytes(value);
  }
  if (value instanceof Uint8Array) return value.slice();
  throw new Error(`pin ${pin.id} (${pin.name}) of datatype ${pin.datatype} takes a Uint8Array`);
}

// The value in bytes a module sent; the bytes themselves for a pin the description lacks.
export function decodeValue(pin, bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (!pin) return bytes.slice();
  if (isFloat(pin)) return bytes.length >= 4 ? view.getFloat32(0, true) : 0;
  if (isWhole(pin)) return bytes.length >= 4 ? view.getInt32(0, true) : 0;
  if (isBool(pin)) return bytes.length > 0 && bytes[0] !== 0;
  if (isText(pin)) return utf16Text(bytes);
  return bytes.slice();
}

// A pin by its name or its id ("3"); an error names what is wrong.
export function findPin(description, ref, role) {
  const byId = /^[0-9]+$/.test(String(ref)) ? description.pins.find((p) => p.id === Number(ref)) : undefined;
  const named = description.pins.filter((p) => p.name === ref);
  if (!byId && named.length > 1) throw new Error(`${description.id}: several pins are called "${ref}"; give its id`);
  const pin = byId ?? named[0];
  if (!pin) throw new Error(`${description.id} has no pin "${ref}"`);
  if (role === 'input' && !isInput(pin)) throw new Error(`${description.id}: "${pin.name}" is an output`);
  if (role === 'output' && !isOutput(pin)) throw new Error(`${description.id}: "${pin.name}" is an input`);
  return pin;
}
