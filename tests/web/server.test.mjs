// make web-serve's server: 127.0.0.1 only, .wasm as application/wasm, no path with ".." nor a
// link that leads out of the folder, every file it opens closed again, and no request that can
// stop it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readlinkSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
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

// A folder of its own for the server, with a download big enough to be left half-way.
function servedFolder() {
  const dir = mkdtempSync(path.join(tmpdir(), 'tessel-serve-'));
  writeFileSync(path.join(dir, 'index.html'), '<!doctype html>\n');
  writeFileSync(path.join(dir, 'big.bin'), Buffer.alloc(32 << 20, 7));
  mkdirSync(path.join(dir, 'plugins'));
  writeFileSync(path.join(dir, 'plugins', 'a.wasm'), 'x');
  return dir;
}

// The server's own open descriptors on a file, as the system lists them.
const openOn = (file) =>
  readdirSync('/proc/self/fd').filter((fd) => {
    try {
      return readlinkSync(`/proc/self/fd/${fd}`) === file;
    } catch {
      return false;
    }
  }).length;

// Starts a download and leaves once its headers have come.
const leave = (port, p) =>
  new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: p, agent: false }, (res) => {
      req.destroy();
      resolve(res.statusCode);
    });
    req.on('error', reject);
    req.end();
  });

async function until(what, limit = 200) {
  for (let i = 0; i < limit && !what(); i++) await new Promise((r) => setTimeout(r, 25));
  return what();
}

test('a download the client leaves closes its file, and a folder asked for is no file', async () => {
  const dir = servedFolder();
  const server = await serve(dir, 0);
  try {
    const { port } = server.address();
    const big = path.join(dir, 'big.bin');
    for (let i = 0; i < 100; i++) assert.equal(await leave(port, '/big.bin'), 200);
    assert.ok(await until(() => openOn(big) === 0), `${openOn(big)} descriptors left open on ${big}`);
    // A folder, with and without its slash, and the requests after it still served.
    for (const p of ['/plugins', '/plugins/', '/plugins/../plugins']) assert.notEqual((await get(port, p)).status, 200, p);
    assert.deepEqual(await get(port, '/plugins/a.wasm'), { status: 200, type: 'application/wasm' });
    assert.equal((await get(port, '/')).status, 200);
  } finally {
    server.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a link inside the folder serves only what lies inside it', async () => {
  const dir = servedFolder();
  symlinkSync('/etc/passwd', path.join(dir, 'passwd'));
  symlinkSync('/etc', path.join(dir, 'etc'));
  symlinkSync('..', path.join(dir, 'up'));
  symlinkSync(path.join(dir, 'index.html'), path.join(dir, 'home.html'));
  const outside = `${dir}.outside`;
  writeFileSync(outside, 'not served');
  const server = await serve(dir, 0);
  try {
    const { port } = server.address();
    for (const p of ['/passwd', '/etc/passwd', '/up/' + path.basename(outside)])
      assert.equal((await get(port, p)).status, 403, p);
    // Links that lead back inside serve what they lead to.
    assert.deepEqual(await get(port, '/home.html'), { status: 200, type: 'text/html; charset=utf-8' });
    assert.equal((await get(port, `/up/${path.basename(dir)}/index.html`)).status, 200);
  } finally {
    server.close();
    rmSync(dir, { recursive: true, force: true });
    rmSync(outside, { force: true });
  }
});

test('under a low limit of open files the server answers what it cannot open and goes on', async () => {
  const dir = servedFolder();
  const script = path.join(root, 'scripts/web-serve.mjs');
  const child = spawn('sh', ['-c', 'ulimit -n 64 && exec "$0" "$@"', process.execPath, script, '--port', '0', dir], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let said = '';
  child.stderr.on('data', (d) => (said += d));
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? signal)));
  try {
    const line = await new Promise((resolve) => child.stdout.once('data', (d) => resolve(String(d))));
    const port = Number(line.match(/127\.0\.0\.1:(\d+)\//)[1]);
    // Downloads held open without reading, past the limit: some are refused, none ends the server.
    const held = [];
    const statuses = await Promise.all(
      Array.from({ length: 80 }, () =>
        new Promise((resolve) => {
          const req = http.request({ host: '127.0.0.1', port, path: '/big.bin', agent: false }, (res) => {
            held.push(req);
            resolve(res.statusCode);
          });
          req.on('error', () => resolve('refused'));
          req.end();
        })));
    assert.ok(statuses.includes(503), statuses.join(' '));
    for (const req of held) req.destroy();
    assert.equal(child.exitCode, null, said);
    // Once they are gone, the next request is served.
    let status;
    for (let i = 0; i < 200 && status !== 200 && child.exitCode === null; i++) {
      status = (await get(port, '/index.html').catch(() => ({}))).status;
      if (status !== 200) await new Promise((r) => setTimeout(r, 25));
    }
    assert.equal(status, 200, said);
    assert.equal(child.exitCode, null, said);
  } finally {
    child.kill();
    await ended;
    rmSync(dir, { recursive: true, force: true });
  }
});
