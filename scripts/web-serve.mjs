#!/usr/bin/env node
// Serves a folder (build/web by default) on 127.0.0.1 only: GET and HEAD, no paths that leave
// the folder, .wasm as application/wasm.
//   scripts/web-serve.mjs [--port N] [DIR]     (port 0 picks a free one)
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json', '.wasm': 'application/wasm', '.png': 'image/png',
  '.scl': 'text/plain; charset=utf-8', '.kbm': 'text/plain; charset=utf-8', '.md': 'text/plain; charset=utf-8',
};

export function serve(dir, port = 0) {
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    const fail = (code, text) => {
      res.writeHead(code, { 'content-type': 'text/plain; charset=utf-8' });
      res.end(text + '\n');
    };
    if (req.method !== 'GET' && req.method !== 'HEAD') return fail(405, 'only GET and HEAD');
    let rel;
    try {
      rel = decodeURIComponent(req.url.split(/[?#]/)[0]);
    } catch {
      return fail(400, 'bad path');
    }
    // Refused outright rather than normalised: no request has a reason to climb.
    if (rel.split(/[\\/]/).includes('..') || rel.includes('\0')) return fail(403, 'no ".." in paths');
    let file = path.join(root, rel);
    if (rel.endsWith('/')) file = path.join(file, 'index.html');
    if (!file.startsWith(root + path.sep) && file !== root) return fail(403, 'outside the folder');
    fs.stat(file, (err, st) => {
      if (err || !st.isFile()) return fail(404, 'not found');
      res.writeHead(200, {
        'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream',
        'content-length': st.size,
        'cache-control': 'no-cache',
      });
      if (req.method === 'HEAD') return res.end();
      fs.createReadStream(file).pipe(res);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  let port = 8000, dir = 'build/web';
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--port') port = Number(args[++i]);
    else dir = args[i];
  }
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`web-serve: "${port}" is no port`);
    process.exit(2);
  }
  if (!fs.existsSync(path.join(dir, 'index.html'))) {
    console.error(`web-serve: ${dir} has no index.html; run make web first`);
    process.exit(2);
  }
  serve(dir, port).then(
    (s) => console.log(`Serving ${dir} at http://127.0.0.1:${s.address().port}/ (Ctrl-C stops)`),
    (e) => {
      console.error(`web-serve: ${e.message}`);
      process.exit(1);
    });
}
