// make web-serve's server: 127.0.0.1 only, .wasm as application/wasm, no path with "..".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { root, webDir } from './harness.mjs';
import { serve } from '../../scripts/web-serve.mjs';

// Raw paths, as a client that does not normalise them sends them.
const get = (port, p, method = 'GET') =>
  new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: p, method }, (res) => {
      res.resume();
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'] }));
    });
    req.on('error', reject);
    req.end();
  });

test('the server binds 127.0.0.1, types what it serves and refuses paths that climb', async () => {
  const server = await serve(webDir, 0);
  try {
    const { address, port } = server.address();
    assert.equal(address, '127.0.0.1');
    assert.deepEqual(await get(port, '/plugins/crossfade.wasm'), { status: 200, type: 'application/wasm' });
    assert.deepEqual(await get(port, '/'), { status: 200, type: 'text/html; charset=utf-8' });
    assert.equal((await get(port, '/worklet.js')).type, 'text/javascript; charset=utf-8');
    for (const p of ['/../Makefile', '/%2e%2e/Makefile', '/plugins/..%2F..%2FMakefile', '/a/..\\..\\x'])
      assert.equal((await get(port, p)).status, 403, p);
    assert.equal((await get(port, '/nothing.js')).status, 404);
    assert.equal((await get(port, '/', 'POST')).status, 405);
  } finally {
    server.close();
  }
});

test('web-serve prints the address it serves', async () => {
  const child = spawn(process.execPath, [path.join(root, 'scripts/web-serve.mjs'), '--port', '0', webDir], { stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const line = await new Promise((resolve) => child.stdout.once('data', (d) => resolve(String(d))));
    const m = line.match(/^Serving .* at http:\/\/127\.0\.0\.1:(\d+)\/ /);
    assert.ok(m, line);
    assert.equal((await get(Number(m[1]), '/catalog.json')).type, 'application/json');
  } finally {
    child.kill();
  }
  const bad = spawn(process.execPath, [path.join(root, 'scripts/web-serve.mjs'), '--port', 'x', webDir]);
  const code = await new Promise((resolve) => bad.on('exit', resolve));
  assert.equal(code, 2);
});
