// What the page plays, heard through a tap on its output: on a steady run,
// and under a main thread busy 30 ms out of every 50, the samples played are
// those of `ztr export`'s WAV, in order, none twice and none summed, with
// only the gaps the page counts between them; through the AudioWorklet and
// through the chain of buffers without one. Pause holds the steps and the
// sound and keeps the blocks; the volume and mute scale what is played.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const s = require('./support');
const { addTap, takeTap } = require('./tap');

let session, fixtures, base, browser;

before(async () => {
  session = await s.startSession((fixtures) => {
    execFileSync(path.join(s.build, 'tools', 'zoemak', 'zoemak'), ['--demo', '-o', 'FRAMES', '--demo-frames', 'frames'], { cwd: fixtures, stdio: 'ignore' });
    // Blocks of 10 ms (110 samples at 11025 Hz), shorter than a busy spell.
    execFileSync(path.join(s.build, 'tools', 'zoemak', 'zoemak'), ['--fps', '100', '--audio', 'frames/sound.wav', 'frames/frame%04d.png', '-o', 'SHORT10.ZTR'],
      { cwd: fixtures, stdio: 'ignore' });
    const slow = fs.readFileSync(path.join(fixtures, 'DEMO.ZTR'));
    slow.writeUInt16LE(2000, 10);
    fs.writeFileSync(path.join(fixtures, 'SLOW.ZTR'), slow);
  });
  ({ fixtures, base, browser } = session);
});

after(() => s.endSession(session));

// Opens the page on `clip` with the tap, the worklet hidden for `chain`.
// The screens are recorded with `screens`; with `only44100` the browser
// makes every AudioContext at 44100 Hz and refuses any other rate.
async function open(clip, { chain = false, screens = false, only44100 = false } = {}) {
  const setup = async (p) => {
    await addTap(p, { hideWorklet: chain });
    if (only44100) {
      await p.addInitScript(() => {
        const Context = window.AudioContext;
        window.AudioContext = class extends Context {
          constructor(options) {
            if (options && options.sampleRate && options.sampleRate !== 44100) throw new DOMException('rate refused', 'NotSupportedError');
            super({ sampleRate: 44100 });
          }
        };
      });
    }
    if (!screens) await p.addInitScript(() => { window.zoetronRecord.capture = false; });
  };
  return s.openPage(browser, base + '?src=/fixtures/' + clip, { setup });
}

const waitBlocks = (page, n) => page.waitForFunction((k) => window.zoetronRecord.blocks.length >= k, n, { timeout: 60000 });

// Stops the player and gives the tap's recording and the page's record.
async function stopAndTake(page, errors) {
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.zoetronRecord.ends.length >= 1, null, { timeout: 30000 });
  const tap = await takeTap(page);
  const r = await page.evaluate(() => window.zoetronRecord);
  await page.close();
  assert.deepEqual(errors, []);
  return { tap, r };
}

// The recording without the gaps the page counted, from its first sound to
// its last.
function heard(tap, spans) {
  const kept = [];
  let at = tap.frame;
  for (const [from, to] of spans) {
    for (; at < from; ++at) kept.push(tap.samples[at - tap.frame]);
    at = Math.max(at, to);
  }
  for (; at < tap.frame + tap.samples.length; ++at) kept.push(tap.samples[at - tap.frame]);
  let first = kept.findIndex((v) => v !== 0);
  let last = kept.length - 1;
  while (last > first && kept[last] === 0) --last;
  return kept.slice(first, last + 1);
}

// The export's samples as the page plays them: (v - 128) / 128, each
// repeated `repeat` times, from its first sound.
function expected(clip, steps, repeat = 1) {
  const { wav } = s.exportVideo(path.join(fixtures, clip), ['--steps', String(steps)]);
  const first = wav.samples.findIndex((v) => v !== 128);
  const out = [];
  for (const v of wav.samples.subarray(first)) for (let k = 0; k < repeat; ++k) out.push((v - 128) / 128);
  return { rate: wav.rate, samples: out };
}

function assertSamePrefix(played, wanted, what) {
  assert.ok(played.length <= wanted.length, what + ': ' + played.length + ' samples played, ' + wanted.length + ' exported');
  for (let i = 0; i < played.length; ++i) {
    if (played[i] !== wanted[i]) {
      assert.fail(what + ': sample ' + i + ' of ' + played.length + ' is ' + played[i] + ', exported ' + wanted[i] +
        '; played from there: ' + Array.from(played.slice(i, i + 6)).join(' ') + '; exported: ' + wanted.slice(i, i + 6).join(' '));
    }
  }
}

const peak = (list) => list.reduce((m, v) => Math.max(m, Math.abs(v)), 0);

test('sound: on a steady run the page plays the export\'s samples, at the video\'s own rate where the browser takes it, none added or lost', async () => {
  for (const [clip, repeat, rate, blocks, only44100] of [
    ['DEMO.ZTR', 1, 11025, 40, false],
    ['SLOW.ZTR', 2, 4000, 8, false],
    // A browser that refuses the video's rate: the context it had plays
    // each sample four times.
    ['DEMO.ZTR', 4, 44100, 20, true],
  ]) {
    const { page, errors } = await open(clip, { only44100 });
    await waitBlocks(page, blocks);
    const { tap, r } = await stopAndTake(page, errors);
    assert.equal(tap.rate, rate, clip + ': the AudioContext\'s rate');
    assert.equal(r.gaps, r.gapSpans.length);
    const played = heard(tap, r.gapSpans);
    assert.ok(played.length >= (blocks - 3) * 735 * repeat, clip + ': only ' + played.length + ' samples heard');
    assertSamePrefix(played, expected(clip, r.blocks.length + 2, repeat).samples, clip);
  }
});

test('sound: under a busy main thread nothing is played twice or summed, through the worklet and through the chain', async () => {
  const wanted = expected('SHORT10.ZTR', 1000);
  const own = peak(wanted.samples);
  for (const chain of [false, true]) {
    const what = chain ? 'chain of buffers' : 'worklet';
    const { page, errors } = await open('SHORT10.ZTR', { chain });
    await waitBlocks(page, 5);
    await page.evaluate(() => window.zoetronLoad(30, 50));
    await waitBlocks(page, 150);
    await page.evaluate(() => window.zoetronLoad(0));
    const { tap, r } = await stopAndTake(page, errors);
    // Chromium interpolates a buffer started between two frames: within 1e-6.
    assert.ok(peak(tap.samples) <= own + (chain ? 1e-6 : 0), what + ': peak ' + peak(tap.samples) + ' over the clip\'s ' + own);
    // The gaps such a load leaves are counted, each where it was heard.
    assert.equal(r.gaps, r.gapSpans.length);
    const played = heard(tap, r.gapSpans);
    assert.ok(played.length >= 100 * 110, what + ': only ' + played.length + ' samples heard');
    // Through the worklet, with its counted gaps taken out, what was heard is
    // the clip itself. The chain's buffers are placed on the audio clock,
    // which Chromium plays from (now and then a few samples off), so of the
    // chain only the peak is checked.
    if (!chain) assertSamePrefix(played, wanted.samples, what);
  }
});

test('pause: the steps and the sound stand still, the blocks are kept however long, and the video goes on from the same step', async () => {
  const { page, errors } = await open('DEMO.ZTR', { screens: true });
  await waitBlocks(page, 8);
  await page.click('#pause');
  assert.equal(await page.getAttribute('#pause', 'aria-pressed'), 'true');
  await page.waitForFunction(() => window.zoetronPage.module.audioContext.state === 'suspended');
  const held = await page.evaluate(() => ({
    turn: window.zoetronRecord.lastTurn, blocks: window.zoetronRecord.blocks.length,
    audio: window.zoetronPage.module.audioContext.currentTime, at: performance.now(),
    position: window.zoetronPage.module._zoe_position(),
  }));
  // Longer than the second after which a stopped output's blocks are dropped.
  await page.waitForFunction((t) => performance.now() > t + 1500, held.at, { timeout: 30000 });
  const still = await page.evaluate(() => ({
    turn: window.zoetronRecord.lastTurn, blocks: window.zoetronRecord.blocks.length,
    audio: window.zoetronPage.module.audioContext.currentTime, position: window.zoetronPage.module._zoe_position(),
  }));
  assert.deepEqual(still, { turn: held.turn, blocks: held.blocks, audio: held.audio, position: held.position });
  // The time played against the video's length (75 frames of 735 samples at 11025 Hz).
  const seconds = Math.floor(held.position * 735 / 11025);
  assert.equal(await page.textContent('#time'), '0:' + String(seconds).padStart(2, '0') + ' / 0:05');
  // Space on the focused button resumes, and is not the player's stop key.
  await page.keyboard.press(' ');
  await page.waitForFunction(() => document.getElementById('pause').getAttribute('aria-pressed') === 'false');
  await waitBlocks(page, held.blocks + 10);
  const { tap, r } = await stopAndTake(page, errors);
  assert.deepEqual(r.keys.map((k) => k.code), [27]);
  // Every block held through the pause was played, in order, none twice.
  assertSamePrefix(heard(tap, r.gapSpans), expected('DEMO.ZTR', r.blocks.length + 2).samples, 'across the pause');
  // The steps on either side of the pause are the export's, one after another.
  const turns = r.runs[0].map((t) => t.turn);
  assert.ok(turns.some((t) => t > held.turn + 5));
  turns.forEach((t, i) => assert.equal(t, i + 1));
  const exported = s.exportVideo(path.join(fixtures, 'DEMO.ZTR'), ['--steps', String(turns.length)]);
  for (const t of r.runs[0].filter((x) => x.turn >= 2)) {
    assert.ok(Buffer.from(t.screen, 'base64').equals(exported.screens[t.turn - 2]), 'step ' + (t.turn - 2));
  }
});

test('volume and mute: what is played is the clip scaled by the volume, and nothing while muted', async () => {
  const { page, errors } = await open('DEMO.ZTR');
  const setVolume = (v) => page.evaluate((value) => {
    const input = document.getElementById('volume');
    input.value = String(value);
    input.dispatchEvent(new Event('input'));
  }, v);
  let n = 6;
  const steps = [() => setVolume(50), () => page.click('#mute'), () => page.click('#mute'), () => setVolume(100)];
  await waitBlocks(page, n);
  for (const step of steps) {
    await step();
    n += 6;
    await waitBlocks(page, n);
  }
  assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'false');
  const { tap, r } = await stopAndTake(page, errors);
  // Each sample heard is the export's times the gain in force: 1, then 0.5,
  // then 0 (muted), 0.5 and 1 again, each for a stretch.
  const played = heard(tap, r.gapSpans);
  const wanted = expected('DEMO.ZTR', r.blocks.length + 2).samples;
  const gains = [1, 0.5, 0, 0.5, 1];
  let phase = 0;
  const seen = [0, 0, 0, 0, 0];
  for (let i = 0; i < wanted.length && i < played.length; ++i) {
    const w = wanted[i], p = played[i];
    if (w === 0) continue;
    while (phase < gains.length && p !== w * gains[phase]) ++phase;
    assert.ok(phase < gains.length, 'sample ' + i + ' is ' + p + ' for ' + w + ' at no gain in order');
    ++seen[phase];
  }
  for (let k = 0; k < gains.length; ++k) assert.ok(seen[k] > 1000, 'gain ' + gains[k] + ' heard for ' + seen[k] + ' samples');
});
