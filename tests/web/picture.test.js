// The picture in a page, in headless Chromium: at each picture the page
// draws (a few sampled), the canvas shows the screen memory through the
// colour table (v x 255 / 63 rounded), drawn with WebGL2 and with the 2D
// canvas, and after the WebGL context is lost; the first picture is the
// first step's, with the loading sign up until it, and the sign goes when
// nothing plays.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const s = require('./support');

let session, fixtures, base, browser;

before(async () => {
  session = await s.startSession((fixtures) => {
    fs.writeFileSync(path.join(fixtures, 'SHORT.ZTR'), fs.readFileSync(path.join(fixtures, 'DEMO.ZTR')).subarray(0, 30));
  });
  ({ fixtures, base, browser } = session);
});

after(() => s.endSession(session));

const decode = (b64) => Buffer.from(b64, 'base64');
const shown = (six) => Math.floor((six * 255 + 31) / 63);

// The canvas's own pixels against the screen and the 6-bit colour table:
// at the centre of every screen pixel when the canvas is a whole multiple
// of the screen (each screen pixel is then a block of its colour), else at
// those whose neighbours have their colour.
function assertShows(sample, what) {
  const pixels = decode(sample.pixels), screen = decode(sample.screen), dac = decode(sample.dac);
  const k = sample.width / 320;
  const whole = Number.isInteger(k) && sample.height === 200 * k;
  let checked = 0;
  for (let y = 1; y < 199; ++y) {
    for (let x = 1; x < 319; ++x) {
      const c = screen[y * 320 + x];
      if (!whole && [-1, 0, 1].some((dy) => [-1, 0, 1].some((dx) => screen[(y + dy) * 320 + x + dx] !== c))) continue;
      const cx = Math.floor((x + 0.5) * sample.width / 320), cy = Math.floor((y + 0.5) * sample.height / 200);
      const at = (cy * sample.width + cx) * 4;
      for (let i = 0; i < 3; ++i) {
        const want = shown(dac[c * 3 + i]);
        if (Math.abs(pixels[at + i] - want) > (whole ? 0 : 1)) {
          assert.fail(what + ': canvas (' + cx + ', ' + cy + ') has ' + pixels[at + i] + ' for screen (' + x + ', ' + y +
            ') colour ' + c + ', channel ' + i + ': ' + want);
        }
      }
      ++checked;
    }
  }
  assert.ok(checked > 20000, what + ': only ' + checked + ' pixels checked');
}

async function webgl2() {
  const page = await browser.newPage();
  const has = await page.evaluate(() => !!document.createElement('canvas').getContext('webgl2'));
  await page.close();
  return has;
}

async function openSampling(query, samples, before) {
  const { page, errors } = await s.openPage(browser, base + query, { initScript: before });
  await page.evaluate((list) => {
    window.zoetronRecord.capture = false;
    window.zoetronRecord.presentSamples = list;
  }, samples);
  return { page, errors };
}

test('pictures: the canvas shows the screen through the colour table at each picture drawn, with WebGL2 and with the 2D canvas', async (t) => {
  const exported = s.exportVideo(path.join(fixtures, 'DEMO.ZTR'), ['--steps', '1']);
  // The 2D canvas draws through its OffscreenCanvas, or into itself where
  // the browser has none.
  const noOffscreen = () => { delete HTMLCanvasElement.prototype.transferControlToOffscreen; };
  const ways = [['&picture=webgl', 'webgl'], ['&picture=2d', '2d'], ['&picture=2d', '2d', noOffscreen]];
  for (const [query, way, before] of ways) {
    if (way === 'webgl' && !(await webgl2())) {
      t.diagnostic('this browser offers no WebGL2: only the 2D canvas is checked');
      continue;
    }
    const samples = [2, 9, 17, 30, 44];
    const { page, errors } = await openSampling('?src=/fixtures/DEMO.ZTR' + query, samples, before);
    await page.waitForFunction((n) => window.zoetronRecord.presented.length >= n, samples.length, { timeout: 30000 });
    const r = await page.evaluate(() => window.zoetronRecord);
    const drawnInto = await page.evaluate(() => window.zoetronPage.module.pictureSurface.constructor.name);
    await page.close();
    assert.deepEqual(errors, []);
    assert.equal(drawnInto, before || way === 'webgl' ? 'HTMLCanvasElement' : 'OffscreenCanvas');
    // The first picture is the first step's, and the sign was up until it.
    assert.ok(decode(r.firstPresent.screen).equals(exported.screens[0]), way + ': the first picture is not the first step');
    assert.equal(r.firstPresent.loadingShown, true);
    for (const [i, sample] of r.presented.entries()) {
      assert.equal(sample.way, way);
      assertShows(sample, way + ', picture ' + samples[i]);
    }
  }
});

test('pictures: a lost WebGL context gives way to the 2D canvas, which shows the last picture at once and the next ones', async (t) => {
  if (!(await webgl2())) {
    t.skip('this browser offers no WebGL2');
    return;
  }
  const { page, errors } = await openSampling('?src=/fixtures/DEMO.ZTR&picture=webgl', []);
  await page.waitForFunction(() => window.zoetronRecord.presents >= 5, null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => window.zoetronLastPresent.way), 'webgl');
  await page.evaluate(() => {
    const module = window.zoetronPage.module;
    window.zoetronLost = module.canvas;
    module.canvas.getContext('webgl2').getExtension('WEBGL_lose_context').loseContext();
  });
  await page.waitForFunction(() => window.zoetronPage.module.canvas !== window.zoetronLost, null, { timeout: 30000 });
  // At once, before any other picture: the last one, on the new canvas.
  const atOnce = await page.evaluate(() => {
    const module = window.zoetronPage.module;
    const canvas = module.pictureSurface;
    const b64 = (bytes) => {
      let text = '';
      for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      return btoa(text);
    };
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    copy.getContext('2d').drawImage(canvas, 0, 0);
    const pixels = copy.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const last = window.zoetronLastPresent;
    return { inPage: document.contains(module.canvas) && !document.contains(window.zoetronLost), width: canvas.width, height: canvas.height,
      pixels: b64(new Uint8Array(pixels.buffer)), screen: b64(last.screen), dac: b64(last.dac) };
  });
  assert.equal(atOnce.inPage, true);
  assertShows(atOnce, 'after the loss');
  const from = await page.evaluate(() => window.zoetronRecord.presents);
  await page.evaluate((n) => { window.zoetronRecord.presentSamples = [n + 3, n + 12]; }, from);
  await page.waitForFunction(() => window.zoetronRecord.presented.length >= 2, null, { timeout: 30000 });
  const r = await page.evaluate(() => window.zoetronRecord);
  await page.close();
  assert.deepEqual(errors, []);
  for (const sample of r.presented) {
    assert.equal(sample.way, '2d');
    assertShows(sample, 'the 2D canvas after the loss');
  }
});

test('loading sign: gone once a video is refused or cannot be fetched', async () => {
  for (const query of ['?src=/fixtures/SHORT.ZTR', '?src=/fixtures/NONE.ZTR']) {
    const page = await browser.newPage();
    await page.goto(base + query);
    await page.waitForFunction(() => /could not/.test(document.getElementById('status').textContent), null, { timeout: 30000 });
    assert.equal(await page.locator('#loading').isHidden(), true, query);
    await page.close();
  }
});

test('pictures: when the screen\'s box grows or shrinks, the picture is drawn again at its whole multiple', async () => {
  for (const [width, height] of [[1600, 1000], [420, 700]]) {
    const { page, errors } = await openSampling('?src=/fixtures/DEMO.ZTR&picture=2d', []);
    await page.waitForFunction(() => window.zoetronRecord.presents >= 3, null, { timeout: 30000 });
    const before = await page.evaluate(() => window.zoetronPage.module.pictureSurface.width);
    await page.setViewportSize({ width, height });
    await page.waitForFunction((w) => window.zoetronPage.module.pictureSurface.width !== w, before, { timeout: 30000 });
    const from = await page.evaluate(() => window.zoetronRecord.presents);
    await page.evaluate((n) => { window.zoetronRecord.presentSamples = [n + 2]; }, from);
    await page.waitForFunction(() => window.zoetronRecord.presented.length >= 1, null, { timeout: 30000 });
    const r = await page.evaluate(() => window.zoetronRecord);
    const shown = await page.evaluate(() => {
      const box = document.getElementById('canvas').getBoundingClientRect();
      return { w: box.width, h: box.height, page: document.documentElement.scrollWidth };
    });
    await page.close();
    assert.deepEqual(errors, []);
    const sample = r.presented[0];
    const what = width + ' x ' + height;
    assert.equal(sample.width, 320 * Math.max(1, Math.floor(Math.min(shown.w / 320, shown.h / 200))), what);
    assert.ok(Math.abs(shown.w * 3 - shown.h * 4) <= 4, what + ': not 4:3: ' + shown.w + ' x ' + shown.h);
    assert.ok(shown.w <= width, what + ': the picture is ' + shown.w + ' wide');
    assertShows(sample, what);
  }
});
