// Measures the player in a page, in headless Chromium:
//
//   node bench/web_measure.js [WEB_BUILD] [SECONDS]
//
// the sizes of the .wasm files and zoetron.js (raw, gzipped), the time from
// the page's start to its first picture, the main thread's busy time per
// turn of the play loop while the demo plays, and how the sound blocks were
// scheduled: the gap between each block's start and the end of the one
// before, and how long before its start each block was handed over.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { launch, serve, openPage } = require('../tests/web/support');

const webBuild = path.resolve(process.argv[2] || 'build-web');
const seconds = Number(process.argv[3] || 10);

function sizes(name) {
  const bytes = fs.readFileSync(path.join(webBuild, name));
  return name + ': ' + bytes.length + ' bytes, ' + zlib.gzipSync(bytes, { level: 9 }).length + ' gzipped';
}

const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];

(async () => {
  for (const n of ['zoetron.wasm', 'zoetron-simd.wasm', 'zoetron.js', 'zoetron-page.js']) console.log(sizes(n));
  const { server, url } = await serve({ '/': webBuild });
  const browser = await launch();
  try {
    const { page } = await openPage(browser, url);
    await page.evaluate(() => { window.zoetronRecord.capture = false; window.zoetronRecord.keepSamples = false; });
    await page.waitForFunction(() => performance.getEntriesByName('zoetron-first-picture').length > 0);
    const first = await page.evaluate(() => performance.getEntriesByName('zoetron-first-picture')[0].startTime);
    console.log('first picture: ' + first.toFixed(1) + ' ms after the page\'s start');
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const metric = async () => {
      const { metrics } = await cdp.send('Performance.getMetrics');
      const get = (n) => metrics.find((m) => m.name === n).value;
      return { busy: get('TaskDuration'), script: get('ScriptDuration'), turns: await page.evaluate(() => window.zoetronRecord.lastTurn || 0) };
    };
    const a = await metric();
    await page.waitForTimeout(seconds * 1000);
    const b = await metric();
    const turns = b.turns - a.turns;
    console.log('play loop: ' + turns + ' turns in ' + seconds + ' s; main thread busy ' +
      ((b.busy - a.busy) * 1e6 / turns).toFixed(0) + ' us per turn (script ' +
      ((b.script - a.script) * 1e6 / turns).toFixed(0) + ' us), ' + ((b.busy - a.busy) * 100 / seconds).toFixed(1) + '% of one core');
    const blocks = await page.evaluate(() => window.zoetronRecord.blocks);
    const gaps = [];
    const leads = [];
    for (let i = 1; i < blocks.length; ++i) {
      gaps.push(blocks[i].when - (blocks[i - 1].when + blocks[i - 1].duration));
      leads.push(blocks[i].when - blocks[i].queuedAt);
    }
    const us = (v) => (v * 1e6).toFixed(3) + ' us';
    console.log('sound: ' + blocks.length + ' blocks; start minus end of the block before: min ' + us(Math.min(...gaps)) +
      ', max ' + us(Math.max(...gaps)) + '; handed over before its start: min ' + (Math.min(...leads) * 1000).toFixed(1) +
      ' ms, median ' + (median(leads) * 1000).toFixed(1) + ' ms');
  } finally {
    await browser.close();
    server.close();
  }
})();
