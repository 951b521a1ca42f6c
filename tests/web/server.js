// A static file server for the page's tests: serves folders on 127.0.0.1 at
// a free port, WebAssembly as application/wasm.
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.gif': 'image/gif',
  '.webm': 'video/webm',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};

// mounts: { '/': '/abs/folder', '/fixtures/': '/abs/other' }. Resolves to
// { server, url } once listening.
function serve(mounts) {
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  const server = http.createServer((request, response) => {
    // A path that is no URL, whose escapes decode to no text, or that holds
    // a NUL (which no file name does) is a bad request, not the server's end.
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    } catch (e) {
      name = null;
    }
    if (name === null || name.includes('\0')) {
      response.writeHead(400).end();
      return;
    }
    const prefix = prefixes.find((p) => name.startsWith(p));
    if (!prefix) {
      response.writeHead(404).end();
      return;
    }
    const root = path.resolve(mounts[prefix]);
    let file = path.resolve(root, '.' + path.sep + name.slice(prefix.length));
    if (file !== root && !file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    if (fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    fs.readFile(file, (error, bytes) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      const type = types[path.extname(file).toLowerCase()] || 'application/octet-stream';
      response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' }).end(bytes);
    });
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({ server, url: 'http://127.0.0.1:' + server.address().port + '/' });
    });
  });
}

module.exports = { serve };

// node tests/web/server.js FOLDER: serves the page for a look by hand.
if (require.main === module) {
  serve({ '/': process.argv[2] || '.' }).then(({ url }) => console.log('serving at ' + url));
}
