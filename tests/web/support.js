// What the page's tests share: the fixtures made by the native tools, the
// server, headless Chromium, and readers for the tools' PNG and WAV files.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync, spawnSync } = require('node:child_process');
const server = require('./server');

const source = path.resolve(__dirname, '..', '..');
const build = process.env.ZOE_BUILD || path.join(source, 'build');
const webBuild = process.env.ZOE_WEB_BUILD || path.join(source, 'build-web');
const zoemak = path.join(build, 'tools', 'zoemak', 'zoemak');
const ztr = path.join(build, 'tools', 'ztr', 'ztr');
const reference = path.join(build, 'tests', 'web', 'web_reference');

// Chromium: ZOE_CHROMIUM, else the first of these on PATH.
function findChromium() {
  if (process.env.ZOE_CHROMIUM) return process.env.ZOE_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no Chromium found on PATH (set ZOE_CHROMIUM)');
}

// Headless Chromium; with `autoplay` false, sound waits for a gesture as it
// does for a visitor.
async function launch({ autoplay = true } = {}) {
  const { chromium } = require('playwright-core');
  const args = ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run'];
  if (autoplay) args.push('--autoplay-policy=no-user-gesture-required');
  return chromium.launch({ executablePath: findChromium(), args });
}

// The test server: the page of the folder mounted at '/' is started by
// hooked-main.js, which hands start() the hooks openPage sets; `shipped`
// serves the page as it is shipped.
function serve(mounts, { shipped = false } = {}) {
  const hooked = mounts['/'] && !shipped ? { '/zoetron-main.js': path.join(__dirname, 'hooked-main.js') } : {};
  return server.serve({ ...mounts, ...hooked });
}

function tempDir(label) {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'zoetron-web-' + label + '-'));
}

// The fixtures: the demo with its background files, made by zoemak.
function makeFixtures() {
  const dir = tempDir('fixtures');
  execFileSync(zoemak, ['--demo', '-o', 'DEMO'], { cwd: dir, stdio: 'ignore' });
  return dir;
}

// Runs `ztr export` and reads every picture back: { screens, palettes, wav }.
// A damaged video is exported too (ztr then ends with status 1).
function exportVideo(file, options) {
  const out = tempDir('export');
  const run = spawnSync(ztr, ['export', file, out, ...options], { stdio: 'ignore' });
  if (run.status !== 0 && run.status !== 1) throw new Error('ztr export ' + file + ' ended with ' + run.status);
  const names = fs.readdirSync(out).filter((n) => /^\d+\.png$/.test(n)).sort();
  const screens = [];
  const palettes = [];
  for (const n of names) {
    const picture = readIndexedPng(fs.readFileSync(path.join(out, n)));
    screens.push(picture.pixels);
    palettes.push(picture.palette);
  }
  const wav = readWav(fs.readFileSync(path.join(out, 'sound.wav')));
  fs.rmSync(out, { recursive: true, force: true });
  return { screens, palettes, wav };
}

// The headless player over a copy of `files` ({ name: Buffer }) with keys
// [{ turn, code }]: { status, printed, errors (its standard error's lines),
// screen, dac, files }.
function runReference(files, name, keys) {
  const dir = tempDir('reference');
  for (const [n, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, n), bytes);
  const run = spawnSync(reference, [dir, name, ...keys.map((k) => k.turn + ':' + k.code)], { encoding: 'latin1' });
  if (run.status !== 0) throw new Error('web_reference ended with ' + run.status + ': ' + run.stderr);
  const lines = run.stdout.split('\n').filter((l) => l !== '');
  const status = Number(lines.pop().replace('status ', ''));
  const after = {};
  for (const n of Object.keys(files)) after[n] = fs.readFileSync(path.join(dir, n));
  const result = {
    status,
    printed: lines,
    errors: run.stderr.split('\n').filter((l) => l !== ''),
    screen: fs.readFileSync(path.join(dir, 'reference.screen')),
    dac: fs.readFileSync(path.join(dir, 'reference.dac')),
    files: after,
  };
  fs.rmSync(dir, { recursive: true, force: true });
  return result;
}

// An 8-bit indexed PNG as libpng writes it: its pixels and its palette.
function readIndexedPng(bytes) {
  let offset = 8;
  let width = 0, height = 0, palette = null;
  const idat = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const data = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 3 || data[12] !== 0) throw new Error('not an 8-bit indexed PNG');
    } else if (type === 'PLTE') {
      palette = Buffer.from(data);
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const pixels = Buffer.alloc(width * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    const line = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
    for (let x = 0; x < width; ++x) {
      const a = x > 0 ? pixels[y * width + x - 1] : 0;
      const b = y > 0 ? pixels[(y - 1) * width + x] : 0;
      const c = x > 0 && y > 0 ? pixels[(y - 1) * width + x - 1] : 0;
      let p;
      switch (filter) {
        case 0: p = 0; break;
        case 1: p = a; break;
        case 2: p = b; break;
        case 3: p = (a + b) >> 1; break;
        case 4: {
          const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw new Error('PNG filter ' + filter);
      }
      pixels[y * width + x] = (line[x] + p) & 0xFF;
    }
  }
  return { width, height, pixels, palette };
}

// The samples of an 8-bit mono WAV file and its rate.
function readWav(bytes) {
  let offset = 12;
  let rate = 0;
  while (offset + 8 <= bytes.length) {
    const id = bytes.toString('latin1', offset, offset + 4);
    const size = bytes.readUInt32LE(offset + 4);
    if (id === 'fmt ') rate = bytes.readUInt32LE(offset + 12);
    if (id === 'data') return { rate, samples: bytes.subarray(offset + 8, offset + 8 + size) };
    offset += 8 + size + (size & 1);
  }
  throw new Error('no data chunk');
}

// The colours a 6-bit colour table shows, 0 to 255 (v * 255 / 63, rounded),
// as the window and ztr export's pictures show them.
function shownColours(dac) {
  const out = Buffer.alloc(768);
  for (let i = 0; i < 768; ++i) out[i] = Math.floor(((dac[i] & 63) * 255 + 31) / 63);
  return out;
}

// The page, with the recording hooks in place before it starts:
// window.zoetronRecord holds, for each run of the player (runs), each
// keystroke check's screen and colour table (check t, from 1, shows what
// step t - 2 left); each key read (keys: the check that saw it and its
// code); each sound block handed to Web Audio (blocks: its samples, rate,
// where it was put on the output and how far the output had played then,
// in seconds); the gaps the sound's output counted (gaps) and where each
// lay, in frames of the AudioContext (gapSpans); and each end of the
// player (ends: status, lines printed to standard output and to standard
// error, final screen and colour table); the canvas's pixels as shown at
// the first picture drawn after check 20 (canvas, with the screen and colour
// table it shows); the count of pictures drawn (presents), the first one's
// screen and whether the loading sign was up until it (firstPresent), and,
// at each picture whose count is in presentSamples, the canvas's own pixels
// with the screen and colour table (presented). Setting slowTurnMs makes
// every turn take that long. `initScript`, a function, runs in the page
// ahead of everything else; `setup(page)` runs before the page loads, after
// the record is in place.
async function openPage(browser, url, { initScript, setup } = {}) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  if (initScript) await page.addInitScript(initScript);
  await page.addInitScript(() => {
    const record = { runs: [], keys: [], blocks: [], gaps: 0, gapSpans: [], ends: [], capture: true, keepSamples: true, canvasAt: 20, slowTurnMs: 0,
      presents: 0, presentSamples: [], presented: [] };
    window.zoetronRecord = record;
    const b64 = (bytes) => {
      let s = '';
      for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      return btoa(s);
    };
    // The canvas as the page shows it: the picture drawn into its surface
    // (itself or its OffscreenCanvas) scaled smoothly to the size it takes
    // on the page, in device pixels (as the compositor does).
    window.zoetronShown = (canvas, surface) => {
      const box = canvas.getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      const width = Math.round(box.width * ratio), height = Math.round(box.height * ratio);
      const copy = document.createElement('canvas');
      copy.width = width;
      copy.height = height;
      const c = copy.getContext('2d');
      c.imageSmoothingEnabled = true;
      c.drawImage(surface, 0, 0, width, height);
      return { width, height, pixels: new Uint8Array(c.getImageData(0, 0, width, height).data.buffer) };
    };
    let module = null;
    window.zoetronTestHooks = {
      onModule: (m) => { module = m; },
      onTurn: (turn) => {
        if (turn === 1) record.runs.push([]);
        record.lastTurn = turn;
        // A slow machine: each turn takes this long.
        for (const until = performance.now() + record.slowTurnMs; performance.now() < until;);
        if (!module || !record.capture) return;
        const screen = module.HEAPU8.slice(module._zoe_screen(), module._zoe_screen() + 64000);
        const dac = module.HEAPU8.slice(module._zoe_dac(), module._zoe_dac() + 768);
        record.runs[record.runs.length - 1].push({ turn, screen: b64(screen), dac: b64(dac) });
        if (turn === record.canvasAt) record.canvasWanted = true;
      },
      // A canvas is read while it holds what was just drawn: a WebGL canvas
      // keeps its picture only until the browser shows it.
      onPresent: (way) => {
        ++record.presents;
        const screen = module.HEAPU8.slice(module._zoe_screen(), module._zoe_screen() + 64000);
        const dac = module.HEAPU8.slice(module._zoe_dac(), module._zoe_dac() + 768);
        window.zoetronLastPresent = { way, screen, dac };
        if (record.presents === 1) record.firstPresent = { screen: b64(screen), loadingShown: !document.getElementById('loading').hidden };
        if (record.canvasWanted) {
          record.canvasWanted = false;
          const shown = window.zoetronShown(module.canvas, module.pictureSurface);
          record.canvas = { width: shown.width, height: shown.height, pixels: b64(shown.pixels), screen: b64(screen), dac: b64(dac) };
        }
        if (record.presentSamples.includes(record.presents)) {
          const canvas = module.pictureSurface;
          const copy = document.createElement('canvas');
          copy.width = canvas.width;
          copy.height = canvas.height;
          const c = copy.getContext('2d');
          c.drawImage(canvas, 0, 0);
          const pixels = new Uint8Array(c.getImageData(0, 0, copy.width, copy.height).data.buffer);
          record.presented.push({ way, width: copy.width, height: copy.height, pixels: b64(pixels), screen: b64(screen), dac: b64(dac) });
        }
      },
      onKeyRead: (turn, code) => record.keys.push({ run: record.runs.length - 1, turn, code }),
      onAudioBlock: ({ samples: data, rate, repeat, when, queuedAt }) => {
        const samples = new Uint8Array(Math.floor(data.length / repeat));
        for (let i = 0; i < samples.length; ++i) samples[i] = Math.round(data[i * repeat] * 128 + 128);
        const repeated = repeat === 1 || data.every((v, i) => v === data[i - (i % repeat)]);
        record.blocks.push({ when, repeat, repeated, duration: data.length / rate, rate,
          queuedAt, samples: record.keepSamples ? b64(samples) : null });
      },
      onSoundGap: ({ gaps, from, to }) => {
        record.gaps = gaps;
        record.gapSpans.push([from, to]);
      },
      onEnd: (status, lines, errors) => {
        const screen = module.HEAPU8.slice(module._zoe_screen(), module._zoe_screen() + 64000);
        const dac = module.HEAPU8.slice(module._zoe_dac(), module._zoe_dac() + 768);
        record.ends.push({ status, lines, errors, screen: b64(screen), dac: b64(dac) });
      },
    };
  });
  if (setup) await setup(page);
  await page.goto(url);
  return { page, errors };
}

// What a file of page tests shares: the fixtures (readied further by
// `prepare(fixtures)`), a server of the page with them under /fixtures/ (at
// `base`), and a browser; endSession removes them all.
async function startSession(prepare) {
  const session = { fixtures: makeFixtures() };
  try {
    if (prepare) prepare(session.fixtures);
    ({ server: session.server, url: session.base } = await serve({ '/': webBuild, '/fixtures/': session.fixtures }));
    session.browser = await launch();
  } catch (e) {
    await endSession(session);
    throw e;
  }
  return session;
}

async function endSession(session) {
  if (!session) return;
  if (session.browser) await session.browser.close();
  if (session.server) session.server.close();
  fs.rmSync(session.fixtures, { recursive: true, force: true });
}

module.exports = {
  source, build, webBuild, launch, serve, tempDir, makeFixtures, exportVideo, runReference,
  readIndexedPng, readWav, shownColours, openPage, startSession, endSession,
};
module.exports.findChromium = findChromium;
