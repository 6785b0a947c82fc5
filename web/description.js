// Reads a module description (the XML a plug-in carries) into plain data. No DOM, so the page,
// the audio worklet and node read it alike; the documents are small and regular.

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function unescape(text) {
  return text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[a-z]+);/g, (all, e) => {
    if (e[0] === '#')
      return String.fromCodePoint(e[1] === 'x' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10));
    return ENTITIES[e] ?? all;
  });
}

function attributes(text) {
  const out = {};
  for (const m of text.matchAll(/([A-Za-z_][\w.-]*)\s*=\s*("([^"]*)"|'([^']*)')/g))
    out[m[1]] = unescape(m[3] ?? m[4]);
  return out;
}

// "Sine=0,Triangle=1" -> [{label: 'Sine', value: 0}, ...]
export function choicesOf(metadata) {
  if (!metadata) return [];
  return metadata.split(',').map((item) => {
    const eq = item.lastIndexOf('=');
    return { label: item.slice(0, eq).trim(), value: parseInt(item.slice(eq + 1), 10) };
  });
}

// A pin's default as a value of its datatype (the pins hold zero when the description gives none).
export function defaultOf(pin) {
  const d = pin.default;
  switch (pin.datatype) {
    case 'bool':
      return d === 'true';
    case 'int':
    case 'enum':
      return d === undefined ? 0 : parseInt(d, 10) || 0;
    case 'float':
      return d === undefined ? 0 : Math.fround(parseFloat(d) || 0);
    default:
      return d ?? '';
  }
}

export function parseDescription(xml) {
  const text = xml.replace(/<!--[\s\S]*?-->/g, '');
  const plugin = text.match(/<Plugin\s([^>]*)>/);
  if (!plugin) throw new Error('the description has no Plugin element');
  const info = attributes(plugin[1]);
  const side = /<Audio[\s>]/.test(text) ? 'audio' : /<GUI[\s>]/.test(text) ? 'gui' : 'none';
  const section = text.match(side === 'audio' ? /<Audio[\s>][\s\S]*?<\/Audio>/ : /<GUI[\s>][\s\S]*?<\/GUI>/);
  const pins = [];
  for (const m of (section ? section[0] : '').matchAll(/<Pin\s([^>]*?)\/?>/g)) {
    const a = attributes(m[1]);
    pins.push({
      id: parseInt(a.id, 10),
      name: a.name ?? '',
      direction: a.direction === 'out' ? 'out' : 'in',
      datatype: a.datatype ?? 'float',
      audio: a.rate === 'audio',
      default: a.default,
      choices: choicesOf(a.metadata),
      isFilename: a.isFilename === 'true',
      private: a.private === 'true',
    });
  }
  return { id: info.id ?? '', name: info.name ?? '', category: info.category ?? '', side, pins };
}

// A pin by its name or its id ("3"); an error names what is wrong.
export function findPin(description, ref, role) {
  const byId = /^[0-9]+$/.test(String(ref)) ? description.pins.find((p) => p.id === Number(ref)) : undefined;
  const named = description.pins.filter((p) => p.name === ref);
  if (!byId && named.length > 1) throw new Error(`${description.id}: several pins are called "${ref}"; give its id`);
  const pin = byId ?? named[0];
  if (!pin) throw new Error(`${description.id} has no pin "${ref}"`);
  if (role === 'input' && pin.direction !== 'in') throw new Error(`${description.id}: "${pin.name}" is an output`);
  if (role === 'output' && pin.direction !== 'out') throw new Error(`${description.id}: "${pin.name}" is an input`);
  return pin;
}
