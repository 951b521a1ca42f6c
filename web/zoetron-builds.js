// The player's two builds and the page's choice between them: zoetron-simd.js
// (and its zoetron-simd.wasm), with the WebAssembly SIMD paths, where the
// browser validates a small module that uses a SIMD instruction; zoetron.js,
// with the portable paths, elsewhere, since a module holding SIMD
// instructions is refused whole where they are missing, and where the page's
// address asks for it with wasm=portable.

// (module (func (result v128) (i8x16.splat (i32.const 0))))
const simdProbe = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // "\0asm", version 1
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,        // one type: () -> v128
  0x03, 0x02, 0x01, 0x00,                          // one function of that type
  0x0a, 0x08, 0x01, 0x06, 0x00,                    // its body, no locals:
  0x41, 0x00, 0xfd, 0x0f, 0x0b,                    // i32.const 0, i8x16.splat, end
]);

function simdValidates() {
  try {
    return typeof WebAssembly === 'object' && WebAssembly.validate(simdProbe);
  } catch (e) {
    return false;
  }
}

// The build to load for the page's address parameters `params`.
export function chooseBuild(params) {
  if (params.get('wasm') !== 'portable' && simdValidates()) return { name: 'simd', script: 'zoetron-simd.js' };
  return { name: 'portable', script: 'zoetron.js' };
}

// Loads the build's ES module; resolves to its factory, createZoetron.
export function loadBuild(build) {
  return import('./' + build.script).then(
    (m) => m.default,
    () => { throw new Error("'" + build.script + "' could not be loaded"); });
}

// The chosen build is asked for as soon as this module runs, ahead of the
// page's own start; `loading` resolves to its factory.
export const loading = loadBuild(chooseBuild(new URLSearchParams(location.search)));
loading.catch(() => {});  // a failure is the page's to say, when it waits for it
