// The player in a page, in headless Chromium: the page's pictures equal
// those of `ztr export`, its sound is the export's sound scheduled without
// gap or overlap, and its keys, write-back, file opening and refusals are
// those of the headless player.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const s = require('./support');

let session, fixtures, base, browser;

before(async () => {
  session = await s.startSession((fixtures) => {
    const demo = fs.readFileSync(path.join(fixtures, 'DEMO.ZTR'));
    // Too short for its header and palette: not played.
    fs.writeFileSync(path.join(fixtures, 'SHORT.ZTR'), demo.subarray(0, 30));
    // Records damaged in the middle: those are skipped, the others played.
    const broken = Buffer.from(demo);
    broken.fill(0xEE, 20000, 20400);
    fs.writeFileSync(path.join(fixtures, 'BROKEN.ZTR'), broken);
    // The same video with a sound rate below what browsers play.
    const slow = Buffer.from(demo);
    slow.writeUInt16LE(2000, 10);
    fs.writeFileSync(path.join(fixtures, 'SLOW.ZTR'), slow);
  });
  ({ fixtures, base, browser } = session);
});

after(() => s.endSession(session));

const fixture = (name) => path.join(fixtures, name);
const decode = (b64) => Buffer.from(b64, 'base64');

// Waits until the current run has made at least `turns` keystroke checks.
async function waitTurns(page, turns, run = 0) {
  await page.waitForFunction(([t, r]) => {
    const runs = window.zoetronRecord.runs;
    return runs.length > r && runs[r].length >= t;
  }, [turns, run], { timeout: 30000 });
}

async function waitEnds(page, count) {
  await page.waitForFunction((n) => window.zoetronRecord.ends.length >= n, count, { timeout: 30000 });
}

async function record(page) {
  return page.evaluate(() => window.zoetronRecord);
}

// Waits for the player's `ends`-th end, closes the page and gives its record;
// the page must have raised no error.
async function finish(page, errors, ends = 1) {
  await waitEnds(page, ends);
  const r = await record(page);
  await page.close();
  assert.deepEqual(errors, []);
  return r;
}

// The page's screens of one run by frame step: step k is what keystroke
// check k + 2 saw.
function stepsOf(run) {
  return run.filter((t) => t.turn >= 2).map((t) => ({ step: t.turn - 2, screen: decode(t.screen), dac: decode(t.dac) }));
}

function assertSameScreen(actual, expected, what) {
  if (actual.equals(expected)) return;
  let i = 0;
  while (actual[i] === expected[i]) ++i;
  assert.fail(what + ': screens differ first at (' + (i % 320) + ', ' + Math.floor(i / 320) + ')');
}

function assertStepsMatch(steps, exported, first, what) {
  assert.ok(steps.length > 0, what + ': no steps recorded');
  for (const { step, screen, dac } of steps) {
    const k = step - first;
    assert.ok(k < exported.screens.length, what + ': step ' + step + ' not exported');
    assertSameScreen(screen, exported.screens[k], what + ', step ' + step);
    assert.ok(s.shownColours(dac).equals(exported.palettes[k]), what + ', step ' + step + ': colour tables differ');
  }
}

// Plays `query` until `turns` checks, presses `keys` (one per `gap` checks),
// and waits for the end; returns the record of the first run.
async function playWithKeys(query, keys, { turns = 12, gap = 6 } = {}) {
  const { page, errors } = await s.openPage(browser, base + query);
  await waitTurns(page, turns);
  let at = turns;
  for (const [i, key] of keys.entries()) {
    await page.keyboard.press(key);
    at += gap;
    if (i + 1 < keys.length) await waitTurns(page, at);  // the last key stops the player
  }
  return finish(page, errors);
}

test('pictures: every step equals ztr export, without and with the background', async () => {
  for (const [query, options, what] of [
    ['?src=/fixtures/DEMO.ZTR', [], 'no background'],
    ['?src=/fixtures/DEMO.ZTR&bg=/fixtures/', ['--background', fixtures], 'background'],
  ]) {
    const r = await playWithKeys(query, ['Escape'], { turns: 30 });
    const steps = stepsOf(r.runs[0]);
    const exported = s.exportVideo(fixture('DEMO.ZTR'), ['--steps', String(steps.length + 1), ...options]);
    assertStepsMatch(steps, exported, 0, what);
    assert.equal(r.ends[0].status, 0);
    // The first picture drawn after check 20 shows a step from 18 on.
    assert.ok(r.canvas, 'no canvas recorded');
    const shown = exported.screens.findIndex((e, k) => k >= 18 && e.equals(decode(r.canvas.screen)));
    assert.ok(shown >= 18, what + ': the canvas shows no exported step from 18 on');
    assertCanvasShows(r.canvas, exported.screens[shown], exported.palettes[shown]);
  }
});

// The canvas shows the screen through the colour table (v x 255 / 63) at
// 4:3: checked at the centre of every screen pixel whose neighbours within
// two pixels have its colour, where neither the sharp nor the smooth
// enlargement may change it.
function assertCanvasShows(canvas, screen, colours) {
  assert.ok(canvas, 'no canvas recorded');
  assert.ok(Math.abs(canvas.width * 3 - canvas.height * 4) <= 4, 'not 4:3: ' + canvas.width + ' x ' + canvas.height);
  const pixels = decode(canvas.pixels);
  let checked = 0;
  for (let y = 2; y < 198; y += 3) {
    for (let x = 2; x < 318; x += 3) {
      const c = screen[y * 320 + x];
      let flat = true;
      for (let dy = -2; dy <= 2 && flat; ++dy) for (let dx = -2; dx <= 2; ++dx) if (screen[(y + dy) * 320 + x + dx] !== c) flat = false;
      if (!flat) continue;
      const cx = Math.floor((x + 0.5) * canvas.width / 320), cy = Math.floor((y + 0.5) * canvas.height / 200);
      const at = (cy * canvas.width + cx) * 4;
      for (let k = 0; k < 3; ++k) {
        assert.ok(Math.abs(pixels[at + k] - colours[c * 3 + k]) <= 1, 'canvas at (' + cx + ', ' + cy + ') for screen (' + x + ', ' + y + ')');
      }
      ++checked;
    }
  }
  assert.ok(checked > 500, 'only ' + checked + ' pixels checked');
}

test('pictures: after + and after - the steps equal ztr export at zoom 132 and 124', async () => {
  const bg = ['--background', fixtures];
  const plain = s.exportVideo(fixture('DEMO.ZTR'), ['--steps', '60', ...bg]);
  for (const [key, zoom] of [['+', 132], ['-', 124]]) {
    const r = await playWithKeys('?src=/fixtures/DEMO.ZTR&bg=/fixtures/', [key, 'Escape'], { turns: 10, gap: 20 });
    const turn = r.keys.find((k) => k.code === key.charCodeAt(0)).turn;
    const zoomed = s.exportVideo(fixture('DEMO.ZTR'), ['--steps', '60', '--zoom', String(zoom), ...bg]);
    const steps = stepsOf(r.runs[0]);
    // Before the key, natural size; from its turn's step on, the video
    // starts again at the new zoom.
    assertStepsMatch(steps.filter((t) => t.step < turn - 1), plain, 0, 'before ' + key);
    const after = steps.filter((t) => t.step >= turn - 1);
    assert.ok(after.length >= 10);
    if (zoom > 128) {
      assertStepsMatch(after, zoomed, turn - 1, 'after ' + key);
    } else {
      // The smaller picture leaves the larger one's edge around it: inside
      // its rectangle (155 x 116 at (81, 38)) it is the export's.
      for (const { step, screen, dac } of after) {
        const k = step - (turn - 1);
        for (let y = 38; y < 38 + 116; ++y) {
          const row = screen.subarray(y * 320 + 81, y * 320 + 81 + 155);
          assert.ok(row.equals(zoomed.screens[k].subarray(y * 320 + 81, y * 320 + 81 + 155)), 'after -, step ' + step + ', row ' + y);
        }
        assert.ok(s.shownColours(dac).equals(zoomed.palettes[k]), 'after -, step ' + step + ': colour tables differ');
      }
    }
  }
});

// The files a reference run plays: the demo and its background.
function demoFiles(name = 'DEMO.ZTR') {
  return {
    [name]: fs.readFileSync(fixture(name)),
    'TV.BLT': fs.readFileSync(fixture('TV.BLT')),
    'TV.PAL': fs.readFileSync(fixture('TV.PAL')),
  };
}

const referenceKeys = (r) => r.keys.filter((k) => k.run === 0).map((k) => ({ turn: k.turn, code: k.code }));

test('keys: 1 and 2 change the colours as the headless player does; Esc and Space stop', async () => {
  for (const stop of ['Escape', ' ']) {
    const r = await playWithKeys('?src=/fixtures/DEMO.ZTR&bg=/fixtures/', ['1', '1', '2', '1', stop]);
    const keys = referenceKeys(r);
    assert.deepEqual(keys.map((k) => k.code), [49, 49, 50, 49, stop === ' ' ? 32 : 27]);
    const ref = s.runReference(demoFiles(), 'DEMO', keys);
    assert.equal(r.ends[0].status, ref.status);
    assert.ok(decode(r.ends[0].dac).equals(ref.dac), 'final colour tables differ');
    assertSameScreen(decode(r.ends[0].screen), ref.screen, 'final screen');
    // Each brightness key changes the colours at the step of its turn.
    const steps = stepsOf(r.runs[0]);
    for (const k of keys.slice(0, 4)) {
      const before = steps.find((t) => t.step === k.turn - 2);
      const at = steps.find((t) => t.step === k.turn - 1);
      assert.ok(before && at && !before.dac.equals(at.dac), 'key ' + k.code + ' at check ' + k.turn);
    }
  }
});

test('keys: P offers a download equal to the file the headless player writes', async () => {
  const { page, errors } = await s.openPage(browser, base + '?src=/fixtures/DEMO.ZTR&bg=/fixtures/');
  await waitTurns(page, 12);
  await page.keyboard.press('2');
  await waitTurns(page, 18);
  await page.keyboard.press('P');
  await waitEnds(page, 1);
  const r = await record(page);
  const link = page.locator('#download');
  await link.waitFor({ state: 'visible' });
  const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
  assert.equal(download.suggestedFilename(), 'DEMO.ZTR');
  const saved = fs.readFileSync(await download.path());
  const ref = s.runReference(demoFiles(), 'DEMO', referenceKeys(r));
  assert.equal(r.ends[0].status, ref.status);
  assert.ok(!saved.equals(fs.readFileSync(fixture('DEMO.ZTR'))), 'the file did not change');
  assert.ok(saved.equals(ref.files['DEMO.ZTR']), 'the download differs from the headless player\'s file');
  assert.deepEqual(r.ends[0].lines, ref.printed);
  assert.equal(await page.locator('#message').textContent(), "Updating file 'DEMO.ZTR' with adjusted color palette.");
  // "Play again" plays the file as the player left it.
  await page.click('#again');
  await waitTurns(page, 5, 1);
  await page.keyboard.press('Escape');
  await waitEnds(page, 2);
  const again = s.runReference({ ...demoFiles(), 'DEMO.ZTR': saved }, 'DEMO', [{ turn: 4, code: 27 }]);
  const second = stepsOf((await record(page)).runs[1]);
  assert.ok(second[0].dac.equals(again.dac), 'the second run does not show the updated palette');
  await page.close();
  assert.deepEqual(errors, []);
});

// Plays `query` until `blocks` sound blocks were handed over, then stops it
// with Esc; returns the record.
async function playBlocks(query, blocks) {
  const { page, errors } = await s.openPage(browser, base + query);
  await page.evaluate(() => { window.zoetronRecord.capture = false; });
  await page.waitForFunction((n) => window.zoetronRecord.blocks.length >= n, blocks, { timeout: 30000 });
  await page.keyboard.press('Escape');
  return finish(page, errors);
}

test('sound: the blocks handed to Web Audio are the export\'s sound, each starting where the one before ends', async () => {
  const { blocks } = await playBlocks('?src=/fixtures/DEMO.ZTR', 152);
  const exported = s.exportVideo(fixture('DEMO.ZTR'), ['--steps', String(blocks.length)]);
  const samples = Buffer.concat(blocks.map((b) => decode(b.samples)));
  assert.ok(samples.equals(exported.wav.samples.subarray(0, samples.length)), 'samples differ');
  let played = 0;
  for (let i = 1; i < blocks.length; ++i) {
    assert.ok(Math.abs(blocks[i].when - (blocks[i - 1].when + blocks[i - 1].duration)) < 1e-9, 'block ' + i + ' does not start at the end of the one before');
    assert.ok(blocks[i].queuedAt < blocks[i].when, 'block ' + i + ' was queued after the one before ended');
    played += blocks[i - 1].duration;
  }
  assert.ok(played >= 10, 'ran ' + played + ' s');
  assert.equal(blocks[0].rate, exported.wav.rate);
});

test('sound: a rate below 3000 is played with each sample repeated', async () => {
  const r = await playBlocks('?src=/fixtures/SLOW.ZTR', 3);
  const exported = s.exportVideo(fixture('SLOW.ZTR'), ['--steps', String(r.blocks.length)]);
  const samples = Buffer.concat(r.blocks.map((b) => decode(b.samples)));
  assert.ok(samples.equals(exported.wav.samples.subarray(0, samples.length)));
  for (const b of r.blocks) {
    assert.equal(b.repeat, 2);
    assert.equal(b.rate, 4000);
    assert.ok(b.repeated);
  }
});

// Drops files made in the page from the fixtures' bytes.
async function dropFiles(page, files) {
  const list = Object.entries(files).map(([name, bytes]) => ({ name, data: bytes.toString('base64') }));
  await page.evaluate((items) => {
    const transfer = new DataTransfer();
    for (const { name, data } of items) {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], name));
    }
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, list);
}

test('files: a dropped video plays with its background files, names in any case', async () => {
  const { page, errors } = await s.openPage(browser, base + '?src=/fixtures/DEMO.ZTR');
  await waitTurns(page, 5);
  await dropFiles(page, {
    'demo.ztr': fs.readFileSync(fixture('DEMO.ZTR')),
    'tv.blt': fs.readFileSync(fixture('TV.BLT')),
    'Tv.Pal': fs.readFileSync(fixture('TV.PAL')),
  });
  await waitTurns(page, 20, 1);
  await page.keyboard.press('Escape');
  const r = await finish(page, errors, 2);
  const steps = stepsOf(r.runs[1]);
  assertStepsMatch(steps, s.exportVideo(fixture('DEMO.ZTR'), ['--steps', String(steps.length + 1), '--background', fixtures]), 0, 'dropped');
});

test('files: a damaged video is refused or played as the native player does, and the page goes on', async () => {
  const { page, errors } = await s.openPage(browser, base + '?src=/fixtures/SHORT.ZTR');
  await waitEnds(page, 1);
  const short = s.runReference({ 'SHORT.ZTR': fs.readFileSync(fixture('SHORT.ZTR')) }, 'SHORT', [{ turn: 1, code: 27 }]);
  let r = await record(page);
  assert.equal(r.ends[0].status, short.status);
  assert.equal(short.status, 2);
  // The same refusal as the native player's, shown in the page.
  assert.ok(short.errors.length === 1 && short.errors[0].startsWith('zoetron: '), short.errors.join('\n'));
  assert.deepEqual(r.ends[0].errors, short.errors);
  assert.equal(await page.locator('#message').textContent(), short.errors[0]);
  assert.match(await page.locator('#status').textContent(), /could not be opened/);
  assert.ok(await page.locator('#again').isVisible());
  await dropFiles(page, { 'BROKEN.ZTR': fs.readFileSync(fixture('BROKEN.ZTR')) });
  await waitTurns(page, 40, 0);
  await page.keyboard.press('Escape');
  await waitEnds(page, 2);
  r = await record(page);
  assert.equal(await page.locator('#status').textContent(), 'Stopped.');
  await page.close();
  assert.deepEqual(errors, []);
  assert.equal(r.runs.length, 1, 'the refused video made no keystroke check');
  assert.equal(r.ends[1].status, 0);
  const steps = stepsOf(r.runs[0]);
  assertStepsMatch(steps, s.exportVideo(fixture('BROKEN.ZTR'), ['--steps', String(steps.length + 1)]), 0, 'damaged records');
});

test('screen: F11, Alt+Enter and the button toggle full screen; the on-screen keys type', async () => {
  const { page, errors } = await s.openPage(browser, base + '?src=/fixtures/DEMO.ZTR');
  await waitTurns(page, 5);
  const full = () => page.evaluate(() => (document.fullscreenElement ? document.fullscreenElement.id : ''));
  await page.keyboard.press('F11');
  await page.waitForFunction(() => document.fullscreenElement);
  assert.equal(await full(), 'screen');
  await page.keyboard.press('Alt+Enter');
  await page.waitForFunction(() => !document.fullscreenElement);
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement);
  await page.keyboard.press('F11');
  await page.waitForFunction(() => !document.fullscreenElement);
  await page.click('#buttons [data-key="50"]');
  await page.click('#buttons [data-key="27"]');
  const r = await finish(page, errors, 1);
  assert.deepEqual(r.keys.map((k) => k.code), [50, 27]);
});

test('keys: extended keys arrive as 0 and their code; the buffer keeps 15 keystrokes', async () => {
  const { page, errors } = await s.openPage(browser, base + '?src=/fixtures/DEMO.ZTR');
  await waitTurns(page, 5);
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('F10');
  await waitTurns(page, 12);
  // Twenty keystrokes at once, before the player looks again.
  await page.evaluate(() => {
    for (let i = 0; i < 20; ++i) window.dispatchEvent(new KeyboardEvent('keydown', { key: '2', bubbles: true }));
  });
  await page.waitForFunction(() => window.zoetronRecord.keys.length >= 17, null, { timeout: 30000 });
  await page.keyboard.press('Escape');
  const r = await finish(page, errors, 1);
  assert.deepEqual(r.keys.map((k) => k.code), [256 + 72, 256 + 68, ...Array(15).fill(50), 27]);
  // One keystroke per turn: the buffered ones are read at successive checks.
  for (let i = 3; i < 17; ++i) assert.equal(r.keys[i].turn, r.keys[i - 1].turn + 1);
});

test('sound: without a gesture the video plays silently; "Sound on" starts it again with sound', async () => {
  const quiet = await s.launch({ autoplay: false });
  try {
    const { page, errors } = await s.openPage(quiet, base + '?src=/fixtures/DEMO.ZTR');
    await waitTurns(page, 40);
    assert.equal((await record(page)).blocks.length, 0);
    await page.click('#sound');
    await page.waitForFunction(() => window.zoetronRecord.blocks.length >= 3, null, { timeout: 30000 });
    await page.keyboard.press('Escape');
    await waitEnds(page, 2);
    const r = await record(page);
    assert.equal(r.runs.length, 2);
    assert.ok(!(await page.locator('#sound').isVisible()));
    // After the gesture the AudioContext is made at the video's own rate.
    assert.equal(await page.evaluate(() => window.zoetronPage.module.audioContext.sampleRate), 11025);
    await page.close();
    assert.deepEqual(errors, []);
  } finally {
    await quiet.close();
  }
});

test('sound: a suspended AudioContext neither stops the player nor keeps its blocks', async () => {
  const { page, errors } = await s.openPage(browser, base + '?src=/fixtures/DEMO.ZTR');
  await page.evaluate(() => { window.zoetronRecord.capture = false; });
  await page.waitForFunction(() => window.zoetronRecord.blocks.length >= 5, null, { timeout: 30000 });
  await page.evaluate(() => window.zoetronPage.module.audioContext.suspend());
  const turn = await page.evaluate(() => window.zoetronRecord.lastTurn);
  const blocks = await page.evaluate(() => window.zoetronRecord.blocks.length);
  // Silent, the player goes on at the sound's pace.
  await page.waitForFunction((t) => window.zoetronRecord.lastTurn >= t + 30, turn, { timeout: 30000 });
  assert.ok((await page.evaluate(() => window.zoetronRecord.blocks.length)) <= blocks + 1);
  await page.evaluate(() => window.zoetronPage.module.audioContext.resume());
  await page.waitForFunction((n) => window.zoetronRecord.blocks.length >= n + 5, blocks, { timeout: 30000 });
  await page.keyboard.press('Escape');
  const r = await finish(page, errors, 1);
  assert.equal(r.ends[0].status, 0);
  // After the pause the blocks follow each other again without a gap.
  const last = r.blocks.slice(-4);
  for (let i = 1; i < last.length; ++i) assert.ok(Math.abs(last[i].when - (last[i - 1].when + last[i - 1].duration)) < 1e-9);
});

test('a machine too slow for the sound still shows the pictures and takes the keys', async () => {
  const { page, errors } = await s.openPage(browser, base + '?src=/fixtures/DEMO.ZTR');
  await page.evaluate(() => { window.zoetronRecord.capture = false; });
  await page.waitForFunction(() => window.zoetronRecord.lastTurn >= 3, null, { timeout: 30000 });
  // Each turn now takes longer than a sound block plays (67 ms).
  await page.evaluate(() => { window.zoetronRecord.slowTurnMs = 90; });
  const turn = await page.evaluate(() => window.zoetronRecord.lastTurn);
  await page.waitForFunction((t) => window.zoetronRecord.lastTurn >= t + 10, turn, { timeout: 30000 });
  await page.keyboard.press('Escape');
  const r = await finish(page, errors, 1);
  assert.equal(r.ends[0].status, 0);
  assert.equal(r.keys[r.keys.length - 1].code, 27);
});

// The page's private files (the origin's private file system) stand in for
// files chosen through the File System Access API: the same handles, with
// createWritable, without a picker.
async function putPrivateFile(page, name, bytes) {
  await page.evaluate(async ([n, data]) => {
    const handle = await (await navigator.storage.getDirectory()).getFileHandle(n, { create: true });
    const writable = await handle.createWritable();
    await writable.write(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
    await writable.close();
  }, [name, bytes.toString('base64')]);
}

async function readPrivateFile(page, name) {
  return decode(await page.evaluate(async (n) => {
    const handle = await (await navigator.storage.getDirectory()).getFileHandle(n);
    const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return btoa(s);
  }, name));
}

// Plays the private file as a chosen one: its bytes and its handle.
async function playPrivateFile(page, name) {
  await page.evaluate(async (n) => {
    const handle = await (await navigator.storage.getDirectory()).getFileHandle(n);
    const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
    window.zoetronPage.play([{ name: n, bytes, handle }]);
  }, name);
}

test('write-back: the chosen file gets only the palette, and only while it holds the palette that was played', async () => {
  const demo = fs.readFileSync(fixture('DEMO.ZTR'));
  const paletteEnd = 24 + demo.readInt16LE(22) * 3;
  const withByte = (at, value) => {
    const b = Buffer.from(demo);
    b[at] = value;
    return b;
  };
  const framesRewritten = Buffer.from(demo);
  framesRewritten.fill(0xEE, demo.length - 300);
  const written = 'DEMO.ZTR was written back.';
  const cases = [
    // What the file holds when "Write it back" is pressed, and the status.
    ['unchanged', demo, written],
    ['frames rewritten after the open, header and palette kept', framesRewritten, written],
    ['another palette after the open', withByte(24, demo[24] ^ 0x3F), "'DEMO.ZTR' was left untouched: its palette is no longer the one that was played"],
    ['another header after the open', withByte(0, demo[0] ^ 0xFF), "'DEMO.ZTR' was left untouched: its header is no longer the one that was played"],
    ['cut inside its palette', demo.subarray(0, 100), "'DEMO.ZTR' was left untouched: it is 100 bytes, shorter than its header and palette (" + paletteEnd + ' bytes)'],
  ];
  const { page, errors } = await s.openPage(browser, base + '?src=/fixtures/DEMO.ZTR');
  await waitTurns(page, 1);
  for (const [i, [what, replaced, status]] of cases.entries()) {
    const run = i + 1;  // run 0 is the video of ?src=
    await putPrivateFile(page, 'DEMO.ZTR', demo);
    await playPrivateFile(page, 'DEMO.ZTR');
    await waitTurns(page, 12, run);
    await page.keyboard.press('2');
    await waitTurns(page, 18, run);
    await page.keyboard.press('P');
    await waitEnds(page, run + 1);
    const keys = (await record(page)).keys.filter((k) => k.run === run).map((k) => ({ turn: k.turn, code: k.code }));
    const ref = s.runReference({ 'DEMO.ZTR': demo }, 'DEMO', keys);
    const palette = ref.files['DEMO.ZTR'].subarray(24, paletteEnd);
    assert.ok(!palette.equals(demo.subarray(24, paletteEnd)), what + ': P changed no colour');
    await putPrivateFile(page, 'DEMO.ZTR', replaced);
    await page.click('#writeback');
    await page.waitForFunction(() => /written back|untouched/.test(document.getElementById('status').textContent), null, { timeout: 30000 });
    assert.equal(await page.locator('#status').textContent(), status, what);
    const after = await readPrivateFile(page, 'DEMO.ZTR');
    if (status === written) {
      const expected = Buffer.concat([replaced.subarray(0, 24), palette, replaced.subarray(paletteEnd)]);
      assert.ok(after.equals(expected), what + ': not the file with only its palette replaced');
      if (replaced === demo) assert.ok(after.equals(ref.files['DEMO.ZTR']), what + ': not the headless player\'s file');
    } else {
      assert.ok(after.equals(replaced), what + ': the refused file changed');
    }
  }
  await page.close();
  assert.deepEqual(errors, []);
});

// A port on 127.0.0.1 that nothing listens on.
async function closedPort() {
  const probe = require('node:net').createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

async function lines(page) {
  return page.evaluate(() => ['status', 'message'].map((id) => {
    const element = document.getElementById(id);
    return { text: element.textContent, elements: element.children.length };
  }));
}

test('messages: a ?src= that cannot be fetched is said; names are shown as text; a new status clears the lines before it', async () => {
  const unreachable = 'http://127.0.0.1:' + (await closedPort()) + '/X.ZTR';
  for (const [src, message] of [
    ['/fixtures/NOPE.ZTR', "'/fixtures/NOPE.ZTR' does not exist (404 Not Found)"],
    [unreachable, "'" + unreachable + "' could not be fetched: Failed to fetch"],
  ]) {
    const { page, errors } = await s.openPage(browser, base + '?src=' + encodeURIComponent(src));
    await page.waitForFunction(() => document.getElementById('status').textContent !== '', null, { timeout: 30000 });
    assert.deepEqual(await lines(page), [{ text: 'The video could not be fetched.', elements: 0 }, { text: message, elements: 0 }], src);
    assert.equal((await record(page)).runs.length, 0);
    await page.close();
    assert.deepEqual(errors, []);
  }
  // A refused video whose name is markup: the refusal shows the name as
  // text; a drop without a video then leaves no line of it.
  const { page, errors } = await s.openPage(browser, base + '?src=/fixtures/DEMO.ZTR');
  await waitTurns(page, 3);
  const name = '<img src=x onerror=window.marked=1>';
  const short = fs.readFileSync(fixture('SHORT.ZTR'));
  await dropFiles(page, { [name + '.ZTR']: short });
  await waitEnds(page, 2);
  const refusal = s.runReference({ [name + '.ZTR']: short }, name, [{ turn: 1, code: 27 }]).errors;
  assert.equal(refusal.length, 1);
  assert.ok(refusal[0].includes(name), refusal[0]);
  assert.deepEqual(await lines(page), [{ text: 'The video could not be opened.', elements: 0 }, { text: refusal[0], elements: 0 }]);
  await dropFiles(page, { 'notes.txt': Buffer.from('not a video') });
  await page.waitForFunction(() => /No video/.test(document.getElementById('status').textContent), null, { timeout: 30000 });
  assert.deepEqual(await lines(page), [{ text: 'No video among the files: a video\'s name ends in ".ZTR".', elements: 0 }, { text: '', elements: 0 }]);
  assert.equal(await page.evaluate(() => window.marked), undefined);
  await page.close();
  assert.deepEqual(errors, []);
});

test('messages: a background that cannot be fetched is a warning, and the video plays without it', async () => {
  const bg = 'http://127.0.0.1:' + (await closedPort()) + '/';
  const warning = "Warning: '" + bg + "TV.BLT' could not be fetched: Failed to fetch; the video plays without its background.";
  const { page, errors } = await s.openPage(browser, base + '?src=/fixtures/DEMO.ZTR&bg=' + encodeURIComponent(bg));
  await waitTurns(page, 20);
  assert.deepEqual(await lines(page), [{ text: 'Playing DEMO.ZTR.', elements: 0 }, { text: warning, elements: 0 }]);
  await page.keyboard.press('Escape');
  const r = await finish(page, errors);
  assert.equal(r.ends[0].status, 0);
  const steps = stepsOf(r.runs[0]);
  assertStepsMatch(steps, s.exportVideo(fixture('DEMO.ZTR'), ['--steps', String(steps.length + 1)]), 0, 'without its background');
});
