// The test server as the README offers it for serving by hand
// (`node tests/web/server.js FOLDER`): malformed requests are answered, not
// fatal.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { spawn } = require('node:child_process');
const s = require('./support');

// Sends a GET for the raw `target` and gives { status, body }.
function get(base, target) {
  return new Promise((resolve, reject) => {
    const { hostname, port } = new URL(base);
    http.get({ hostname, port, path: target }, (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(chunks).toString() }));
    }).on('error', reject);
  });
}

test('server: a malformed path is answered 400 and the server goes on serving', async () => {
  const dir = s.tempDir('served');
  fs.writeFileSync(path.join(dir, 'a b.txt'), 'served');
  const server = spawn(process.execPath, [path.join(__dirname, 'server.js'), dir], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const base = await new Promise((resolve, reject) => {
      let out = '';
      server.stdout.on('data', (c) => {
        out += c;
        const m = out.match(/serving at (\S+)/);
        if (m) resolve(m[1]);
      });
      server.on('exit', (code) => reject(new Error('the server ended with ' + code + ': ' + out)));
    });
    for (const [target, status, body] of [
      ['/%E0%A4%A', 400, ''],  // an escape cut short
      ['/%C0%AF', 400, ''],  // escapes that decode to no text
      ['/a%00.txt', 400, ''],  // a NUL
      ['/a%20b.txt', 200, 'served'],
      ['/missing.txt', 404, ''],
    ]) {
      assert.deepEqual(await get(base, target), { status, body }, target);
    }
    assert.equal(server.exitCode, null, 'the server ended');
  } finally {
    server.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
