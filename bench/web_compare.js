// The page against the browser's own players, in headless Chromium:
//
//   node bench/web_compare.js [BUILD] [WEB_BUILD] [SECONDS] [ROUNDS]
//
// Makes a 20 s 320 x 200 clip at 15 frames a second with sound (ffmpeg's
// testsrc2 and a tone, through zoemak), exports it with `ztr export`
// (indexed PNGs and a WAV) and makes from that export an animated GIF and a
// VP9 WebM (with Opus sound) with the `ffmpeg` command. Then, each in a
// browser of its own with the same flags and the same window size:
//   - the page playing the .ZTR (?src=) as it chooses its way of drawing,
//     then with WebGL2 (at the final size) and with the 2D canvas forced,
//   - a page with the GIF in an <img> (silent: a GIF has no sound),
//   - a page with the WebM in a <video> (autoplay),
// each shown at the size the page gives its canvas. For each: the time from
// the navigation's start to the first picture (for the page, the first
// animation frame at which its canvas is not black; the GIF's element
// timing; the video's first frame callback), and the processor time of every process of the browser
// (user and system, from /proc) over SECONDS (default 12) from 2 s after the
// first picture. For the page also the main thread's busy time per turn of
// the play loop, its start (files fetched and its own marks, in the first
// round), and, in the first round, a CPU profile of that thread over
// the next 5 s, summed by function (self time). Each figure is the median
// of ROUNDS (default 3) rounds, which take about 90 s each. With
// ZOE_WEB_BEFORE=FOLDER, the page built in FOLDER is measured too, as
// "before".
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch, serve } = require('../tests/web/support');

const build = path.resolve(process.argv[2] || 'build');
const webBuild = path.resolve(process.argv[3] || 'build-web');
const seconds = Number(process.argv[4] || 12);
const rounds = Number(process.argv[5] || 3);
// Another build of the page to measure beside this one, for a change's
// before and after in one run.
const before = process.env.ZOE_WEB_BEFORE ? path.resolve(process.env.ZOE_WEB_BEFORE) : null;
const settle = 2000;  // ms after the first picture before the window

const ticksPerSecond = 100;  // USER_HZ on Linux

// Every process below this one (the browser and its helpers).
function descendants() {
  const parents = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync('/proc/' + name + '/stat', 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const type = /--type=([a-z-]+)/.exec(fs.readFileSync('/proc/' + name + '/cmdline', 'latin1'));
      const service = /--utility-sub-type=([A-Za-z.]+)/.exec(fs.readFileSync('/proc/' + name + '/cmdline', 'latin1'));
      parents.set(Number(name), { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]),
        type: service ? service[1].split('.').slice(-1)[0] : type ? type[1] : 'browser' });
    } catch (e) {
      // the process ended meanwhile
    }
  }
  const mine = new Map();
  const isMine = (pid) => {
    for (let p = pid, depth = 0; p > 1 && depth < 64; p = parents.get(p)?.ppid, ++depth) {
      if (p === process.pid) return true;
      if (!parents.has(p)) return false;
    }
    return false;
  };
  for (const [pid, info] of parents) if (pid !== process.pid && isMine(pid)) mine.set(pid, info);
  return mine;
}

// Processor seconds the browser's processes spent between two readings.
// { total, byType: { renderer, gpu-process, ... } }.
function cpuBetween(a, b) {
  let ticks = 0;
  const byType = {};
  for (const [pid, info] of b) {
    const t = info.ticks - (a.get(pid)?.ticks || 0);
    ticks += t;
    byType[info.type] = (byType[info.type] || 0) + t / ticksPerSecond;
  }
  return { total: ticks / ticksPerSecond, byType };
}

function makeClip(dir) {
  const ff = ['-hide_banner', '-loglevel', 'error', '-y'];
  const zoemak = path.join(build, 'tools', 'zoemak', 'zoemak');
  const ztr = path.join(build, 'tools', 'ztr', 'ztr');
  execFileSync('ffmpeg', [...ff, '-f', 'lavfi', '-i', 'testsrc2=size=320x200:rate=15', '-t', '20',
    '-f', 'rawvideo', '-pix_fmt', 'rgb24', path.join(dir, 'clip.rgb')]);
  execFileSync('ffmpeg', [...ff, '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=11025', '-t', '20',
    path.join(dir, 'tone.wav')]);
  execFileSync(zoemak, ['--raw', '320x200', '--fps', '15', '--audio', path.join(dir, 'tone.wav'),
    path.join(dir, 'clip.rgb'), '-o', path.join(dir, 'CLIP.ZTR')], { stdio: 'ignore' });
  const out = path.join(dir, 'export');
  execFileSync(ztr, ['export', path.join(dir, 'CLIP.ZTR'), out], { stdio: 'ignore' });
  const first = fs.readdirSync(out).filter((n) => /^\d+\.png$/.test(n)).sort()[0];
  const pattern = path.join(out, '%0' + first.replace('.png', '').length + 'd.png');
  const start = String(Number(first.replace('.png', '')));
  execFileSync('ffmpeg', [...ff, '-framerate', '15', '-start_number', start, '-i', pattern,
    '-vf', 'split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=none', '-loop', '0',
    path.join(dir, 'clip.gif')]);
  execFileSync('ffmpeg', [...ff, '-framerate', '15', '-start_number', start, '-i', pattern,
    '-i', path.join(out, 'sound.wav'), '-c:v', 'libvpx-vp9', '-b:v', '0', '-crf', '32', '-row-mt', '1',
    '-pix_fmt', 'yuv420p', '-c:a', 'libopus', '-b:a', '48k', '-shortest', path.join(dir, 'clip.webm')]);
  fs.rmSync(path.join(dir, 'clip.rgb'));
  for (const n of ['CLIP.ZTR', 'clip.gif', 'clip.webm']) {
    console.log(n + ': ' + fs.statSync(path.join(dir, n)).size + ' bytes');
  }
}

// A page that shows `element` at w x h and notes its first picture in
// window.firstPicture (ms after the navigation's start).
function playerPage(element, w, h) {
  const style = 'width:' + w + 'px;height:' + h + 'px;display:block;background:#000';
  const body = element === 'gif'
    ? '<img id="clip" elementtiming="clip" src="clip.gif" style="' + style + '">'
    : '<video id="clip" src="clip.webm" autoplay style="' + style + '"></video>';
  return '<!doctype html><html><head><meta charset="utf-8"><title>clip</title></head>' +
    '<body style="margin:0;background:#181818">' + body + '<script>' +
    'new PerformanceObserver((list) => { for (const e of list.getEntries()) ' +
    'if (window.firstPicture === undefined) window.firstPicture = e.renderTime || e.loadTime; })' +
    '.observe({ type: "element", buffered: true });' +
    'const v = document.querySelector("video");' +
    'if (v) v.requestVideoFrameCallback((now, meta) => { window.firstPicture = meta.presentationTime; });' +
    '</script></body></html>';
}

// Self time by function in a CDP CPU profile, the largest first.
function selfTimes(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  for (let i = 0; i < profile.samples.length; ++i) {
    const node = byId.get(profile.samples[i]);
    const f = node.callFrame;
    const where = f.url ? path.basename(f.url) : '';
    const key = (f.functionName || '(anonymous)') + (where ? ' [' + where + ']' : '');
    self.set(key, (self.get(key) || 0) + (profile.timeDeltas[i] || 0));
  }
  return [...self.entries()].sort((a, b) => b[1] - a[1]);
}

async function measure(url, kind, profiled) {
  const browser = await launch();
  try {
    const page = await browser.newPage();
    if (kind === 'page') {
      await page.addInitScript(() => {
        window.benchTurns = 0;
        let module = null;
        window.zoetronTestHooks = { onModule: (m) => { module = m; }, onTurn: (t) => { window.benchTurns = t; } };
        // When the canvas first holds a picture that is not black, looked
        // at in each animation frame until then.
        const small = document.createElement('canvas');
        small.width = 32;
        small.height = 20;
        const look = () => {
          const surface = module && (module.pictureSurface || module.canvas);
          if (surface && surface.width) {
            const c = small.getContext('2d', { willReadFrequently: true });
            c.clearRect(0, 0, 32, 20);
            c.drawImage(surface, 0, 0, 32, 20);
            const d = c.getImageData(0, 0, 32, 20).data;
            for (let i = 0; i < d.length; i += 4) {
              if (d[i + 3] && d[i] + d[i + 1] + d[i + 2] > 0) {
                window.firstPicture = performance.now();
                return;
              }
            }
          }
          requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      });
    }
    await page.goto(url);
    let first;
    await page.waitForFunction(() => window.firstPicture !== undefined, null, { timeout: 30000 });
    first = await page.evaluate(() => window.firstPicture);
    // The page's start: when each file came, and its own marks.
    const start = await page.evaluate(() => [
      ...performance.getEntriesByType('resource').map((r) => [r.name.split('/').pop() + ' fetched', r.responseEnd]),
      ...performance.getEntriesByType('mark').map((m) => [m.name, m.startTime]),
    ].sort((a, b) => a[1] - b[1]));
    await page.waitForTimeout(settle);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const metric = async () => {
      const { metrics } = await cdp.send('Performance.getMetrics');
      return {
        busy: metrics.find((m) => m.name === 'TaskDuration').value,
        turns: kind === 'page' ? await page.evaluate(() => window.benchTurns) : 0,
      };
    };
    const m0 = await metric();
    const c0 = descendants();
    await page.waitForTimeout(seconds * 1000);
    const c1 = descendants();
    const m1 = await metric();
    const cpu = cpuBetween(c0, c1);
    const result = { first, start, cpu: cpu.total, byType: cpu.byType, busy: m1.busy - m0.busy, turns: m1.turns - m0.turns };
    if (kind === 'page' && profiled) {
      // The profile, in a second window of 5 s at most (the profiler costs
      // processor time of its own).
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
      await page.waitForTimeout(Math.min(seconds, 5) * 1000);
      const { profile } = await cdp.send('Profiler.stop');
      result.profile = selfTimes(profile);
    }
    return result;
  } finally {
    await browser.close();
  }
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zoetron-compare-'));
  try {
    makeClip(dir);
    const { server, url } = await serve(before ? { '/': webBuild, '/clip/': dir, '/before/': before } : { '/': webBuild, '/clip/': dir });
    try {
      // The size the page gives its canvas, for the GIF and the video.
      const browser = await launch();
      const page = await browser.newPage();
      await page.goto(url + '?src=/clip/CLIP.ZTR');
      await page.waitForFunction(() => performance.getEntriesByName('zoetron-first-picture').length > 0);
      const size = await page.evaluate(() => {
        const r = document.getElementById('canvas').getBoundingClientRect();
        return { w: Math.round(r.width), h: Math.round(r.height) };
      });
      await browser.close();
      fs.writeFileSync(path.join(dir, 'gif.html'), playerPage('gif', size.w, size.h));
      fs.writeFileSync(path.join(dir, 'vp9.html'), playerPage('vp9', size.w, size.h));
      console.log('shown at ' + size.w + ' x ' + size.h + ' CSS pixels; processor time over ' + seconds +
        ' s from ' + settle / 1000 + ' s after the first picture, every process of the browser');
      // Each round measures the page as it chooses its way, each way forced,
      // the GIF and the video, one after the other; the figures are each
      // one's median over the rounds.
      const kinds = [['page', 'page', ''], ['page webgl', 'page', '&picture=webgl'], ['page 2d', 'page', '&picture=2d'],
        ['GIF <img>', 'gif'], ['VP9 video', 'vp9']];
      if (before) kinds.unshift(['before', 'page', '', 'before/']);
      const runs = new Map(kinds.map(([name]) => [name, []]));
      for (let round = 0; round < rounds; ++round) {
        for (const [name, kind, query, folder = ''] of kinds) {
          const where = kind === 'page' ? folder + '?src=/clip/CLIP.ZTR' + query : 'clip/' + kind + '.html';
          runs.get(name).push(await measure(url + where, kind, round === 0));
        }
      }
      const median = (list, f) => list.map(f).sort((x, y) => x - y)[Math.floor(list.length / 2)];
      const figures = new Map();
      for (const [name, list] of runs) {
        const byType = {};
        for (const type of Object.keys(list[0].byType)) byType[type] = median(list, (r) => r.byType[type] || 0);
        figures.set(name, { first: median(list, (r) => r.first), cpu: median(list, (r) => r.cpu), busy: median(list, (r) => r.busy),
          turns: median(list, (r) => r.turns), byType, cpus: list.map((r) => r.cpu), profile: list[0].profile,
          start: list[0].start });
      }
      const line = (name, r) => console.log(name.padEnd(11) + ' first picture ' + r.first.toFixed(1).padStart(7) +
        ' ms; processor ' + r.cpu.toFixed(2) + ' s (' + (r.cpu * 100 / seconds).toFixed(1) + '% of one core; rounds ' +
        r.cpus.map((c) => c.toFixed(2)).join(' ') + '); main thread busy ' + (r.busy * 1000).toFixed(0) + ' ms\n' +
        ' '.repeat(12) + Object.entries(r.byType).filter(([, t]) => t > 0).map(([n, t]) => n + ' ' + t.toFixed(2) + ' s').join(', '));
      for (const [name, r] of figures) line(name, r);
      const page1 = figures.get('page'), gif = figures.get('GIF <img>'), vp9 = figures.get('VP9 video');
      console.log('page / GIF: processor ' + (page1.cpu / gif.cpu).toFixed(2) + 'x, first picture ' +
        (page1.first - gif.first).toFixed(1) + ' ms later');
      console.log('page / VP9: processor ' + (page1.cpu / vp9.cpu).toFixed(2) + 'x, first picture ' +
        (page1.first - vp9.first).toFixed(1) + ' ms later');
      console.log('page: its start in the first round, ms after the navigation\'s start: ' +
        page1.start.map(([n, t]) => n + ' ' + t.toFixed(0)).join(', ') + ', first picture shown ' +
        runs.get('page')[0].first.toFixed(0));
      console.log('page: ' + page1.turns + ' turns of the play loop; main thread busy ' +
        (page1.busy * 1e6 / page1.turns).toFixed(0) + ' us per turn');
      const total = page1.profile.reduce((sum, [, t]) => sum + t, 0);
      console.log('page: main thread profile, self time (of ' + (total / 1000).toFixed(0) + ' ms sampled):');
      for (const [name, t] of page1.profile.slice(0, 16)) {
        console.log('  ' + (t / 1000).toFixed(1).padStart(8) + ' ms ' + (t * 100 / total).toFixed(1).padStart(5) + '%  ' + name);
      }
    } finally {
      server.close();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
})();
