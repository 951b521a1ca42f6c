// The installed and offline page: the service worker that keeps the page,
// the player and the demo for use without the network (zoetron-worker.js,
// written by the build with the hashes of the files it keeps), and the files
// the installed app is asked to open from the system (the manifest's
// file_handlers, delivered through the launch queue).

// Registers the worker where the browser has one and the page's origin is a
// secure one; without it the page plays as before, from the network.
export function registerWorker() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  navigator.serviceWorker.register('zoetron-worker.js').catch(() => {});
}

// Calls open(handles) with the file handles of each launch that brings files.
export function takeLaunchedFiles(open) {
  if (!('launchQueue' in window)) return;
  window.launchQueue.setConsumer((params) => {
    if (params.files && params.files.length > 0) open(Array.from(params.files));
  });
}
