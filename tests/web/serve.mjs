// Serves the browser build on this machine only (127.0.0.1): `make serve`, and the page test.
//   node tests/web/serve.mjs [DIR] [PORT]
// The page is served under the strict content-security policy it is built for. A request it
// cannot make sense of (a malformed path, "//", "%") is answered with 400; the server goes on.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};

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

// Resolves with the listening server; its address().port is the port (0: any free one).
// options.headers: extra response headers (the page test tries other policies with it).
export function serve(directory, port = 0, options = {}) {
  const root = resolve(directory);
  const headers = options.headers ?? { 'Content-Security-Policy': kContentSecurityPolicy };
  const server = createServer(async (request, response) => {
    try {
      const file = fileFor(root, request.url);
      if (!file) {
        response.writeHead(400, { 'Content-Type': 'text/plain; charset=utf-8' }).end('Hatalı istek\n');
        return;
      }
      const type = kTypes[extname(file)];
      if (!['GET', 'HEAD'].includes(request.method)) {
        response.writeHead(405, { Allow: 'GET, HEAD' }).end();
        return;
      }
      if ((file !== root && !file.startsWith(root + sep)) || !type) {
        response.writeHead(404).end();
        return;
      }
      let body;
      try {
        body = await readFile(file);
      } catch {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-cache', ...headers });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      // a client gone mid-answer: nothing to tell it
      if (!response.headersSent) response.writeHead(500).end();
    }
  });
  server.on('clientError', (error, socket) => {
    if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
    else socket.destroy();
  });
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => done(server));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const directory = process.argv[2] ?? 'build-web/site';
  const server = await serve(directory, Number(process.argv[3] ?? 8080));
  console.log(`ZAMANÇARK: http://127.0.0.1:${server.address().port}/ (durdurmak için Ctrl-C)`);
}
