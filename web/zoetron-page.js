// The page around the player: which video plays (the built-in demo, ?src=,
// the chosen, dropped or launched files), the sound's AudioContext, the
// on-screen keys, full screen, and, after the player ends, its message, the
// updated file and "Play again". A module with no globals: start(options)
// runs the page in the document and returns { play(files), stop(), module };
// options.hooks are the tests' hooks (onModule, onTurn, onKeyRead,
// onAudioBlock, onEnd).
import { loading as playerLoading } from './zoetron-builds.js';
import { wireKeys } from './zoetron-keys.js';
import { registerWorker, takeLaunchedFiles } from './zoetron-install.js';

export function start(options = {}) {
  const $ = (id) => document.getElementById(id);
  const screenBox = $('screen');
  const params = new URLSearchParams(location.search);
  const hooks = options.hooks || {};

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
  let launched = false;    // files came through the launch queue: no demo

  // --- Sound: the AudioContext, created or resumed in a gesture -------------
  const sound = window.zoetronSound({ pause: $('pause'), mute: $('mute'), volume: $('volume'), time: $('time') });
  const startAudio = () => sound.start();
  const audioStarted = () => sound.started();

  // The status line says what the page did last; the message line under it
  // holds only what belongs to that: a run's warnings and what the player
  // printed. Every status is shown with its lines, so none outlives it.
  function show(status, lines = []) {
    $('status').textContent = status;
    $('message').textContent = lines.join('\n');
  }

  // --- Files ---------------------------------------------------------------
  // A set: { video: name, files: [{ name, bytes, handle }], warnings }, the
  // video being the first file whose name ends in ".ZTR" in any case, and the
  // warnings lines shown while it plays and after.
  function makeSet(files, warnings = []) {
    const sorted = files.slice().sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    const video = sorted.find((f) => /\.ztr$/i.test(f.name));
    return video ? { video: video.name, files: sorted, warnings } : null;
  }

  // The bytes at `url`; null when the server has no such file (404); a
  // failure with the reason in words otherwise.
  async function fetchBytes(url) {
    let response;
    try {
      response = await fetch(url);
      if (response.status === 404) return null;
      if (response.ok) return new Uint8Array(await response.arrayBuffer());
    } catch (e) {
      throw new Error("'" + url + "' could not be fetched: " + e.message);
    }
    throw new Error("'" + url + "' could not be fetched: " + response.status + (response.statusText ? ' ' + response.statusText : ''));
  }

  // The video at `src`, and the background files in the folder `bg`. A
  // background that cannot be fetched is left out, with a warning: the video
  // plays without it.
  async function fetchSet(src, bg) {
    const last = new URL(src, location.href).pathname.split('/').pop();
    let name;
    try {
      name = decodeURIComponent(last);
    } catch (e) {
      name = last;
    }
    name = name.replace(/[/\\]/g, '_') || 'VIDEO.ZTR';
    // The three files are fetched at once.
    const folder = bg ? (bg.endsWith('/') ? bg : bg + '/') : null;
    const names = folder ? ['TV.BLT', 'TV.PAL'] : [];
    const background = Promise.all(names.map((n) => fetchBytes(folder + n)));
    background.catch(() => {});  // said below, once the video is there
    const video = await fetchBytes(src);
    if (!video) throw new Error("'" + src + "' does not exist (404 Not Found)");
    const files = [{ name, bytes: video }];
    const warnings = [];
    try {
      const found = await background;
      for (const [i, bytes] of found.entries()) if (bytes) files.push({ name: names[i], bytes });
    } catch (e) {
      warnings.push('Warning: ' + e.message + '; the video plays without its background.');
    }
    return makeSet(files, warnings);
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
    await sound.stopping();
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
      show('No video among the files: a video\'s name ends in ".ZTR".');
      return;
    }
    const ticket = ++requests;
    await stopPlayer();
    await audioStarted();
    if (ticket !== requests || playing) return;
    await sound.opening(set.files.find((f) => f.name === set.video).bytes);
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
    show('Playing ' + set.video + '.', set.warnings);
    $('canvas').setAttribute('aria-label', 'The picture of ' + set.video);
    $('sound').hidden = !!(sound.context && sound.context.state === 'running');
    let status;
    loading(true);
    performance.mark('zoetron-play');
    playing = module.ccall('zoe_play', 'number', ['string'], [name], { async: true });
    try {
      status = await playing;
    } finally {
      playing = null;
      sound.ended();
      loading(false);
    }
    show(statusText(status), [...set.warnings, ...messageLines]);
    // Unless another video follows, the page leaves full screen, so that
    // what the run left (its status, message and offers) is in view.
    if (ticket === requests && document.fullscreenElement) document.exitFullscreen().catch(() => {});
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
    const opened = video.bytes;  // what the player read at its open
    if (now.length === opened.length && now.every((b, i) => b === opened[i])) return;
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
        show(await writeBack(video.handle, video.name, opened, now));
      };
    }
  }

  // A video's 24-byte header, then its palette: colorCount (the signed word
  // at 22) entries of three bytes.
  const headerBytes = 24;
  const paletteEnd = (video) => headerBytes + Math.max(0, ((video[22] | (video[23] << 8)) << 16) >> 16) * 3;

  // Why the file's first bytes `head` (of `size`) are not those the player
  // read at open (`opened`), in the words of the player's own refusals; ''
  // when they are.
  function changedSince(opened, head, size) {
    const end = paletteEnd(opened);
    const same = (from, to) => head.subarray(from, to).every((b, i) => b === opened[from + i]);
    if (size < headerBytes) return 'it is ' + size + ' bytes, shorter than its ' + headerBytes + '-byte header';
    if (!same(0, headerBytes)) return 'its header is no longer the one that was played';
    if (size < end) return 'it is ' + size + ' bytes, shorter than its header and palette (' + end + ' bytes)';
    if (!same(headerBytes, end)) return 'its palette is no longer the one that was played';
    return '';
  }

  // Writes the palette the player wrote (`now`, bytes 24 on) into the chosen
  // file, keeping the rest of it, when the file still holds the header and
  // palette read at open; returns the status to show. The writable copy is
  // taken before the file is read again, so that what is compared is what
  // the copy holds unless the file changes in between.
  async function writeBack(handle, name, opened, now) {
    const end = paletteEnd(opened);
    let writable = null;
    try {
      writable = await handle.createWritable({ keepExistingData: true });
      const file = await handle.getFile();
      const head = new Uint8Array(await file.slice(0, end).arrayBuffer());
      const why = changedSince(opened, head, file.size);
      if (why) {
        await writable.abort().catch(() => {});  // the file was not written: the refusal stands
        return "'" + name + "' was left untouched: " + why;
      }
      await writable.write({ type: 'write', position: headerBytes, data: now.subarray(headerBytes, end) });
      await writable.close();
      return name + ' was written back.';
    } catch (e) {
      if (writable) writable.abort().catch(() => {});
      return name + ' could not be written back: ' + e.message;
    }
  }

  // --- The page's controls ------------------------------------------------------
  function wireControls() {
    wireKeys($('buttons'), $('fullscreen'), $('key-rows'), (code) => module._zoe_press_key(code));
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
    // The installed app opening files from the system: chosen files, with
    // their handles for the write-back.
    takeLaunchedFiles(async (handles) => {
      launched = true;
      let files;
      try {
        const items = [];
        for (const handle of handles) items.push({ file: await handle.getFile(), handle });
        files = await readFiles(items);
      } catch (e) {
        show('The files opened could not be read.', [e.message]);
        return;
      }
      play(makeSet(files));
    });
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

  // The loading sign over the screen, shown until a run's first picture.
  function loading(on) {
    $('loading').hidden = !on;
  }

  async function begin() {
    loading(true);
    // The video is fetched while the build the browser runs is fetched and
    // compiled.
    const src = params.get('src');
    const fetched = (src ? fetchSet(src, params.get('bg')) : fetchSet('demo/DEMO.ZTR', 'demo'))
      .then((set) => ({ set }), (error) => ({ error }));
    let createZoetron;
    try {
      createZoetron = await playerLoading;
    } catch (e) {
      loading(false);
      show('The player could not be loaded.', [e.message]);
      return;
    }
    const created = createZoetron({
      canvas: $('canvas'),
      screenBox,
      // What the player prints, its refusals on standard error included, is
      // shown in order once it ends.
      print: (line) => messageLines.push(line),
      printErr: (line) => {
        messageLines.push(line);
        errorLines.push(line);
      },
      onScreenMode: (graphics) => screenBox.classList.toggle('text', !graphics),
      onFirstPicture: () => loading(false),
      // ?picture=2d or ?picture=webgl forces the way the picture is drawn.
      picture: params.get('picture'),
      onPresent: hooks.onPresent,
      onTurn: hooks.onTurn,
      onKeyRead: hooks.onKeyRead,
      onAudioBlock: hooks.onAudioBlock,
      onSoundGap: hooks.onSoundGap,
    });
    performance.mark('zoetron-audio-context');  // marks for bench/web_compare.js
    startAudio();
    performance.mark('zoetron-audio-context-made');
    module = await created;
    performance.mark('zoetron-module');
    sound.attach(module);
    if (hooks.onModule) hooks.onModule(module);
    wireControls();
    const { set, error } = await fetched;
    if (error) {
      loading(false);
      show('The video could not be fetched.', [error.message]);
      registerWorker();
      return;
    }
    if (!launched) play(set);
    registerWorker();
  }

  begin();
  return { play: (files) => play(makeSet(files)), stop: stopPlayer, get module() { return module; } };
}
