// The page around the player: which video plays (the built-in demo, ?src=,
// the chosen or dropped files), the sound's AudioContext, the on-screen keys,
// full screen, and, after the player ends, its message, the updated file and
// "Play again". Everything lives in this one function; the page's only global
// is zoetronPage, for embedding pages and tests.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const screenBox = $('screen');
  const params = new URLSearchParams(location.search);
  const hooks = window.zoetronTestHooks || {};

  // What the page says for each of the player's exit statuses, by the names
  // the program gives them (module.exitStatuses).
  const statusWords = {
    normal: 'Stopped.',
    usage: 'The player was not given exactly one video.',
    openFailed: 'The video could not be opened.',
    writeBackFailed: 'The palette could not be written back.',
  };
  function statusText(status) {
    for (const [name, value] of Object.entries(module.exitStatuses)) {
      if (value === status) return statusWords[name];
    }
    return 'The player ended with status ' + status + '.';
  }

  let module = null;
  let playing = null;      // the promise of the run in progress
  let lastSet = null;      // the files of the last video played, for "Play again"
  let runCount = 0;
  let messageLines = [];
  let errorLines = [];
  let downloadUrl = null;

  // --- Sound: the AudioContext, created or resumed in a gesture -------------
  let audioContext = null;
  let audioReady = Promise.resolve();
  function startAudio() {
    try {
      if (!audioContext) audioContext = new AudioContext();
      if (audioContext.state === 'suspended') audioReady = audioContext.resume();
    } catch (e) {
      audioContext = null;
    }
    if (module) module.audioContext = audioContext;
  }
  // The resumption asked for in a gesture; a browser that keeps the context
  // suspended leaves the video silent.
  function audioStarted() {
    return Promise.race([audioReady.catch(() => {}), new Promise((r) => setTimeout(r, 500))]);
  }

  function setStatus(text) { $('status').textContent = text; }

  // --- Files ---------------------------------------------------------------
  // A set: { video: name, files: [{ name, bytes, handle }] }, the video being
  // the first file whose name ends in ".ZTR" in any case.
  function makeSet(files) {
    const sorted = files.slice().sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    const video = sorted.find((f) => /\.ztr$/i.test(f.name));
    return video ? { video: video.name, files: sorted } : null;
  }

  async function fetchBytes(url, required) {
    const response = await fetch(url);
    if (!response.ok) {
      if (required) throw new Error(url + ': ' + response.status + ' ' + response.statusText);
      return null;
    }
    return new Uint8Array(await response.arrayBuffer());
  }

  async function fetchSet(src, bg) {
    const last = new URL(src, location.href).pathname.split('/').pop();
    const name = decodeURIComponent(last).replace(/[/\\]/g, '_') || 'VIDEO.ZTR';
    const files = [{ name, bytes: await fetchBytes(src, true) }];
    if (bg) {
      const folder = bg.endsWith('/') ? bg : bg + '/';
      for (const n of ['TV.BLT', 'TV.PAL']) {
        const bytes = await fetchBytes(folder + n, false);
        if (bytes) files.push({ name: n, bytes });
      }
    }
    return makeSet(files);
  }

  async function readFiles(list) {
    const files = [];
    for (const item of list) {
      const file = item.file || item;
      files.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()), handle: item.handle || null });
    }
    return files;
  }

  // --- Running the player ----------------------------------------------------
  async function stopPlayer() {
    if (!playing) return;
    module._zoe_clear_keys();
    module._zoe_press_key(27);
    await playing;
  }

  function hideResults() {
    $('again').hidden = true;
    $('download').hidden = true;
    $('writeback').hidden = true;
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = null;
  }

  // Each request to play stops the video that plays; of requests made while
  // it stops, the last one wins.
  let requests = 0;
  async function play(set) {
    if (!set) {
      setStatus('No video among the files: a video\'s name ends in ".ZTR".');
      return;
    }
    const ticket = ++requests;
    await stopPlayer();
    await audioStarted();
    if (ticket !== requests || playing) return;
    hideResults();
    lastSet = set;
    const FS = module.FS;
    const folder = '/play' + (++runCount);
    FS.mkdir(folder);
    for (const f of set.files) FS.writeFile(folder + '/' + f.name, f.bytes);
    FS.chdir(folder);
    const name = set.video.replace(/\.ztr$/i, '');
    messageLines = [];
    errorLines = [];
    $('message').textContent = '';
    setStatus('Playing ' + set.video + '.');
    $('sound').hidden = !!(audioContext && audioContext.state === 'running');
    let status;
    playing = module.ccall('zoe_play', 'number', ['string'], [name], { async: true });
    try {
      status = await playing;
    } finally {
      playing = null;
    }
    $('message').textContent = messageLines.join('\n');
    setStatus(statusText(status));
    $('again').hidden = false;
    $('sound').hidden = true;
    offerUpdatedFile(set, folder);
    removeFolder(folder);
    if (hooks.onEnd) hooks.onEnd(status, messageLines.filter((l) => !errorLines.includes(l)), errorLines.slice());
  }

  // A run's folder goes once the run has ended: its files live on in the set.
  function removeFolder(folder) {
    const FS = module.FS;
    FS.chdir('/');
    for (const name of FS.readdir(folder)) {
      if (name !== '.' && name !== '..') FS.unlink(folder + '/' + name);
    }
    FS.rmdir(folder);
  }

  // After P: the video file as the player left it, when it changed.
  function offerUpdatedFile(set, folder) {
    const video = set.files.find((f) => f.name === set.video);
    let now;
    try {
      now = module.FS.readFile(folder + '/' + video.name);
    } catch (e) {
      return;
    }
    if (now.length === video.bytes.length && now.every((b, i) => b === video.bytes[i])) return;
    video.bytes = now;  // "Play again" plays the file as the player left it
    const link = $('download');
    downloadUrl = URL.createObjectURL(new Blob([now], { type: 'application/octet-stream' }));
    link.href = downloadUrl;
    link.download = video.name;
    link.textContent = 'Download the updated ' + video.name;
    link.hidden = false;
    if (video.handle && video.handle.createWritable) {
      const button = $('writeback');
      button.textContent = 'Write it back to ' + video.name;
      button.hidden = false;
      button.onclick = async () => {
        button.hidden = true;
        try {
          const writable = await video.handle.createWritable();
          await writable.write(now);
          await writable.close();
          setStatus(video.name + ' was written back.');
        } catch (e) {
          setStatus(video.name + ' could not be written back: ' + e.message);
        }
      };
    }
  }

  // --- The page's controls ------------------------------------------------------
  function wireControls() {
    for (const button of document.querySelectorAll('#buttons [data-key]')) {
      button.addEventListener('click', () => module._zoe_press_key(Number(button.dataset.key)));
    }
    $('fullscreen').addEventListener('click', () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else screenBox.requestFullscreen().catch(() => {});
    });
    $('choose').addEventListener('click', async () => {
      startAudio();
      if (window.showOpenFilePicker) {
        let handles;
        try {
          handles = await window.showOpenFilePicker({ multiple: true });
        } catch (e) {
          return;  // the choice was cancelled
        }
        const items = [];
        for (const handle of handles) items.push({ file: await handle.getFile(), handle });
        play(makeSet(await readFiles(items)));
      } else {
        $('picker').click();
      }
    });
    $('picker').addEventListener('change', async (event) => {
      startAudio();
      const list = Array.from(event.target.files);
      event.target.value = '';
      play(makeSet(await readFiles(list)));
    });
    $('again').addEventListener('click', () => {
      startAudio();
      play(lastSet);
    });
    $('sound').addEventListener('click', () => {
      startAudio();
      play(lastSet);  // the sound driver is looked for when a video opens
    });
    screenBox.addEventListener('click', startAudio);
    document.addEventListener('dragover', (event) => {
      event.preventDefault();
      document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
    document.addEventListener('drop', async (event) => {
      event.preventDefault();
      document.body.classList.remove('dragging');
      startAudio();
      play(makeSet(await readFiles(Array.from(event.dataTransfer.files))));
    });
  }

  async function start() {
    startAudio();
    module = await createZoetron({
      canvas: $('canvas'),
      screenBox,
      audioContext,
      // What the player prints, its refusals on standard error included, is
      // shown in order once it ends.
      print: (line) => messageLines.push(line),
      printErr: (line) => {
        messageLines.push(line);
        errorLines.push(line);
      },
      onScreenMode: (graphics) => screenBox.classList.toggle('text', !graphics),
      onTurn: hooks.onTurn,
      onKeyRead: hooks.onKeyRead,
      onAudioBlock: hooks.onAudioBlock,
    });
    if (hooks.onModule) hooks.onModule(module);
    wireControls();
    const src = params.get('src');
    let set;
    try {
      set = src ? await fetchSet(src, params.get('bg')) : await fetchSet('demo/DEMO.ZTR', 'demo');
    } catch (e) {
      setStatus('The video could not be fetched: ' + e.message);
      return;
    }
    play(set);
  }

  window.zoetronPage = { play: (files) => play(makeSet(files)), stop: stopPlayer, get module() { return module; } };
  start();
})();
