// The development web server (serve.mjs, `make serve`) on a site folder of the test's own: only
// regular files inside the folder, every answer with its length, single byte ranges, Brotli or
// gzip for a browser that takes it, the strict headers kept, one line for a port in use, and on
// all interfaces when asked, saying where.
//   node tests/web/serve_test.mjs
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';

import { addresses, kContentSecurityPolicy, serve } from './serve.mjs';

const kAnswerTimeoutMs = 20000;

// The folder: a script worth compressing, a picture, a page; beside it a file not to be served.
const scratch = mkdtempSync(join(tmpdir(), 'zamancark-serve-'));
const site = join(scratch, 'site');
const script = Buffer.from('function f(x) { return x * 2; }\n'.repeat(400) + '// Doğum Tarihiniz\n');
const picture = Buffer.from(Array.from({ length: 300 }, (_, i) => (i * 37) & 0xFF));
const page = Buffer.from('<!doctype html><title>ZAMANÇARK</title>\n');
const fifo = join(site, 'fifo.js');
let server, port;

before(async () => {
  mkdirSync(join(site, 'folder.js'), { recursive: true });
  writeFileSync(join(site, 'app.js'), script);
  writeFileSync(join(site, 'picture.png'), picture);
  writeFileSync(join(site, 'index.html'), page);
  writeFileSync(join(scratch, 'secret.js'), 'secret\n');
  symlinkSync('../secret.js', join(site, 'leak.js'));
  symlinkSync('..', join(site, 'up'));
  symlinkSync('/dev/zero', join(site, 'zero.js'));
  symlinkSync('app.js', join(site, 'inner.js'));
  const made = spawnSync('mkfifo', [fifo]);
  assert.equal(made.status, 0, `mkfifo: ${made.stderr}`);
  server = await serve(site);
  port = server.address().port;
});

after(() => {
  // A server that waits on the FIFO for a writer gets one and lets go.
  closeSync(openSync(fifo, 'r+'));
  server?.closeAllConnections();
  server?.close();
  rmSync(scratch, { recursive: true, force: true });
});

// One request to the server under test: status, headers and the body as sent (not decoded).
function fetchRaw(path, headers = {}, method = 'GET') {
  return new Promise((done, fail) => {
    const asked = request({ host: '127.0.0.1', port, path, method, headers, timeout: kAnswerTimeoutMs }, (answer) => {
      const chunks = [];
      answer.on('data', (chunk) => chunks.push(chunk));
      answer.on('end', () => done({ status: answer.statusCode, headers: answer.headers, body: Buffer.concat(chunks) }));
      answer.on('error', fail);
    });
    asked.on('timeout', () => asked.destroy(new Error(`${method} ${path}: no answer`)));
    asked.on('error', fail);
    asked.end();
  });
}

test('only regular files inside the folder are served', async () => {
  const cases = [
    { path: '/', body: page },
    { path: '/app.js', body: script },
    { path: '/inner.js', body: script },  // a link to a file inside
    { path: '/leak.js', status: 404 },  // a link to a file outside
    { path: '/up/secret.js', status: 404 },  // through a link to the folder above
    { path: '/zero.js', status: 404 },  // a device
    { path: '/fifo.js', status: 404 },
    { path: '/folder.js', status: 404 },
    { path: '/missing.js', status: 404 },
    { path: '/../secret.js', status: 404 },
  ];
  for (const c of cases) {
    const got = await fetchRaw(c.path);
    assert.equal(got.status, c.status ?? 200, c.path);
    if (c.body) assert.ok(got.body.equals(c.body), `${c.path}: the file's bytes`);
    else assert.equal(got.body.length, 0, `${c.path}: an empty answer`);
  }
});

test('every answer says its length, and a file keeps its strict headers', async () => {
  const cases = [
    { path: '/app.js', status: 200, length: script.length },
    { path: '/app.js', method: 'HEAD', status: 200, length: script.length, body: 0 },
    { path: '/picture.png', status: 200, length: picture.length },
    { path: '/leak.js', status: 404, length: 0 },
    { path: '/%', status: 400, length: Buffer.byteLength('Hatalı istek\n') },
    { path: '/app.js', method: 'POST', status: 405, length: 0 },
  ];
  for (const c of cases) {
    const what = `${c.method ?? 'GET'} ${c.path}`;
    const got = await fetchRaw(c.path, {}, c.method);
    assert.equal(got.status, c.status, what);
    assert.equal(got.headers['content-length'], String(c.length), what);
    assert.equal(got.headers['transfer-encoding'], undefined, what);
    assert.equal(got.body.length, c.body ?? c.length, what);
  }
  const file = await fetchRaw('/app.js');
  assert.equal(file.headers['content-security-policy'], kContentSecurityPolicy);
  assert.equal(file.headers['cache-control'], 'no-cache');
  assert.equal(file.headers['content-type'], 'text/javascript; charset=utf-8');
});

test('a single byte range is answered with 206, one past the end with 416', async () => {
  const size = script.length;
  const cases = [
    { range: 'bytes=2-5', status: 206, from: 2, to: 5 },
    { range: 'bytes=-3', status: 206, from: size - 3, to: size - 1 },
    { range: 'bytes=100-', status: 206, from: 100, to: size - 1 },
    { range: 'bytes=0-99999999', status: 206, from: 0, to: size - 1 },
    { range: `bytes=${size - 1}-${size - 1}`, status: 206, from: size - 1, to: size - 1 },
    { range: `bytes=${size}-`, status: 416 },
    { range: 'bytes=-0', status: 416 },
    // Not one range of bytes: the whole file.
    { range: 'bytes=0-1,4-5', status: 200 },
    { range: 'bytes=5-2', status: 200 },
    { range: 'lines=1-2', status: 200 },
    { range: 'bytes=2-5', ifRange: 'Wed, 21 Oct 2015 07:28:00 GMT', status: 200 },
  ];
  for (const c of cases) {
    const headers = { Range: c.range, 'Accept-Encoding': 'gzip', ...(c.ifRange && { 'If-Range': c.ifRange }) };
    const got = await fetchRaw('/app.js', headers);
    assert.equal(got.status, c.status, c.range);
    const body = c.status === 206 ? script.subarray(c.from, c.to + 1) : c.status === 200 ? script : Buffer.alloc(0);
    const contentRange = { 206: `bytes ${c.from}-${c.to}/${size}`, 416: `bytes */${size}` }[c.status];
    assert.equal(got.headers['content-range'], contentRange, c.range);
    if (c.status === 200) continue;  // the whole file may come gzipped
    assert.equal(got.headers['content-encoding'], undefined, `${c.range}: the file's own bytes`);
    assert.ok(got.body.equals(body), `${c.range}: the bytes asked`);
    assert.equal(got.headers['content-length'], String(body.length), c.range);
    if (c.status === 206) assert.equal(got.headers['content-security-policy'], kContentSecurityPolicy, c.range);
  }
  assert.equal((await fetchRaw('/app.js')).headers['accept-ranges'], 'bytes');
});

test('Brotli or gzip for a browser that takes it, for the types it makes smaller', async () => {
  const cases = [
    { path: '/app.js', accept: 'gzip, deflate, br', file: script, coding: 'br' },
    { path: '/index.html', accept: 'br;q=1.0, gzip;q=0.8', file: page, coding: 'br' },
    { path: '/index.html', accept: 'br;q=0.5, gzip;q=0.8', file: page, coding: 'gzip' },
    { path: '/app.js', accept: 'gzip, deflate', file: script, coding: 'gzip' },
    { path: '/app.js', accept: 'x-gzip', file: script, coding: 'gzip' },
    { path: '/app.js', accept: '*', file: script, coding: 'br' },
    { path: '/app.js', accept: 'br;q=0, *;q=0.5', file: script, coding: 'gzip' },
    { path: '/app.js', accept: 'gzip;q=0', file: script },  // what is not named is not taken
    { path: '/app.js', accept: 'gzip;q=0, br;q=0', file: script },
    { path: '/app.js', accept: 'br;q=x', file: script },
    { path: '/app.js', accept: 'deflate', file: script },
    { path: '/app.js', file: script },
    { path: '/picture.png', accept: 'gzip, br', file: picture, vary: false },
  ];
  const decoders = { br: brotliDecompressSync, gzip: gunzipSync };
  for (const c of cases) {
    const what = `${c.path} with Accept-Encoding: ${c.accept ?? '(none)'}`;
    const got = await fetchRaw(c.path, c.accept ? { 'Accept-Encoding': c.accept } : {});
    assert.equal(got.status, 200, what);
    assert.equal(got.headers['content-encoding'], c.coding, what);
    assert.equal(got.headers.vary, c.vary === false ? undefined : 'Accept-Encoding', what);
    assert.equal(got.headers['content-length'], String(got.body.length), what);
    const body = c.coding ? decoders[c.coding](got.body) : got.body;
    assert.ok(body.equals(c.file), `${what}: the file, once decoded`);
    if (c.coding && c.file === script) assert.ok(got.body.length < script.length / 4, `${what}: compressed`);
    const head = await fetchRaw(c.path, c.accept ? { 'Accept-Encoding': c.accept } : {}, 'HEAD');
    assert.equal(head.headers['content-length'], String(got.body.length), `HEAD ${what}`);
  }
});

test('a port in use is one line on stderr and exit status 1', async () => {
  const holder = createServer();
  await new Promise((done) => holder.listen(0, '127.0.0.1', done));
  const busy = holder.address().port;
  try {
    const run = spawnSync(process.execPath, [fileURLToPath(new URL('./serve.mjs', import.meta.url)), site, String(busy)],
                          { encoding: 'utf8', timeout: kAnswerTimeoutMs });
    assert.equal(run.status, 1, run.stderr);
    assert.equal(run.stdout, '');
    assert.match(run.stderr, new RegExp(`^ZAMANÇARK: 127\\.0\\.0\\.1:${busy} kullanımda[^\\n]*\\n$`));
  } finally {
    holder.close();
  }
});

test('on all interfaces when asked, with the addresses to open', async () => {
  // Found where the machine has addresses: this machine's own is always among them.
  const all = addresses('0.0.0.0', 8080);
  assert.equal(all.at(-1), 'http://127.0.0.1:8080/');
  assert.ok(all.every((url) => /^http:\/\/[\d.]+:8080\/$/.test(url)), `IPv4 addresses: ${all}`);
  assert.deepEqual(addresses('127.0.0.1', 81), ['http://127.0.0.1:81/']);
  assert.deepEqual(addresses('::1', 81), ['http://[::1]:81/']);
  const wide = await serve(site, 0, { host: '0.0.0.0' });
  try {
    assert.equal(wide.address().address, '0.0.0.0');
  } finally {
    wide.close();
  }
  // The command line says where to open it: every address, or this machine's alone by default.
  for (const [host, expected] of [['0.0.0.0', all], ['', ['http://127.0.0.1:PORT/']]]) {
    const line = await firstLine(spawn(process.execPath, [fileURLToPath(new URL('./serve.mjs', import.meta.url)), site, '0', host]));
    const port = /:(\d+)\/ /.exec(line)?.[1];
    assert.equal(line, `ZAMANÇARK: ${expected.map((url) => url.replace(/:(8080|PORT)\//, `:${port}/`)).join(' ')} (durdurmak için Ctrl-C)`);
  }
});

// The first line a server started from the command line prints; the server is then stopped.
function firstLine(child) {
  return new Promise((done, fail) => {
    let out = '';
    const timer = setTimeout(() => { child.kill(); fail(new Error('no line from the server')); }, kAnswerTimeoutMs);
    child.stdout.on('data', (data) => {
      out += data;
      if (!out.includes('\n')) return;
      clearTimeout(timer);
      child.kill();
      done(out.split('\n')[0]);
    });
    child.on('error', fail);
  });
}
