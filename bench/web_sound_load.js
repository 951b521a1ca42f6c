// Measures what the page plays while its main thread is busy 30 ms out of
// every 50, in headless Chromium:
//
//   node bench/web_sound_load.js [BUILD] [WEB_BUILD] [SECONDS]
//
// for the demo (blocks of 67 ms) and for a clip of 10 ms blocks whose sound
// is one steady level (so that a block played over another shows as twice
// the level, and a gap as silence), through the AudioWorklet and through the
// chain of buffers the page falls back on without one. Each line gives the
// blocks handed over, the gaps the page counted, and, from a tap on the
// output: the peak against the clip's own, and the runs of summed samples
// (above 1.5 times the level) and of silence (below half of it) between the
// first sound and the last.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch, serve, openPage, tempDir, readWav } = require('../tests/web/support');
const { addTap, takeTap } = require('../tests/web/tap');

const build = path.resolve(process.argv[2] || 'build');
const webBuild = path.resolve(process.argv[3] || 'build-web');
const seconds = Number(process.argv[4] || 20);
const zoemak = path.join(build, 'tools', 'zoemak', 'zoemak');
const ztr = path.join(build, 'tools', 'ztr', 'ztr');

// An 8-bit mono WAV of `count` samples of `value` at `rate`.
function levelWav(rate, count, value) {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + count, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate, 28);
  header.writeUInt16LE(1, 32);
  header.writeUInt16LE(8, 34);
  header.write('data', 36);
  header.writeUInt32LE(count, 40);
  return Buffer.concat([header, Buffer.alloc(count, value)]);
}

function makeClips() {
  const dir = tempDir('sound-load');
  execFileSync(zoemak, ['--demo', '-o', 'DEMO', '--demo-frames', 'frames'], { cwd: dir, stdio: 'ignore' });
  fs.writeFileSync(path.join(dir, 'level.wav'), levelWav(11025, 11025 * 5, 192));
  execFileSync(zoemak, ['--fps', '100', '--sound', 'raw', '--audio', 'level.wav', 'frames/frame%04d.png', '-o', 'LEVEL.ZTR'],
    { cwd: dir, stdio: 'ignore' });
  return dir;
}

// The largest amplitude of a clip's sound, as `ztr export` writes it.
function clipPeak(dir, clip) {
  const out = path.join(dir, 'export');
  execFileSync(ztr, ['export', path.join(dir, clip), out], { stdio: 'ignore' });
  const { samples } = readWav(fs.readFileSync(path.join(out, 'sound.wav')));
  fs.rmSync(out, { recursive: true, force: true });
  return samples.reduce((m, v) => Math.max(m, Math.abs(v - 128) / 128), 0);
}

// Runs of at least two samples for which `test` holds, between the first
// and the last sound.
function runs(samples, test) {
  let first = samples.findIndex((v) => Math.abs(v) > 0.01);
  let last = samples.length - 1;
  while (last > first && Math.abs(samples[last]) <= 0.01) --last;
  let count = 0, length = 0, longest = 0;
  for (let i = first; i <= last; ++i) {
    if (test(samples[i])) {
      ++length;
    } else {
      if (length >= 2) ++count;
      longest = Math.max(longest, length);
      length = 0;
    }
  }
  if (length >= 2) ++count;
  return { count, longest: Math.max(longest, length) };
}

async function measure(browser, base, clip, hideWorklet, own, steady) {
  const { page, errors } = await openPage(browser, base + '?src=/clips/' + clip, { setup: (p) => addTap(p, { hideWorklet }) });
  await page.evaluate(() => { window.zoetronRecord.capture = false; window.zoetronRecord.keepSamples = false; });
  await page.waitForFunction(() => window.zoetronRecord.blocks.length >= 3, null, { timeout: 30000 });
  await page.evaluate(() => window.zoetronLoad(30, 50));
  const from = await page.evaluate(() => ({ blocks: window.zoetronRecord.blocks.length, gaps: window.zoetronRecord.gaps || 0 }));
  await page.waitForTimeout(seconds * 1000);
  await page.evaluate(() => window.zoetronLoad(0));
  const to = await page.evaluate(() => ({ blocks: window.zoetronRecord.blocks.length, gaps: window.zoetronRecord.gaps || 0 }));
  const tap = await takeTap(page);
  await page.close();
  if (errors.length) throw errors[0];
  const peak = tap.samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
  const summed = steady ? runs(tap.samples, (v) => Math.abs(v) > own * 1.5) : null;
  const silent = steady ? runs(tap.samples, (v) => Math.abs(v) < own * 0.5) : null;
  const ms = (n) => (n * 1000 / tap.rate).toFixed(1) + ' ms';
  return clip + (hideWorklet ? ', buffer chain' : ', worklet') + ': ' + (to.blocks - from.blocks) + ' blocks in ' + seconds +
    ' s, gaps counted ' + (to.gaps - from.gaps) + '; played at ' + tap.rate + ' Hz, peak ' + peak.toFixed(3) +
    ' (the clip\'s ' + own.toFixed(3) + ')' + (steady ? '; summed runs ' + summed.count + ' (longest ' + ms(summed.longest) +
      '), silent runs ' + silent.count + ' (longest ' + ms(silent.longest) + ')' : '');
}

(async () => {
  const clips = makeClips();
  const { server, url } = await serve({ '/': webBuild, '/clips/': clips });
  const browser = await launch();
  try {
    for (const hideWorklet of [false, true]) {
      console.log(await measure(browser, url, 'LEVEL.ZTR', hideWorklet, clipPeak(clips, 'LEVEL.ZTR'), true));
      console.log(await measure(browser, url, 'DEMO.ZTR', hideWorklet, clipPeak(clips, 'DEMO.ZTR'), false));
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(clips, { recursive: true, force: true });
  }
})();
