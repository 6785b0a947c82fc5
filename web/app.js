// The audition page: the modules listed from the build's catalog (their descriptions, notes and
// facts), a page per module with controls by datatype, and the example patches, each played by
// the modules' own WebAssembly builds.
import { loadPlugin } from './tessel-wasm.js';
import {
  defaultOf, choicesOf, formatValue as fmt, parseValue, isAudio, isBool, isEnum, isFloat, isInput, isInt, isOutput, isText,
} from './pins.js';
import { parseSignal } from './signals.js';
import { parseNotes } from './notes.js';
import {
  rangeOf, stepOf, fileTypeOf, openingOf, isTrigger, frequencyOf, bandLimitOf, unitOf, showUnit, POSITIONS, positionOf, rawAt,
  quietWhy, silentWhyOf,
} from './facts.js';
import { Player, renderOffline, renderSpeakers, measureQuantum } from './audio.js';
import { drawScope, drawSpectrum } from './scope.js';

const main = document.getElementById('main');
const compiledCache = new Map();
const pluginCache = new Map();
let catalog = null;
let current = null; // the page shown: {plan(rate), wasm(), player, destroy()}
let shownHash = '';

// Test and measurement hooks; the page itself does not use them.
const tessel = (globalThis.tessel = { listedMs: null, listedAt: null, current: () => current });

function compiled(name) {
  if (!compiledCache.has(name))
    compiledCache.set(name, WebAssembly.compileStreaming(fetch(`plugins/${name}.wasm`)));
  return compiledCache.get(name);
}
async function plugin(m) {
  if (!pluginCache.has(m.name)) pluginCache.set(m.name, compiled(m.name).then((c) => loadPlugin(c, m.entry)));
  return pluginCache.get(m.name);
}
// What the audio thread needs of a module: its compiled .wasm and its catalog entry.
const moduleOf = async (name) => ({ module: await compiled(name), entry: catalog.modules.find((m) => m.name === name)?.entry });

function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children.flat()) if (c !== null && c !== undefined) e.append(c);
  return e;
}

const kindOf = (d) => (d.side === 'gui' ? 'gui' : d.pins.some((p) => isAudio(p)) ? 'audio' : 'control');
const KIND_TEXT = { audio: 'audio rate', control: 'control rate', gui: 'GUI side' };

function notesBlocks(notes) {
  return notes.summary.map((b) => (b.kind === 'p' ? el('p', { text: b.text }) : el('ul', {}, b.items.map((t) => el('li', { text: t })))));
}

function pinTable(d) {
  return el('table', {},
    el('thead', {}, el('tr', {}, ['Id', 'Pin', 'Direction', 'Type', 'Default'].map((t) => el('th', { scope: 'col', text: t })))),
    el('tbody', {}, d.pins.map((p) => el('tr', {},
      el('td', { text: p.id }), el('td', { text: p.name + (p.private ? ' (private)' : '') }), el('td', { text: p.direction }),
      el('td', { text: p.datatype + (isAudio(p) ? ', audio' : '') + (choicesOf(p).length ? ` (${choicesOf(p).map((c) => c.label).join(', ')})` : '') }),
      el('td', { text: p.default ?? '' })))));
}

async function start() {
  const t0 = performance.now();
  const built = await (await fetch('catalog.json')).json();
  // The entries stay as the catalog has them, for the runtime; the page keeps what it shows beside.
  catalog = {
    examples: built.examples,
    modules: built.modules.map((entry) => ({
      entry, name: entry.name, d: entry.description, notes: parseNotes(entry.notes.text), kind: kindOf(entry.description),
    })),
  };
  const list = document.getElementById('module-list');
  list.replaceChildren(...catalog.modules.map((m) => el('li', {}, el('a', { href: `#/module/${m.name}`, 'data-name': m.name }, m.name, ' ', el('small', { text: KIND_TEXT[m.kind] })))));
  document.getElementById('patch-list').replaceChildren(...catalog.examples.map((x) => el('li', {}, el('a', { href: `#/patch/${x.name}`, 'data-name': x.name, text: x.title }))));
  tessel.listedMs = performance.now() - t0;
  tessel.listedAt = performance.now(); // since the navigation started
  document.body.dataset.listed = String(catalog.modules.length);
  addEventListener('hashchange', route);
  document.querySelector('.skip').addEventListener('click', (e) => {
    e.preventDefault();
    main.focus();
  });
  await route();
}

async function route(event) {
  // The skip link's target is no page: the page stays, the reader goes to its content.
  if (location.hash === '#main' && shownHash) {
    history.replaceState(null, '', shownHash);
    main.focus();
    return;
  }
  life.alive = false;
  life = { alive: true };
  if (current) current.destroy();
  current = null;
  shownHash = location.hash;
  const [, what, name] = location.hash.match(/^#\/(module|patch)\/([\w.-]+)$/) ?? [];
  for (const a of document.querySelectorAll('nav a')) a.removeAttribute('aria-current');
  for (const a of document.querySelectorAll('nav a')) if (a.getAttribute('href') === location.hash) a.setAttribute('aria-current', 'page');
  document.body.dataset.page = 'loading';
  try {
    if (what === 'module') await modulePage(catalog.modules.find((m) => m.name === name));
    else if (what === 'patch') await patchPage(catalog.examples.find((x) => x.name === name));
    else homePage();
  } catch (e) {
    main.replaceChildren(el('h2', { text: 'Something went wrong' }), el('p', { class: 'error', role: 'alert', text: e.message }));
    console.error(e);
  }
  document.body.dataset.page = location.hash || '#/';
  // After a link was followed, the reader starts at the new page's content.
  if (event) main.focus();
}

function homePage() {
  document.title = 'Tessel modules';
  main.replaceChildren(
    el('h2', { text: `The ${catalog.modules.length} modules` }),
    el('ul', { class: 'cards' }, catalog.modules.map((m) => el('li', { class: 'card' },
      el('h3', {}, el('a', { href: `#/module/${m.name}`, text: m.name })),
      el('p', { class: 'muted', text: `${m.d.name} · ${KIND_TEXT[m.kind]}` }),
      m.notes.summary[0] ? el('p', { text: m.notes.summary[0].text ?? '' }) : null,
      el('details', {}, el('summary', { text: `${m.d.pins.length} pins` }), pinTable(m.d))))),
  );
}

// The page shown now; a control of a page that is gone does nothing, however late its event.
let life = { alive: true };

const numberOf = (text) => (/^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/.test(text) ? Number(text) : NaN);
// A whole number as an int field takes it: "2.7" is 2, within 32 bits.
const wholeOf = (text) => {
  const v = numberOf(text);
  return Number.isFinite(v) ? Math.max(-2147483648, Math.min(2147483647, Math.trunc(v))) : null;
};

// One control for an input, fitting its datatype; onchange(value) with the pin's value.
function control(entry, pin, value, note, onchange) {
  const mine = life;
  const send = (v) => mine.alive && onchange(v);
  const id = `pin-${pin.id}`;
  value = isFloat(pin) ? fmt(value) : value;
  const label = el('label', { for: id, id: `${id}-label`, text: pin.name });
  const noteEl = note ? el('p', { class: 'note', id: `${id}-note`, text: note.text }) : null;
  const described = note ? `${id}-note` : undefined;
  const unit = isFloat(pin) ? unitOf(entry, pin) : null;
  const shown = unit ? el('output', { class: 'unit', id: `${id}-unit`, for: id, 'aria-live': 'off' }) : null;
  const showRaw = (v) => shown && (shown.textContent = showUnit(Number(v), unit));
  let input, extra = null, setSlider = () => {};
  if (isEnum(pin)) {
    input = el('select', { id, 'aria-describedby': described, onchange: () => send(Number(input.value)) },
      choicesOf(pin).map((c) => el('option', { value: c.value, text: c.label, selected: c.value === value })));
  } else if (isBool(pin)) {
    input = el('input', { id, type: 'checkbox', 'aria-describedby': described, checked: value === true, onchange: () => send(input.checked) });
  } else if (isInt(pin)) {
    input = el('input', { id, type: 'number', step: 1, value, 'aria-describedby': described });
    input.addEventListener('change', () => {
      const v = wholeOf(input.value) ?? 0;
      input.value = String(v); // the field shows what the module gets
      send(v);
    });
  } else if (isText(pin)) {
    input = el('input', { id, type: 'text', value, 'aria-describedby': described, onchange: () => send(input.value) });
  } else if (isTrigger(entry, pin)) {
    // A trigger is a press: up for a moment, then back to rest.
    const rest = Number(value) || 0;
    input = el('button', { id, type: 'button', class: 'trigger', 'aria-describedby': described, text: 'Trigger' });
    input.addEventListener('click', () => {
      send(1);
      setTimeout(() => send(rest), 50);
    });
  } else {
    const freq = frequencyOf(entry, pin);
    const range = rangeOf(entry, pin);
    const slider = freq
      ? el('input', { type: 'range', min: 0, max: POSITIONS, step: 1, value: positionOf(freq, Number(value)), 'aria-label': `${pin.name} slider, logarithmic`, 'aria-describedby': described, 'data-scale': 'log' })
      : el('input', { type: 'range', min: range.min, max: range.max, step: stepOf(range), value, 'aria-label': `${pin.name} slider`, 'aria-describedby': described });
    setSlider = (v) => (slider.value = String(freq ? positionOf(freq, Number(v)) : v));
    input = el('input', { id, type: 'number', step: 'any', value, 'aria-describedby': described });
    slider.addEventListener('input', () => {
      const v = freq ? rawAt(freq, Number(slider.value)) : Math.fround(Number(slider.value));
      input.value = fmt(v);
      showRaw(v);
      send(v);
    });
    input.addEventListener('change', () => {
      const v = numberOf(input.value);
      if (!Number.isFinite(v)) return;
      setSlider(v);
      showRaw(Math.fround(v));
      send(Math.fround(v));
    });
    extra = slider;
  }
  showRaw(value);
  const row = el('div', { class: 'control', 'data-pin': pin.id }, label, extra ?? el('span'), input, shown, noteEl);
  row.set = (v) => {
    if (isBool(pin)) input.checked = v === true;
    else input.value = fmt(v);
    setSlider(v);
    showRaw(v);
  };
  return row;
}

// An audio input's source: a constant (slider and number), a sine or noise, opening as `initial`
// (a number or a signal's text) has it.
function audioSource(entry, pin, note, onchange, initial) {
  const mine = life;
  const s = parseSignal(initial);
  const state = { kind: s.kind === 'noise' || s.kind === 'sine' ? s.kind : 'constant', value: s.kind === 'constant' ? s.value : defaultOf(pin), hz: s.frequency ?? 220, amp: s.amplitude ?? 0.5 };
  const text = () => (state.kind === 'constant' ? state.value : state.kind === 'sine' ? `sine:${state.hz}:${state.amp}` : `noise:${state.amp}`);
  const row = control(entry, pin, state.value, note, (v) => {
    state.value = v;
    if (state.kind === 'constant') onchange(text());
  });
  if (isTrigger(entry, pin)) {
    row.text = text;
    return row;
  }
  const id = `pin-${pin.id}-source`;
  const hz = el('input', { type: 'number', step: 'any', min: 0, value: state.hz, 'aria-label': `${pin.name} sine frequency in Hz` });
  const amp = el('input', { type: 'number', step: 'any', value: state.amp, 'aria-label': `${pin.name} amplitude` });
  const select = el('select', { id, 'aria-labelledby': `pin-${pin.id}-label ${id}-label` },
    ['constant', 'sine', 'noise'].map((k) => el('option', { value: k, text: k, selected: k === state.kind })));
  // Each field with its unit in sight; the constant's own controls rest while a signal feeds it.
  const hzBox = el('span', { class: 'field', hidden: state.kind !== 'sine' }, hz, ' Hz');
  const ampBox = el('span', { class: 'field', hidden: state.kind === 'constant' }, 'amplitude ', amp);
  const constant = [...row.querySelectorAll('input')];
  const show = () => {
    hzBox.hidden = state.kind !== 'sine';
    ampBox.hidden = state.kind === 'constant';
    for (const e of constant) e.disabled = state.kind !== 'constant';
  };
  const update = () => {
    if (!mine.alive) return;
    state.kind = select.value;
    state.hz = Number(hz.value) || 0;
    state.amp = Number(amp.value) || 0;
    show();
    onchange(text());
  };
  select.addEventListener('change', update);
  hz.addEventListener('change', update);
  amp.addEventListener('change', update);
  show();
  row.insertBefore(el('div', { class: 'source' }, el('span', { id: `${id}-label`, text: 'fed by' }), select, hzBox, ampBox), row.querySelector('.note'));
  row.text = text;
  return row;
}

const dbText = (db) => (db > -200 ? `${db.toFixed(1)} dBFS` : 'silent');

// The outputs' displays: per output its name, a peak meter, what is quiet about it, a scope and
// a spectrum.
function displays(names) {
  const views = names.map((n, i) => {
    const scope = el('canvas', { role: 'img', 'aria-label': `${n}: scope`, 'data-kind': 'scope' });
    const spectrum = el('canvas', { role: 'img', 'aria-label': `${n}: spectrum, dBFS over log frequency`, 'data-kind': 'spectrum' });
    const meter = el('meter', { min: -60, max: 0, low: -40, high: -3, optimum: -12, value: -60, 'aria-label': `${n}: peak level`, 'data-peak': '-Infinity' });
    const level = el('span', { class: 'level', text: '–' });
    const quiet = el('p', { class: 'quiet', 'data-output': i });
    const box = el('div', { class: 'scope' }, el('div', { class: 'scope-head' }, el('h4', { text: n }), meter, level), quiet, el('div', { class: 'canvases' }, scope, spectrum));
    return { box, scope, spectrum, meter, level, quiet };
  });
  return { element: el('div', { class: `outputs${names.length === 1 ? ' single' : ''}` }, views.map((v) => v.box)), views };
}

// The displays' scales before anything plays, once they are laid out.
function idle(view, bandLimits, rate = 48000) {
  requestAnimationFrame(() => view.views.forEach((v, c) => {
    if (!v.scope.isConnected) return;
    drawScope(v.scope, new Float32Array(2048), rate, { idle: true });
    drawSpectrum(v.spectrum, new Float32Array(1024).fill(-Infinity), rate, bandLimits[c], { idle: true });
  }));
}

// Play and Stop, the volume, the status and the limiter's note; `why(c, samples)` tells what is
// quiet about output c, or ''.
function transport(player, makePlan, wasm, view, { rate, ends = false, seconds, why }) {
  const status = el('p', { role: 'status', class: 'muted', id: 'play-status' });
  const button = el('button', { type: 'button', 'aria-pressed': 'false', id: 'play', text: 'Play' });
  const volume = el('input', { type: 'range', id: 'volume', min: -60, max: 0, step: 1, value: player.volumeDb });
  const volumeText = el('output', { for: 'volume', id: 'volume-text', text: `${player.volumeDb} dB` });
  const limiting = el('p', { class: 'limiting', id: 'limiting', role: 'status' });
  volume.addEventListener('input', () => {
    player.setVolume(Number(volume.value));
    volumeText.textContent = `${volume.value} dB`;
  });
  player.onstop = (reason) => {
    button.textContent = 'Play';
    button.setAttribute('aria-pressed', 'false');
    limiting.textContent = '';
    status.textContent = reason === 'ended' ? `The patch ended after ${seconds} s. Play it again to hear it.` : 'Stopped.';
  };
  player.onlevel = ({ peaks, limiting: on, outputs }) => {
    view.views.forEach((v, c) => {
      const db = peaks[c];
      v.meter.value = Math.max(-60, Math.min(0, db));
      v.meter.dataset.peak = String(db);
      v.level.textContent = dbText(db);
      if (!outputs) return;
      const text = why(c, outputs[c]);
      if (v.quiet.textContent !== text) v.quiet.textContent = text;
    });
    const text = on ? 'Limiting: the sound is over full scale at this volume, and the output stage holds it down. Turn the volume down.' : '';
    if (limiting.textContent !== text) limiting.textContent = text;
  };
  button.addEventListener('click', async () => {
    if (player.playing) return player.stop();
    button.textContent = 'Stop';
    button.setAttribute('aria-pressed', 'true');
    status.textContent = 'Starting…';
    try {
      await player.start(makePlan, await wasm(), rate, { ends });
      if (player.playing) status.textContent = 'Playing.';
    } catch (e) {
      status.textContent = e.message;
      console.error(e);
    }
  });
  return el('div', { class: 'transport' }, button,
    el('label', { class: 'volume', for: 'volume' }, 'Volume'), volume, volumeText, status, limiting);
}

const sentence = (t) => (/[.!?]$/.test(t) ? t : `${t}.`);

// What is quiet about a stretch of an output: silent or a constant, and why.
function measuredQuiet(samples, reason) {
  if (!samples || samples.length === 0) return '';
  let lo = Infinity, hi = -Infinity;
  for (let i = 0; i < samples.length; ++i) {
    lo = Math.min(lo, samples[i]);
    hi = Math.max(hi, samples[i]);
  }
  const peak = Math.max(Math.abs(lo), Math.abs(hi));
  if (peak < 1e-6) return `Silent: ${reason ? sentence(reason) : 'its inputs give 0 here.'}`;
  if (hi - lo <= 1e-6 * Math.max(1, peak))
    return `Constant at ${fmt(Math.fround(hi))}: a DC level is no sound, so the speakers get none of it.${reason ? ` ${reason}` : ' Feed an input a sine or noise to hear it.'}`;
  return '';
}

async function modulePage(m) {
  if (!m) throw new Error('There is no such module.');
  document.title = `${m.name} · Tessel modules`;
  const p = await plugin(m);
  const d = p.description;
  // The notes' first paragraph up front, the rest a click away, so the controls stay in sight.
  const [lead, ...more] = notesBlocks(m.notes);
  const title = [el('h2', { text: m.name }), el('p', { class: 'muted', text: `${d.name} · ${KIND_TEXT[m.kind]}` })];
  const notes = [lead, more.length ? el('details', {}, el('summary', { text: 'More from the notes' }), more) : null].filter(Boolean);
  const head = [...title, ...notes];
  const inputs = d.pins.filter((pin) => isInput(pin) && !pin.private);
  const note = (pin) => m.notes.pins.get(pin.id);
  if (m.kind === 'audio') {
    // The page opens with the inputs its facts give, so that the module sounds.
    const sets = {};
    const opening = (pin) => openingOf(m.entry, pin) ?? defaultOf(pin);
    for (const pin of inputs) if (!isAudio(pin)) sets[pin.id] = parseValue(pin, opening(pin));
    const player = new Player([]);
    const outs = d.pins.filter((pin) => isOutput(pin) && isAudio(pin));
    const predicted = () => quietWhy(m.entry, sets);
    const view = displays(outs.map((pin) => pin.name));
    const showPredicted = () => {
      if (player.playing) return;
      const why = predicted();
      view.views.forEach((v, c) => (v.quiet.textContent = why.get(outs[c].id) ?? ''));
    };
    const rows = inputs.map((pin) => {
      const change = (v) => {
        sets[pin.id] = v;
        player.change(m.name, String(pin.id), v);
        showPredicted();
      };
      const row = isAudio(pin) ? audioSource(m.entry, pin, note(pin), change, opening(pin)) : control(m.entry, pin, sets[pin.id], note(pin), change);
      if (isAudio(pin)) sets[pin.id] = row.text();
      return row;
    });
    player.views = view.views;
    player.bandLimits = outs.map((pin) => bandLimitOf(m.entry, pin.id));
    const plan = (rate) => ({ rate, block: 128, seed: 1, seconds: 3600, modules: { [m.name]: { plugin: m.name, set: { ...sets } } }, outputs: outs.map((pin) => `${m.name}:${pin.id}`) });
    const wasm = async () => ({ [m.name]: await moduleOf(m.name) });
    const why = (c, samples) => measuredQuiet(samples, predicted().get(outs[c].id) ?? silentWhyOf(m.entry));
    current = { plan, wasm, player, destroy: () => player.stop() };
    showPredicted();
    const deck = el('section', { class: 'deck', 'aria-label': 'Play and outputs' }, transport(player, plan, wasm, view, { why }), view.element);
    idle(view, player.bandLimits);
    main.replaceChildren(...title, el('div', { class: 'module-grid' }, deck,
      el('section', { class: 'about' }, ...notes, rows.length ? el('fieldset', {}, el('legend', { text: 'Inputs' }), rows) : el('p', { class: 'muted', text: 'It has no inputs.' }))));
  } else if (m.kind === 'control') {
    const instance = p.createAudio({ sampleRate: 48000, maxBlock: 128 });
    const shown = new Map();
    const outs = d.pins.filter((pin) => isOutput(pin));
    const values = el('dl', { class: 'values', 'aria-live': 'polite', id: 'outputs' });
    const show = () => {
      for (const s of instance.takeSent()) shown.get(s.pinId).textContent = fmt(s.value);
    };
    values.append(...outs.flatMap((pin) => {
      const dd = el('dd', { 'data-pin': pin.id, text: fmt(defaultOf(pin)) });
      shown.set(pin.id, dd);
      return [el('dt', { text: pin.name }), dd];
    }));
    instance.initialUpdate(0);
    for (const pin of inputs) instance.setValue(0, pin.id, defaultOf(pin));
    instance.process(128);
    show();
    const rows = inputs.map((pin) => control(m.entry, pin, defaultOf(pin), note(pin), (v) => {
      instance.setValue(0, pin.id, v);
      instance.process(128);
      show();
    }));
    current = { destroy: () => instance.destroy() };
    main.replaceChildren(...head, el('fieldset', {}, el('legend', { text: 'Inputs' }), rows), el('h3', { text: 'Outputs' }), values);
  } else {
    guiPage(m, p, d, head);
  }
}

function guiPage(m, p, d, head) {
  const gui = p.createGui();
  current = { destroy: () => gui.destroy() };
  const note = (pin) => m.notes.pins.get(pin.id);
  const fileName = d.pins.find((pin) => pin.isFilename);
  if (!fileName) {
    // A two-way relation: every pin can be set, and every pin shows what the module made of it.
    const live = el('p', { 'aria-live': 'polite', class: 'values', id: 'outputs' });
    const rows = d.pins.map((pin) => control(m.entry, pin, gui.value(pin.id), note(pin), (v) => {
      gui.setValue(pin.id, v);
      gui.takeSent();
      refresh(pin.id);
    }));
    const refresh = (except) => {
      d.pins.forEach((pin, i) => pin.id !== except && rows[i].set(gui.value(pin.id)));
      live.textContent = d.pins.map((pin) => `${pin.name}: ${fmt(gui.value(pin.id))}`).join('; ');
    };
    refresh();
    main.replaceChildren(...head, el('fieldset', {}, el('legend', { text: 'Pins' }), rows), el('h3', { text: 'Values' }), live);
    return;
  }
  // A loader: a file goes in through the runtime's file map, Activate reads it.
  const activate = d.pins.find((pin) => isBool(pin) && isOutput(pin) && pin.name === 'Activate');
  const results = d.pins.filter((pin) => isInput(pin) && !pin.isFilename);
  const cells = new Map();
  const table = el('table', { id: 'outputs' }, el('thead', {}, el('tr', {}, el('th', { scope: 'col', text: 'Pin' }), el('th', { scope: 'col', text: 'Value' }))),
    el('tbody', {}, results.map((pin) => {
      const td = el('td', { 'data-pin': pin.id });
      cells.set(pin.id, td);
      return el('tr', {}, el('th', { scope: 'row', text: `${pin.id} ${pin.name}` }), td);
    })));
  const summary = el('p', { 'aria-live': 'polite', id: 'summary' });
  const refresh = () => {
    for (const pin of results) cells.get(pin.id).textContent = fmt(gui.value(pin.id));
    summary.textContent = results.slice(0, 4).map((pin) => `${pin.name}: ${fmt(gui.value(pin.id))}`).join('; ');
  };
  const read = () => {
    gui.setValue(activate.id, false);
    gui.setValue(activate.id, true);
    gui.takeSent();
    refresh();
  };
  const picked = el('p', { class: 'muted', id: 'picked', text: 'No file read yet.' });
  const ext = fileTypeOf(m.entry);
  const mine = life;
  const load = async (file) => {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (!mine.alive) return;
    p.putFile(file.name, bytes);
    gui.setValue(fileName.id, file.name);
    read();
    picked.replaceChildren(`Read ${file.name} (${bytes.length} bytes).`, ...misfit(file.name));
  };
  // A file of another loader's type: the module reads it as ever, and the page says why it found
  // nothing in it, and which module reads it.
  const misfit = (name) => {
    const dot = name.lastIndexOf('.');
    const got = dot > 0 ? name.slice(dot).toLowerCase() : '';
    if (!ext || got === ext) return [];
    const reads = m.entry.facts.loader.reads;
    const other = catalog.modules.find((x) => x.name !== m.name && fileTypeOf(x.entry) === got);
    if (!other) return [` It is no ${ext} file, so ${m.name} takes nothing from it as a ${reads}.`];
    return [` It is a ${other.entry.facts.loader.reads} (${got}), not a ${reads} (${ext}), so ${m.name} takes nothing from it. `,
      el('a', { href: `#/module/${other.name}`, text: `${other.name} reads ${got} files.` })];
  };
  const picker = el('input', { type: 'file', id: 'file', accept: ext || undefined, onchange: () => picker.files[0] && load(picker.files[0]) });
  const drop = el('div', { class: 'drop', id: 'drop' }, el('label', { for: 'file', text: `Drop a ${ext ? `${ext} ` : ''}file here, or choose one: ` }), picker);
  drop.addEventListener('dragover', (e) => {
    e.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    if (e.dataTransfer.files[0]) load(e.dataTransfer.files[0]);
  });
  const again = el('button', { type: 'button', text: 'Read again (Activate)', onclick: read });
  refresh();
  main.replaceChildren(...head, el('fieldset', {}, el('legend', { text: 'File' }), drop, picked, el('p', {}, again)), el('h3', { text: 'Outputs' }), summary, table);
}

async function patchPage(x) {
  if (!x) throw new Error('There is no such patch.');
  const patch = await (await fetch(`examples/${x.name}.json`)).json();
  document.title = `${x.title} · Tessel modules`;
  const names = [...new Set(Object.values(patch.modules).map((m) => m.plugin))];
  await Promise.all(names.map(compiled));
  const player = new Player([]);
  const view = displays(patch.outputs);
  player.views = view.views;
  const rate = patch.rate ?? 48000, seconds = patch.seconds ?? 2;
  player.bandLimits = patch.outputs.map((o) => {
    const [name, pinRef] = [o.slice(0, o.indexOf(':')), o.slice(o.indexOf(':') + 1)];
    const entry = catalog.modules.find((x) => x.name === patch.modules[name]?.plugin)?.entry;
    const pin = entry?.description.pins.find((q) => q.name === pinRef || String(q.id) === pinRef);
    return entry && pin ? bandLimitOf(entry, pin.id, rate) : undefined;
  });
  const plan = (r) => ({ ...patch, rate, seconds });
  const wasm = async () => Object.fromEntries(await Promise.all(names.map(async (n) => [n, await moduleOf(n)])));
  current = { plan, wasm, player, destroy: () => player.stop() };
  // Played at the patch's own rate, so that it sounds as the command line renders it, and for its
  // length.
  const controls = transport(player, plan, wasm, view, { rate, ends: true, seconds, why: (c, samples) => measuredQuiet(samples, '') });
  idle(view, player.bandLimits, rate);
  main.replaceChildren(el('h2', { text: x.title }), el('p', { class: 'muted', text: `examples/${x.name}.json · ${seconds} s at ${rate} Hz, blocks of ${patch.block ?? 64}` }),
    el('div', { class: 'module-grid' }, el('section', { class: 'deck', 'aria-label': 'Play and outputs' }, controls, view.element),
      el('section', { class: 'about' },
        el('h3', { text: 'Modules' }), el('table', {}, el('tbody', {}, Object.entries(patch.modules).map(([n, m]) => el('tr', {},
          el('th', { scope: 'row' }, el('a', { href: `#/module/${m.plugin}`, text: n })), el('td', { text: m.plugin }),
          el('td', { text: Object.entries(m.set ?? {}).map(([k, v]) => `${k} = ${v}`).join(', ') }))))),
        el('h3', { text: 'Connections' }), el('ul', {}, (patch.connections ?? []).map(([a, b]) => el('li', { text: `${a} → ${b}` }))),
        (patch.changes ?? []).length ? el('p', { text: 'Changes: ' + patch.changes.map((c) => `${c.pin} = ${c.value} at ${c.at} s`).join('; ') }) : '')));
}

// For the tests: the shown page's rack rendered offline through the worklet, as float bytes.
tessel.renderOffline = async (seconds, rate = 48000) => {
  const plan = current.plan(rate);
  plan.seconds = seconds;
  const channels = await renderOffline(plan, await current.wasm(), seconds);
  return { plan, channels: channels.map((c) => base64(new Uint8Array(c.buffer))) };
};
function base64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
}
// What the speakers get of it through the output stage at the page's volume, as float bytes.
tessel.renderSpeakers = async (seconds, rate = 48000) => {
  const plan = current.plan(rate);
  const samples = await renderSpeakers(plan, await current.wasm(), seconds, current.player.volumeDb);
  return base64(new Uint8Array(samples.buffer));
};
tessel.measureQuantum = async (quanta, runs) => measureQuantum(current.plan(48000), await current.wasm(), quanta, runs);

start().catch((e) => {
  document.getElementById('status').textContent = e.message;
  console.error(e);
});
