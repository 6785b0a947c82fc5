// A module's notes: the summary (paragraphs and "* " lists) and one line per pin or group of
// pins ("- 3: Hz", "- 2, 5, 8, 11: ...", "- 8-43: ...").
export function parseNotes(text) {
  const summary = [];
  const pins = new Map();
  let last = null;
  for (const line of text.replace(/\r\n/g, '\n').split('\n')) {
    const m = line.match(/^- ([0-9][0-9,\s-]*): (.*)$/);
    if (m) {
      last = { ids: idsOf(m[1]), text: m[2] };
      for (const id of last.ids) pins.set(id, last);
    } else if (last && /^\s+\S/.test(line)) {
      last.text += ' ' + line.trim();
    } else {
      last = null;
      summary.push(line);
    }
  }
  return { summary: blocksOf(summary), pins };
}

function idsOf(text) {
  const ids = [];
  for (const part of text.split(',')) {
    const [a, b] = part.trim().split('-').map(Number);
    for (let i = a; i <= (b ?? a); ++i) ids.push(i);
  }
  return ids;
}

// Paragraphs and lists as [{kind: 'p'|'ul', text|items}].
function blocksOf(lines) {
  const blocks = [];
  let cur = null;
  for (const line of lines) {
    if (!line.trim()) {
      cur = null;
      continue;
    }
    if (line.startsWith('* ')) {
      if (!cur || cur.kind !== 'ul') blocks.push((cur = { kind: 'ul', items: [] }));
      cur.items.push(line.slice(2).trim());
    } else if (cur && cur.kind === 'ul' && /^\s+/.test(line)) {
      cur.items[cur.items.length - 1] += ' ' + line.trim();
    } else if (cur && cur.kind === 'p') {
      cur.text += ' ' + line.trim();
    } else {
      blocks.push((cur = { kind: 'p', text: line.trim() }));
    }
  }
  return blocks;
}
