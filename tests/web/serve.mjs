// Serves the browser build: `make serve`, and the page test. On this machine only (127.0.0.1)
// unless HOST says otherwise: with 0.0.0.0 a phone on the same network opens the addresses it
// prints (and the QR code of the first, where qrencode is installed).
//   node tests/web/serve.mjs [DIR] [PORT] [HOST]
// The page is served under the strict content-security policy it is built for. A request it
// cannot make sense of (a malformed path, "//", "%") is answered with 400; the server goes on.
// Only regular files whose real path lies inside DIR are served: a link out of it, a FIFO or a
// device is not found. Every answer says its length; a single byte range is answered (206), and
// the text types and the wasm go compressed to a browser that takes it: Brotli where it is asked
// for at least as much as gzip, else gzip (each file compressed once, then kept while its bytes
// stay the same). A port that cannot be had is one line on stderr and exit status 1.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { constants } from 'node:fs';
import { open, realpath } from 'node:fs/promises';
import { createServer } from 'node:http';
import { networkInterfaces } from 'node:os';
import { extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { brotliCompress, constants as zlibConstants, gzip } from 'node:zlib';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};
// What gzip makes smaller; a PNG is compressed already.
const kCompressible = new Set(['.html', '.js', '.css', '.wasm', '.svg', '.webmanifest']);

const compressors = {
  gzip: promisify(gzip),
  br: (bytes) => promisify(brotliCompress)(bytes, {
    params: { [zlibConstants.BROTLI_PARAM_QUALITY]: 11, [zlibConstants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  }),
};
// The compressed bytes by coding and content: a file is compressed once per version of it.
const compressedCache = new Map();
async function compressed(bytes, coding) {
  const key = `${coding}:${createHash('sha256').update(bytes).digest('hex')}`;
  let made = compressedCache.get(key);
  if (!made) {
    if (compressedCache.size >= 64) compressedCache.clear();
    made = compressors[coding](bytes);
    compressedCache.set(key, made);
    made.catch(() => compressedCache.delete(key));
  }
  return made;
}

// WebAssembly needs 'wasm-unsafe-eval'; nothing else is allowed beyond the page's own files.
export const kContentSecurityPolicy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";

// The file a request path names under root, or null when the path is malformed.
function fileFor(root, url) {
  if (typeof url !== 'string' || !url.startsWith('/') || url.startsWith('//')) return null;
  let path;
  try {
    path = decodeURIComponent(new URL(url, 'http://127.0.0.1').pathname);
  } catch {
    return null;
  }
  if (path.includes('\0')) return null;
  return resolve(join(root, path.endsWith('/') ? path + 'index.html' : path));
}

function inside(folder, path) {
  return path.startsWith(folder.endsWith(sep) ? folder : folder + sep);
}

// The bytes of the file at path when it is a regular file whose real path lies inside root's
// real path, else null: a link whose target is outside, a folder, a FIFO, a device, nothing.
async function servedBytes(root, path) {
  let real, realRoot;
  try {
    [real, realRoot] = await Promise.all([realpath(path), realpath(root)]);
  } catch {
    return null;
  }
  if (!inside(realRoot, real)) return null;
  let handle;
  try {
    // The name checked is the one opened (no link in its place now), and a FIFO opens without
    // waiting for a writer, to be refused by its type.
    handle = await open(real, constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK);
    if (!(await handle.stat()).isFile()) return null;
    return await handle.readFile();
  } catch {
    return null;
  } finally {
    await handle?.close();
  }
}

// The one byte range a Range header asks of size bytes, as {start, end} (end included);
// 'unsatisfiable' when it starts past the end; null when there is no header, or it is not a
// single range of bytes: the whole file is the answer then.
function byteRange(header, size) {
  const match = typeof header === 'string' && /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!match || (match[1] === '' && match[2] === '')) return null;
  if (match[1] === '') {
    const last = Number(match[2]);
    if (last === 0 || size === 0) return 'unsatisfiable';
    return { start: Math.max(0, size - last), end: size - 1 };
  }
  const start = Number(match[1]);
  const end = match[2] === '' ? Infinity : Number(match[2]);
  if (end < start) return null;
  if (start >= size) return 'unsatisfiable';
  return { start, end: Math.min(end, size - 1) };
}

// The coding Accept-Encoding asks for: 'br' where it weighs Brotli at least as much as gzip and
// above 0, else 'gzip' where it weighs gzip (or "*") above 0, else null.
function acceptedCoding(header) {
  if (typeof header !== 'string') return null;
  const weights = new Map();
  for (const part of header.split(',')) {
    const [coding, ...parameters] = part.split(';').map((s) => s.trim().toLowerCase());
    const q = parameters.find((p) => p.startsWith('q='));
    const weight = q === undefined ? 1 : Number(q.slice(2));
    weights.set(coding, Number.isFinite(weight) ? weight : 0);
  }
  const any = weights.get('*') ?? 0;
  const br = weights.get('br') ?? any;
  const gzipWeight = weights.get('gzip') ?? weights.get('x-gzip') ?? any;
  if (br > 0 && br >= gzipWeight) return 'br';
  return gzipWeight > 0 ? 'gzip' : null;
}

// Every answer says its length, so that the browser knows it has all of it.
function answer(response, status, headers, body = Buffer.alloc(0), method = 'GET') {
  response.writeHead(status, { ...headers, 'Content-Length': body.length });
  response.end(method === 'HEAD' ? undefined : body);
}

// Resolves with the listening server; its address().port is the port (0: any free one).
// options.headers: extra response headers (the page test tries other policies with it);
// options.host: the address to listen on, 127.0.0.1 unless given.
export function serve(directory, port = 0, options = {}) {
  const root = resolve(directory);
  const strict = options.headers ?? { 'Content-Security-Policy': kContentSecurityPolicy };
  const server = createServer(async (request, response) => {
    try {
      const file = fileFor(root, request.url);
      if (!file) {
        answer(response, 400, { 'Content-Type': 'text/plain; charset=utf-8' }, Buffer.from('Hatalı istek\n'),
               request.method);
        return;
      }
      const type = kTypes[extname(file)];
      if (!['GET', 'HEAD'].includes(request.method)) {
        answer(response, 405, { Allow: 'GET, HEAD' });
        return;
      }
      const bytes = type && (file === root || inside(root, file)) ? await servedBytes(root, file) : null;
      if (!bytes) {
        answer(response, 404, {}, undefined, request.method);
        return;
      }
      const compressible = kCompressible.has(extname(file));
      const headers = {
        'Content-Type': type, 'Cache-Control': 'no-cache', 'Accept-Ranges': 'bytes', ...strict,
        ...(compressible && { Vary: 'Accept-Encoding' }),
      };
      // A range is of the file's own bytes; without validators to compare, If-Range asks for
      // the whole file.
      const range = request.method === 'GET' && request.headers['if-range'] === undefined
        ? byteRange(request.headers.range, bytes.length) : null;
      if (range === 'unsatisfiable') {
        answer(response, 416, { ...headers, 'Content-Range': `bytes */${bytes.length}` });
      } else if (range) {
        answer(response, 206, { ...headers, 'Content-Range': `bytes ${range.start}-${range.end}/${bytes.length}` },
               bytes.subarray(range.start, range.end + 1));
      } else if (compressible && acceptedCoding(request.headers['accept-encoding'])) {
        const coding = acceptedCoding(request.headers['accept-encoding']);
        answer(response, 200, { ...headers, 'Content-Encoding': coding }, await compressed(bytes, coding), request.method);
      } else {
        answer(response, 200, headers, bytes, request.method);
      }
    } catch {
      // a client gone mid-answer: nothing to tell it
      if (!response.headersSent) answer(response, 500, {});
    }
  });
  server.on('clientError', (error, socket) => {
    if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
    else socket.destroy();
  });
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, options.host ?? '127.0.0.1', () => done(server));
  });
}

// The addresses a browser opens the server at: on every address of this machine's network
// interfaces (IPv4 first) when it listens on all of them, else the one it listens on.
export function addresses(host, port) {
  const url = (address) => `http://${address.includes(':') ? `[${address}]` : address}:${port}/`;
  if (host !== '0.0.0.0' && host !== '::') return [url(host)];
  const found = Object.values(networkInterfaces()).flat()
      .filter((i) => i && !i.internal && (i.family === 'IPv4' || (host === '::' && !i.address.startsWith('fe80'))))
      .sort((a, b) => (a.family === b.family ? 0 : a.family === 'IPv4' ? -1 : 1))
      .map((i) => url(i.address));
  return [...found, url('127.0.0.1')];
}

// The one line that says why the server could not listen on port.
function listenFailure(error, port, host) {
  const where = `${host.includes(':') ? `[${host}]` : host}:${port}`;
  switch (error.code) {
    case 'EADDRINUSE': return `${where} kullanımda; başka bir port seçin (make serve PORT=8081)`;
    case 'EACCES': return `${where} dinlenemiyor: izin yok`;
    case 'ERR_SOCKET_BAD_PORT': return `geçersiz port: ${process.argv[3]}`;
    default: return `${where} dinlenemiyor: ${error.code ?? error.message}`;
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const directory = process.argv[2] ?? 'build-web/site';
  const port = Number(process.argv[3] ?? 8080);
  const host = process.argv[4] || '127.0.0.1';
  try {
    const server = await serve(directory, port, { host });
    const urls = addresses(host, server.address().port);
    console.log(`ZAMANÇARK: ${urls.join(' ')} (durdurmak için Ctrl-C)`);
    if (urls.length > 1) {
      // For a phone's camera: the first address, drawn in the terminal when qrencode is here.
      const qr = spawnSync('qrencode', ['-t', 'UTF8', '-m', '2', urls[0]], { encoding: 'utf8' });
      if (qr.status === 0) process.stdout.write(qr.stdout);
    }
  } catch (error) {
    console.error(`ZAMANÇARK: ${listenFailure(error, port, host)}`);
    process.exitCode = 1;
  }
}
