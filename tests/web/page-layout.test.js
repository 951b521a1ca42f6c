// The page as a visitor meets it, in headless Chromium: no serious
// accessibility fault (axe-core), no sideways scrolling from 320 px up,
// what the page says always in view, keys named for what they do; and the
// installed page: its manifest and icons, the files opened from the system,
// and, once opened, the demo and local files played with no network, a new
// version taking over at the next visit.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const s = require('./support');

let session, fixtures, base, browser;

before(async () => {
  session = await s.startSession();
  ({ fixtures, base, browser } = session);
});

after(() => s.endSession(session));

const decode = (b64) => Buffer.from(b64, 'base64');
const status = (page) => page.locator('#status').textContent();

async function waitTurns(page, turns, run = 0) {
  await page.waitForFunction(([t, r]) => {
    const runs = window.zoetronRecord.runs;
    return runs.length > r && runs[r].length >= t;
  }, [turns, run], { timeout: 30000 });
}

async function waitStatus(page, pattern) {
  await page.waitForFunction((p) => new RegExp(p).test(document.getElementById('status').textContent),
    pattern.source, { timeout: 30000 });
}

// The first steps of a run (step k is what check k + 2 saw) against `ztr
// export` of the same video: the pictures the page showed.
function assertRunShows(run, file, options, what) {
  const steps = run.filter((t) => t.turn >= 2);
  assert.ok(steps.length >= 5, what + ': ' + steps.length + ' steps');
  const exported = s.exportVideo(file, ['--steps', String(steps.length + 1), ...options]);
  for (const t of steps) {
    assert.ok(decode(t.screen).equals(exported.screens[t.turn - 2]), what + ': step ' + (t.turn - 2) + ' differs');
    assert.ok(s.shownColours(decode(t.dac)).equals(exported.palettes[t.turn - 2]), what + ': step ' + (t.turn - 2) + ' colours differ');
  }
}

// The serious and critical violations axe-core finds in the page as it is.
async function axeViolations(page) {
  await page.addScriptTag({ path: require.resolve('axe-core') });
  const violations = await page.evaluate(async () => (await window.axe.run(document)).violations);
  return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
}

test('accessibility: axe-core finds no serious or critical violation on arrival, while playing, after an error', async () => {
  for (const [what, query, ready] of [
    ['on arrival', '', async () => {}],
    ['while playing', '?src=/fixtures/DEMO.ZTR&bg=/fixtures/', (page) => waitTurns(page, 10)],
    ['after an error', '?src=/fixtures/NOPE.ZTR', (page) => waitStatus(page, /could not be fetched/)],
    ['how to make a .ZTR', 'make-a-ztr.html', async () => {}],
  ]) {
    const { page, errors } = await s.openPage(browser, base + query);
    await ready(page);
    assert.deepEqual(await axeViolations(page), [], what);
    await page.close();
    assert.deepEqual(errors, [], what);
  }
});

// Where the status and message lines and the picture are, against the
// viewport.
function placement(page) {
  return page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    return {
      scrollWidth: document.scrollingElement.scrollWidth, width: innerWidth, height: innerHeight,
      status: box('status'), message: box('message'), canvas: box('canvas'),
    };
  });
}

test('layout: from 320 px to full screen no sideways scrolling, and an error is in view beside the picture', async () => {
  for (const [width, height] of [[320, 568], [375, 667], [768, 1024], [1366, 768], [1920, 1080]]) {
    const what = width + 'x' + height;
    const context = await browser.newContext({ viewport: { width, height } });
    const { page, errors } = await s.openPage(context, base + '?src=/fixtures/NOPE.ZTR');
    await waitStatus(page, /could not be fetched/);
    assert.equal(await page.locator('#message').textContent(), "'/fixtures/NOPE.ZTR' does not exist (404 Not Found)", what);
    let at = await placement(page);
    assert.ok(at.scrollWidth <= at.width, what + ': ' + at.scrollWidth + ' px wide');
    for (const line of ['status', 'message']) {
      assert.ok(at[line].top >= 0 && at[line].bottom <= at.height && at[line].right <= at.width,
        what + ': the ' + line + ' line is out of view at ' + JSON.stringify(at[line]));
    }
    // The empty screen says that it takes dropped files; the picture hides it.
    assert.ok(await page.locator('#drop-zone').isVisible(), what + ': no drop hint');
    // Playing, the whole picture is in the page's width.
    await page.goto(base + '?src=/fixtures/DEMO.ZTR');
    await page.evaluate(() => { window.zoetronRecord.capture = false; });
    await page.waitForFunction(() => window.zoetronRecord.lastTurn >= 10, null, { timeout: 30000 });
    at = await placement(page);
    assert.ok(at.scrollWidth <= at.width, what + ' playing: ' + at.scrollWidth + ' px wide');
    assert.ok(at.canvas.left >= 0 && at.canvas.right <= at.width && at.canvas.width > 0, what + ': the picture is cut');
    assert.ok(at.status.bottom <= at.height, what + ' playing: the status line is out of view');
    assert.ok(!(await page.locator('#drop-zone').isVisible()), what + ': the drop hint covers the picture');
    await context.close();
    assert.deepEqual(errors, [], what);
  }
});

test('layout: a run that ends in full screen leaves it, its message and status in view', async () => {
  const short = fs.readFileSync(path.join(fixtures, 'DEMO.ZTR')).subarray(0, 30).toString('base64');
  for (const [what, end, message] of [
    ['P', (page) => page.keyboard.press('P'), /^Updating file 'DEMO.ZTR'/],
    ['a refused video', (page) => page.evaluate((data) => window.zoetronPage.play([{ name: 'SHORT.ZTR',
      bytes: Uint8Array.from(atob(data), (c) => c.charCodeAt(0)) }]), short), /^zoetron: /],
  ]) {
    const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
    const { page, errors } = await s.openPage(context, base + '?src=/fixtures/DEMO.ZTR');
    await waitTurns(page, 5);
    await page.keyboard.press('F11');
    await page.waitForFunction(() => document.fullscreenElement);
    await end(page);
    await page.waitForFunction(() => !document.fullscreenElement && window.zoetronRecord.ends.length > 0, null, { timeout: 30000 });
    await waitStatus(page, /Stopped|could not be opened/);
    assert.match(await page.locator('#message').textContent(), message, what);
    const at = await placement(page);
    for (const line of ['status', 'message']) assert.ok(at[line].bottom <= at.height, what + ': the ' + line + ' line is out of view');
    await context.close();
    assert.deepEqual(errors, [], what);
  }
});

test('names: one heading, the status line is live, the picture and the key buttons are named and type their keys', async () => {
  const { page, errors } = await s.openPage(browser, base + '?src=/fixtures/DEMO.ZTR');
  await waitTurns(page, 3);
  assert.deepEqual(await page.getByRole('heading', { level: 1 }).allTextContents(), ['ZOETRON']);
  assert.equal(await page.getByRole('status').locator('#status').textContent(), 'Playing DEMO.ZTR.');
  assert.equal(await page.getByRole('status').getAttribute('aria-live'), 'polite');
  assert.equal(await page.getByRole('img', { name: 'The picture of DEMO.ZTR' }).count(), 1);
  const keys = [
    ['Zoom in (+)', '+', 43], ['Zoom out (-)', '-', 45], ['Darker (1)', '1', 49], ['Brighter (2)', '2', 50],
    ['Write the palette back (P)', 'P', 80], ['Stop (Space)', 'Space', 32], ['Stop (Esc)', 'Esc', 27],
  ];
  for (const [name] of keys) assert.equal(await page.getByRole('button', { name, exact: true }).textContent(), name);
  // Each key of the list has a row that shows it.
  const listed = await page.locator('#key-rows kbd').allTextContents();
  assert.deepEqual(listed, keys.map((k) => k[1]));
  for (const [name] of [keys[2], keys[3], keys[6]]) await page.getByRole('button', { name, exact: true }).click();
  await page.waitForFunction(() => window.zoetronRecord.ends.length === 1, null, { timeout: 30000 });
  const record = await page.evaluate(() => window.zoetronRecord);
  assert.deepEqual(record.keys.map((k) => k.code), [49, 50, 27]);
  // Tab reaches the buttons, and the one with the focus shows a ring.
  await page.getByRole('button', { name: 'Zoom in (+)' }).focus();
  await page.keyboard.press('Tab');
  const ring = await page.evaluate(() => {
    const style = getComputedStyle(document.activeElement);
    return { label: document.activeElement.textContent, outline: style.outlineStyle, width: style.outlineWidth };
  });
  assert.deepEqual(ring, { label: 'Zoom out (-)', outline: 'solid', width: '3px' });
  await page.close();
  assert.deepEqual(errors, []);
});

// The width and height a PNG's header gives.
function pngSize(bytes) {
  assert.equal(bytes.toString('latin1', 1, 4), 'PNG');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test('install: the manifest is valid JSON whose icons are served, made from the program\'s SVG, and it opens .ZTR files', async () => {
  const page = await browser.newPage();
  await page.goto(base);
  const href = await page.locator('link[rel="manifest"]').getAttribute('href');
  await page.close();
  const manifestUrl = new URL(href, base);
  const response = await fetch(manifestUrl);
  assert.equal(response.status, 200);
  const manifest = JSON.parse(await response.text());
  assert.equal(manifest.name, 'ZOETRON');
  assert.equal(new URL(manifest.start_url, manifestUrl).href, base + 'index.html');
  assert.ok(new URL(manifest.start_url, manifestUrl).href.startsWith(new URL(manifest.scope, manifestUrl).href));
  const sizes = [];
  for (const icon of manifest.icons) {
    const bytes = Buffer.from(await (await fetch(new URL(icon.src, manifestUrl))).arrayBuffer());
    if (icon.type === 'image/svg+xml') {
      assert.ok(bytes.equals(fs.readFileSync(path.join(s.source, 'desktop', 'zoetron.svg'))), icon.src);
    } else {
      assert.equal(icon.type, 'image/png');
      const [w, h] = pngSize(bytes);
      assert.equal(icon.sizes, w + 'x' + h, icon.src);
    }
    sizes.push(icon.sizes);
  }
  assert.deepEqual(sizes.sort(), ['192x192', '512x512', 'any']);
  const [handler] = manifest.file_handlers;
  assert.equal(new URL(handler.action, manifestUrl).href, base + 'index.html');
  assert.deepEqual(Object.values(handler.accept), [['.ztr']]);
});

test('install: Chromium finds the page installable, its manifest without error', async () => {
  // Not in a private window (a new context is one), which is never offered
  // an install.
  const { chromium } = require('playwright-core');
  const profile = s.tempDir('profile');
  const site = await servedCopy();
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: s.findChromium(), args: ['--headless', '--disable-gpu', '--no-first-run', '--autoplay-policy=no-user-gesture-required'],
  });
  try {
    const page = await context.newPage();
    await page.goto(site.url);
    await waitWorker(page);
    const cdp = await context.newCDPSession(page);
    assert.deepEqual((await cdp.send('Page.getAppManifest')).errors, []);
    assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
  } finally {
    await context.close();
    cut(site);
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(site.dir, { recursive: true, force: true });
  }
});

test('install: a file the system opens in the installed page plays, as a chosen one', async () => {
  const { page, errors } = await s.openPage(browser, 'about:blank');
  // The launch queue as the installed app has it: its consumer is kept,
  // to be handed a launch.
  await page.addInitScript(() => {
    Object.defineProperty(window, 'launchQueue', { value: { setConsumer: (f) => { window.launchConsumer = f; } } });
  });
  await page.goto(base + '?src=/fixtures/DEMO.ZTR');
  await waitTurns(page, 3);
  const bytes = fs.readFileSync(path.join(fixtures, 'DEMO.ZTR'));
  await page.evaluate(async (data) => {
    const handle = await (await navigator.storage.getDirectory()).getFileHandle('OPENED.ZTR', { create: true });
    const writable = await handle.createWritable();
    await writable.write(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
    await writable.close();
    window.launchConsumer({ files: [handle] });
  }, bytes.toString('base64'));
  await waitTurns(page, 12, 1);
  assert.equal(await status(page), 'Playing OPENED.ZTR.');
  const record = await page.evaluate(() => window.zoetronRecord);
  assert.equal(record.ends[0].status, 0);  // the video that played was stopped
  assertRunShows(record.runs[1], path.join(fixtures, 'DEMO.ZTR'), [], 'opened');
  await page.close();
  assert.deepEqual(errors, []);
});

// The files the build's service worker keeps, with the hash it gives each.
function workerFiles(dir) {
  const text = fs.readFileSync(path.join(dir, 'zoetron-worker.js'), 'utf8');
  const list = text.match(/const files = \{\n([^}]*)\};/)[1];
  return Object.fromEntries([...list.matchAll(/'([^']+)': '([0-9a-f]{64})'/g)].map((m) => [m[1], m[2]]));
}

test('offline: the worker keeps the page, the player and the demo, each under the SHA-256 of its content', () => {
  const files = workerFiles(s.webBuild);
  for (const name of ['index.html', 'zoetron-main.js', 'zoetron-page.js', 'zoetron.js', 'zoetron.wasm',
    'manifest.webmanifest', 'icons/zoetron-192.png', 'demo/DEMO.ZTR', 'demo/TV.BLT', 'demo/TV.PAL']) {
    assert.ok(files[name], name + ' is not kept');
  }
  for (const [name, hash] of Object.entries(files)) {
    assert.equal(crypto.createHash('sha256').update(fs.readFileSync(path.join(s.webBuild, name))).digest('hex'), hash, name);
  }
});

// Writes the worker of the page in `dir` by the build's own step.
function writeWorker(dir) {
  const web = path.join(s.source, 'platform', 'web');
  execFileSync('cmake', ['-DDIR=' + dir, '-DTEMPLATE=' + path.join(web, 'zoetron-worker.js.in'), '-P', path.join(web, 'worker.cmake')]);
}

// A copy of the page's files, started with the tests' hooks, with its
// worker, served by a server of its own that can be cut.
async function servedCopy() {
  const dir = s.tempDir('site');
  for (const name of Object.keys(workerFiles(s.webBuild))) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.copyFileSync(path.join(s.webBuild, name), path.join(dir, name));
  }
  fs.copyFileSync(path.join(__dirname, 'hooked-main.js'), path.join(dir, 'zoetron-main.js'));
  writeWorker(dir);
  const served = await s.serve({ '/': dir }, { shipped: true });
  return { dir, ...served };
}

// Runs `body(site, context)` with a served copy and a browser context of its
// own, both closed and the copy removed afterwards, whatever happens.
async function inServedCopy(body) {
  const site = await servedCopy();
  const context = await browser.newContext();
  try {
    await body(site, context);
  } finally {
    await context.close();
    cut(site);
    fs.rmSync(site.dir, { recursive: true, force: true });
  }
}

function cut(served) {
  served.server.close();
  served.server.closeAllConnections();
}

// Waits until the page's `condition` (which may be async) holds.
async function waitAsync(page, condition, arg) {
  for (const until = Date.now() + 30000; Date.now() < until;) {
    if (await page.evaluate(condition, arg)) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('waited 30 s for ' + condition);
}

// Waits until the page is controlled by an active worker with nothing
// waiting or installing.
async function waitWorker(page) {
  await waitAsync(page, async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    return !!(navigator.serviceWorker.controller && registration && registration.active &&
              !registration.installing && !registration.waiting);
  });
}

test('offline: once opened, the page plays the demo and a dropped file with the network cut', () => inServedCopy(async (site, context) => {
  const { page, errors } = await s.openPage(context, site.url);
  await waitTurns(page, 3);
  await waitWorker(page);
  cut(site);
  await context.setOffline(true);
  await page.reload();
  await waitTurns(page, 12);
  assert.equal(await status(page), 'Playing DEMO.ZTR.');
  const demo = path.join(site.dir, 'demo');
  assertRunShows((await page.evaluate(() => window.zoetronRecord)).runs[0], path.join(demo, 'DEMO.ZTR'),
    ['--background', demo], 'offline demo');
  // A local file: dropped, it plays.
  const bytes = fs.readFileSync(path.join(fixtures, 'DEMO.ZTR')).toString('base64');
  await page.evaluate((data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], 'LOCAL.ZTR'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, bytes);
  await waitTurns(page, 12, 1);
  assert.equal(await status(page), 'Playing LOCAL.ZTR.');
  await page.close();
  assert.deepEqual(errors, []);
}));

test('offline: a new version is taken at the visit after the one that finds it, fetching only what changed, and kept offline', () => inServedCopy(async (site, context) => {
  const { page, errors } = await s.openPage(context, site.url);
  await waitWorker(page);
  const [first] = await page.evaluate(() => caches.keys());
  // A new version: another heading, and the worker written again.
  const index = path.join(site.dir, 'index.html');
  fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<h1>ZOETRON</h1>', '<h1>ZOETRON 2</h1>'));
  writeWorker(site.dir);
  const fetched = [];
  // What the worker fetches of its files (the browser fetches the worker).
  context.on('request', (request) => {
    const name = request.url().slice(site.url.length);
    if (request.serviceWorker() && name !== 'zoetron-worker.js') fetched.push(name);
  });
  const heading = () => page.locator('h1').textContent();
  await page.reload();
  assert.equal(await heading(), 'ZOETRON', 'the visit that finds the new version is served the one in use');
  // The new version in use, the old one's cache gone.
  await waitAsync(page, async (old) => {
    const names = await caches.keys();
    return names.length === 1 && names[0] !== old;
  }, first);
  await waitWorker(page);
  assert.deepEqual(fetched, ['index.html'], 'the worker fetched more than the changed file');
  cut(site);
  await context.setOffline(true);
  await page.reload();
  assert.equal(await heading(), 'ZOETRON 2');
  await waitTurns(page, 5);
  await page.close();
  assert.deepEqual(errors, []);
}));

test('offline: a new version whose files are not the ones hashed is not taken; the version in use stays', () => inServedCopy(async (site, context) => {
  const { page, errors } = await s.openPage(context, site.url);
  await waitWorker(page);
  // The worker of a new heading, beside a page with yet another one.
  const index = path.join(site.dir, 'index.html');
  const shipped = fs.readFileSync(index, 'utf8');
  fs.writeFileSync(index, shipped.replace('<h1>ZOETRON</h1>', '<h1>ZOETRON 2</h1>'));
  writeWorker(site.dir);
  fs.writeFileSync(index, shipped.replace('<h1>ZOETRON</h1>', '<h1>ZOETRON 3</h1>'));
  const state = await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    // The new worker, followed from the moment it is found.
    const ended = new Promise((resolve) => registration.addEventListener('updatefound', () => {
      const worker = registration.installing;
      worker.addEventListener('statechange', () => {
        if (worker.state === 'redundant' || worker.state === 'activated') resolve(worker.state);
      });
    }));
    await registration.update();
    return ended;
  });
  assert.equal(state, 'redundant');
  cut(site);
  await context.setOffline(true);
  await page.reload();
  assert.equal(await page.locator('h1').textContent(), 'ZOETRON');
  await waitTurns(page, 5);
  await page.close();
  assert.deepEqual(errors, []);
}));
