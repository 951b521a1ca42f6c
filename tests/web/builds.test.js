// The page's choice of the player's build: the SIMD build where the browser
// validates SIMD (Chromium does), the portable one where it is asked for or
// SIMD is refused; either plays every step as `ztr export` makes it, at
// natural size and zoomed.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const s = require('./support');

let session, fixtures, base, browser;

before(async () => {
  session = await s.startSession();
  ({ fixtures, base, browser } = session);
});

after(() => s.endSession(session));

const decode = (b64) => Buffer.from(b64, 'base64');

async function waitTurns(page, turns) {
  await page.waitForFunction((t) => {
    const runs = window.zoetronRecord.runs;
    return runs.length > 0 && runs[0].length >= t;
  }, turns, { timeout: 30000 });
}

// The screens of the first run by frame step: step k is what keystroke check
// k + 2 saw.
function stepsOf(run) {
  return run.filter((t) => t.turn >= 2).map((t) => ({ step: t.turn - 2, screen: decode(t.screen), dac: decode(t.dac) }));
}

function assertSteps(steps, exported, first, what) {
  assert.ok(steps.length >= 8, what + ': only ' + steps.length + ' steps');
  for (const { step, screen, dac } of steps) {
    const k = step - first;
    assert.ok(screen.equals(exported.screens[k]), what + ': the screen of step ' + step + ' differs');
    assert.ok(s.shownColours(dac).equals(exported.palettes[k]), what + ': the colours of step ' + step + ' differ');
  }
}

test('builds: the page loads the build the browser runs, and each plays as ztr export', async () => {
  const video = path.join(fixtures, 'DEMO.ZTR');
  const bg = ['--background', fixtures];
  const plain = s.exportVideo(video, ['--steps', '60', ...bg]);
  const zoomed = s.exportVideo(video, ['--steps', '60', '--zoom', '132', ...bg]);
  const cases = [
    { what: 'Chromium, which has SIMD', query: '', wasm: 'zoetron-simd.wasm' },
    { what: 'the portable build asked for', query: '&wasm=portable', wasm: 'zoetron.wasm' },
    {
      what: 'a browser that refuses SIMD',
      query: '',
      initScript: () => { WebAssembly.validate = () => false; },
      wasm: 'zoetron.wasm',
    },
  ];
  for (const c of cases) {
    const { page, errors } = await s.openPage(browser, base + '?src=/fixtures/DEMO.ZTR&bg=/fixtures/' + c.query,
      { initScript: c.initScript });
    // Natural size, then + (the scaler at 132) from the key's turn on.
    await waitTurns(page, 12);
    await page.keyboard.press('+');
    await waitTurns(page, 34);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.zoetronRecord.ends.length > 0, null, { timeout: 30000 });
    const r = await page.evaluate(() => window.zoetronRecord);
    const fetched = await page.evaluate(() => performance.getEntriesByType('resource')
      .map((e) => new URL(e.name).pathname.split('/').pop()).filter((n) => n.endsWith('.wasm')));
    await page.close();
    assert.deepEqual(errors, [], c.what);
    assert.deepEqual(fetched, [c.wasm], c.what);
    assert.equal(r.ends[0].status, 0, c.what);
    const turn = r.keys.find((k) => k.code === '+'.charCodeAt(0)).turn;
    const steps = stepsOf(r.runs[0]);
    assertSteps(steps.filter((t) => t.step < turn - 1), plain, 0, c.what + ', natural size');
    assertSteps(steps.filter((t) => t.step >= turn - 1), zoomed, turn - 1, c.what + ', zoomed');
  }
});

test('builds: a build that cannot be fetched is said, and nothing plays', async () => {
  const empty = s.tempDir('no-build');
  const { server: other, url } = await s.serve({ '/': s.webBuild, '/zoetron-simd.js': empty });
  try {
    const { page, errors } = await s.openPage(browser, url);
    await page.waitForFunction(() => document.getElementById('status').textContent !== '', null, { timeout: 30000 });
    assert.equal(await page.locator('#status').textContent(), 'The player could not be loaded.');
    assert.equal(await page.locator('#message').textContent(), "'zoetron-simd.js' could not be loaded");
    assert.deepEqual(await page.evaluate(() => window.zoetronRecord.runs), []);
    await page.close();
    assert.deepEqual(errors, []);
  } finally {
    other.close();
    fs.rmSync(empty, { recursive: true, force: true });
  }
});
