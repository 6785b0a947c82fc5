#!/usr/bin/env node
// Serves a folder (build/web by default) on 127.0.0.1 only: GET and HEAD, no paths that leave
// the folder (nor links that do), .wasm as application/wasm.
//   scripts/web-serve.mjs [--port N] [DIR]     (port 0 picks a free one)
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pipeline } from 'node:stream';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json', '.wasm': 'application/wasm', '.png': 'image/png',
  '.scl': 'text/plain; charset=utf-8', '.kbm': 'text/plain; charset=utf-8', '.md': 'text/plain; charset=utf-8',
};

// The folder's files alone: a link inside it is followed, and what it leads to outside is refused.
// Every file opened is closed again, whether its download ends, fails or is left by the client,
// and a file that cannot be opened (no descriptor left) is an error for its request alone.
export function serve(dir, port = 0) {
  const root = fs.realpathSync(path.resolve(dir));
  const inside = (p) => p === root || p.startsWith(root + path.sep);
  const server = http.createServer((req, res) => {
    const fail = (code, text) => {
      res.writeHead(code, { 'content-type': 'text/plain; charset=utf-8' });
      res.end(text + '\n');
    };
    const unavailable = (err) => err.code === 'EMFILE' || err.code === 'ENFILE';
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
    if (!inside(file)) return fail(403, 'outside the folder');
    fs.realpath(file, (err, real) => {
      if (err) return unavailable(err) ? fail(503, 'busy: try again') : fail(404, 'not found');
      if (!inside(real)) return fail(403, 'outside the folder');
      fs.open(real, 'r', (err, fd) => {
        if (err) return unavailable(err) ? fail(503, 'busy: try again') : fail(404, 'not found');
        fs.fstat(fd, (err, st) => {
          if (err || !st.isFile() || req.method === 'HEAD' || res.destroyed) fs.close(fd, () => {});
          if (err || !st.isFile()) return fail(404, 'not found');
          res.writeHead(200, {
            'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream',
            'content-length': st.size,
            'cache-control': 'no-cache',
          });
          if (req.method === 'HEAD' || res.destroyed) return res.end();
          // The stream closes the file at its end, on an error, and when the client goes.
          pipeline(fs.createReadStream(null, { fd }), res, () => {});
        });
      });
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
