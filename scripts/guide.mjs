#!/usr/bin/env node
// The user guide's section of every module, from the build's catalog: its summary from its notes,
// then its pins, as `tessel info --markdown` writes them for one DLL (scripts/check-dist holds the
// two to the same bytes). With manifests, first checks that each lists exactly the catalog's
// deliverables, so that the guide describes what the release packs.
//   scripts/guide.mjs CATALOG [MANIFEST...]   (the sections on standard output; exit 1 on a mismatch)
import fs from 'node:fs';
import { choicesOf, defaultOf, isAudio, isAudioSide, isEnum, isInput } from '../web/pins.js';

const [catalogFile, ...manifests] = process.argv.slice(2);
if (!catalogFile) {
  console.error('usage: scripts/guide.mjs CATALOG [MANIFEST...]');
  process.exit(2);
}
const catalog = JSON.parse(fs.readFileSync(catalogFile, 'utf8')).deliverables;
const listed = catalog.map((e) => `${e.name}\t${e.description.id}`).join('\n');
for (const m of manifests) {
  const rows = fs.readFileSync(m, 'utf8').trim().split('\n').slice(1).map((l) => l.split('\t').slice(0, 2).join('\t'));
  if (rows.join('\n') !== listed) {
    console.error(`guide: ${m} lists other deliverables than ${catalogFile}; build every preset from the same tree`);
    process.exit(1);
  }
}

// The sections in the order of the modules' names as the host lists them: their UTF-8 bytes with
// ASCII letters compared without case, as `LC_ALL=C sort -f` orders them.
const foldedBytes = (name) => Buffer.from(name.replace(/[a-z]/g, (c) => c.toUpperCase()), 'utf8');
const byName = (a, b) =>
  Buffer.compare(foldedBytes(a.description.name), foldedBytes(b.description.name)) ||
  Buffer.compare(Buffer.from(a.description.name, 'utf8'), Buffer.from(b.description.name, 'utf8'));
const entries = [...catalog].sort(byName);

// "1st", "2nd", "3rd", "4th" ... "11th", "12th", "13th" ... "21st".
function ordinal(n) {
  const tens = n % 100, units = n % 10;
  const suffix = tens >= 11 && tens <= 13 ? 'th' : units === 1 ? 'st' : units === 2 ? 'nd' : units === 3 ? 'rd' : 'th';
  return `${n}${suffix}`;
}

const cell = (s) => s.replace(/\|/g, '\\|');
// Characters as a reader counts them.
const width = (s) => [...s].length;

function flags(p) {
  const f = [];
  if (p.isFilename) f.push('file name');
  if (p.parameterId !== undefined) f.push(`parameter ${p.parameterId}`);
  if (p.private) f.push('private');
  return f.join(', ');
}

// A name that begins with an ordinal word ("12th Interval"): the number and the rest of the name.
function leadingOrdinal(name) {
  const digits = /^[0-9]{1,4}/.exec(name);
  if (!digits) return [0, name];
  const n = Number(digits[0]);
  const word = ordinal(n);
  if (!name.startsWith(word) || (name.length > word.length && name[word.length] !== ' ')) return [0, name];
  return [n, name.slice(word.length)];
}

// Runs shorter than this stay a row per pin.
const MIN_RUN = 4;

// What an audio-side input holds until the patch sets it: its default, or the zero of its
// datatype when the description gives none; an enum's as its value and label, "0 Sine". Outputs
// and GUI pins, which all start at their zero, show none.
function defaultCell(entry, p) {
  if (!isAudioSide(entry.description) || !isInput(p)) return '';
  const v = defaultOf(p);
  const choice = isEnum(p) && choicesOf(p).find((c) => c.value === v);
  if (choice) return `${choice.value} ${choice.label}`;
  return p.default ?? (typeof v === 'string' ? v : String(v));
}

// The section's anchor, from the identifier rather than the versioned name, so that links to it
// outlive a release: "QEL Float Switch" gives "qel-float-switch" (ASCII letters and digits, each
// run of anything else one hyphen).
function anchor(id) {
  const a = id.replace(/[A-Z]/g, (c) => c.toLowerCase()).replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
  return a || 'module';
}

function rowOf(entry, p) {
  const note = [choicesOf(p).map((c) => `${c.value} ${c.label}`).join(', '), entry.notes.pins[p.id] ?? '', flags(p)]
    .filter((s) => s)
    .join('; ');
  const [ord, rest] = leadingOrdinal(p.name);
  return { firstId: p.id, lastId: p.id, name: p.name, direction: p.direction, type: isAudio(p) ? 'audio' : p.datatype,
    defaultValue: defaultCell(entry, p), note, firstOrdinal: ord, lastOrdinal: ord, rest };
}

// A row per pin, or per run of pins alike but for the ordinal that leads their names ("1st
// Interval" to "35th Interval").
function guideRows(entry) {
  const rows = [];
  let runStart = 0;
  const endRun = () => {
    if (rows.length - runStart >= MIN_RUN) {
      const first = rows[runStart], last = rows[rows.length - 1];
      first.lastId = last.lastId;
      first.lastOrdinal = last.lastOrdinal;
      first.name = `${ordinal(first.firstOrdinal)} to ${ordinal(first.lastOrdinal)}${first.rest}`;
      rows.length = runStart + 1;
    }
    runStart = rows.length;
  };
  for (const p of entry.description.pins) {
    const r = rowOf(entry, p);
    const last = rows[rows.length - 1];
    const continues = last && last.firstOrdinal > 0 && r.firstOrdinal === last.lastOrdinal + 1 && r.firstId === last.lastId + 1 &&
      r.rest === last.rest && r.direction === last.direction && r.type === last.type && r.defaultValue === last.defaultValue &&
      r.note === last.note;
    if (!continues) endRun();
    rows.push(r);
  }
  endRun();
  return rows;
}

// A pipe table whose columns are as wide as their widest cell.
function pipeTable(table) {
  const widths = table[0].map(() => 3);
  for (const row of table) row.forEach((c, i) => (widths[i] = Math.max(widths[i], width(c))));
  const line = (row) => '|' + row.map((c, i) => ` ${c}${' '.repeat(widths[i] - width(c))} |`).join('') + '\n';
  return line(table[0]) + '|' + widths.map((w) => '-'.repeat(w + 2) + '|').join('') + '\n' + table.slice(1).map(line).join('');
}

function section(entry) {
  const d = entry.description;
  let out = `## ${d.name} {#${anchor(d.id)}}\n\n`;
  if (entry.notes.summary) out += `${entry.notes.summary}\n\n`;
  out += `Identifier \`${d.id}\`, file \`${entry.name}.dll\`, ${d.side === 'gui' ? 'GUI' : 'audio'} side, ` +
    `${d.pins.length} ${d.pins.length === 1 ? 'pin' : 'pins'}.\n\n`;
  for (const p of d.parameters)
    out += `Parameter ${p.id} "${p.name}" (${p.datatype}${p.isFilename ? ', a file name' : ''}) is kept with the patch.\n\n`;
  const table = [['Pin', 'Name', 'Direction', 'Type', 'Default', 'Notes']];
  for (const r of guideRows(entry))
    table.push([r.lastId !== r.firstId ? `${r.firstId}-${r.lastId}` : `${r.firstId}`, cell(r.name), r.direction, r.type,
      cell(r.defaultValue), cell(r.note)]);
  return out + pipeTable(table) + '\n';
}

process.stdout.write(entries.map(section).join(''));
