// The picture in the page's canvas (Module.canvas, inside Module.screenBox),
// in one pass per picture, sharply at 4:3: enlarged by the largest whole
// multiple k that fits with no smoothing, then smoothly to the largest 4:3
// area of the box, centred.
//
// Two ways, chosen when the first picture is shown:
//   - WebGL2, where it runs on a GPU: the 320 x 200 indices are an R8
//     texture and the 256 colours a 256 x 1 texture; one fragment shader
//     looks each colour up and does the sharp enlargement (nearest to k
//     times, then linear) at the canvas's final size. Only the rows that
//     changed are uploaded, the colours only when they changed.
//   - 2D: the canvas holds the picture at k times, written from the indices
//     through the colours, and only the rows that changed are put; the
//     browser's compositor, which scales smoothly, does the rest.
// Where WebGL runs on the processor (a software renderer, as in headless
// Chromium) the 2D canvas is chosen: measured with bench/web_compare.js,
// WebGL there cost the browser 9 to 14 times the processor time of the 2D
// canvas, even with its canvas at k times. Module.picture forces one way:
// '2d', or 'webgl' (at the final size, where it runs at all); the 2D canvas
// takes over when WebGL2 is missing or its context is lost.
//
// Hooks: Module.onPresent(way) after each picture is drawn (what it is drawn
// into, Module.pictureSurface, then holds the screen memory through the
// colour table as they are), and
// Module.onFirstPicture() after it at the first picture of each run.
mergeInto(LibraryManager.library, {
  $ZOE_PICTURE: {
    way: null,        // 'webgl' or '2d', once chosen
    gl: null,
    indexTexture: null,
    colourTexture: null,
    outSize: null,    // the shader's output size uniform
    scaleK: null,     // and its whole multiple
    ctx: null,
    surface: null,    // what is drawn into: the canvas, or its OffscreenCanvas
    measure: true,    // the box may have changed its size
    image: null,      // ImageData at k times the screen, for the 2D canvas
    pixels: null,     // its Uint32Array view
    k: 0,             // the whole multiple
    width: 0,         // the canvas's backing size
    height: 0,
    screen: 0,        // the last picture: its indices and colours in the heap
    colours: 0,
    firstOfRun: true,
    marked: false,
    listening: false,

    // The largest 4:3 area inside w x h.
    area: function (w, h) {
      var aw, ah;
      if (w * 3 >= h * 4) { ah = h; aw = Math.floor(h * 4 / 3); } else { aw = w; ah = Math.floor(w * 3 / 4); }
      return { w: Math.max(aw, 1), h: Math.max(ah, 1) };
    },

    shaders: {
      vertex: '#version 300 es\n' +
        'void main() {\n' +
        '  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n' +
        '  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n' +
        '}\n',
      // Output pixel (X, Y) from the top covers screen coordinates
      // p = (X + 0.5) * 320 / width; at k times that is q = p * k, and the
      // linear step between the k-times texels i and i + 1 (the screen's
      // pixels i / k and (i + 1) / k) is taken at q - 0.5.
      fragment: '#version 300 es\n' +
        'precision highp float;\n' +
        'precision highp int;\n' +
        'uniform highp sampler2D indices;\n' +
        'uniform highp sampler2D colours;\n' +
        'uniform vec2 outSize;\n' +
        'uniform float k;\n' +
        'out vec4 colour;\n' +
        'vec4 at(ivec2 p) {\n' +
        '  int i = int(texelFetch(indices, p, 0).r * 255.0 + 0.5);\n' +
        '  return texelFetch(colours, ivec2(i, 0), 0);\n' +
        '}\n' +
        'void main() {\n' +
        '  vec2 out_ = vec2(gl_FragCoord.x, outSize.y - gl_FragCoord.y);\n' +
        '  vec2 t = out_ * vec2(320.0, 200.0) * k / outSize - 0.5;\n' +
        '  vec2 i = floor(t);\n' +
        '  vec2 f = t - i;\n' +
        '  ivec2 last = ivec2(319, 199);\n' +
        '  ivec2 a = clamp(ivec2(floor(i / k)), ivec2(0), last);\n' +
        '  ivec2 b = clamp(ivec2(floor((i + 1.0) / k)), ivec2(0), last);\n' +
        '  vec4 top = mix(at(a), at(ivec2(b.x, a.y)), f.x);\n' +
        '  vec4 bottom = mix(at(ivec2(a.x, b.y)), at(b), f.x);\n' +
        '  colour = mix(top, bottom, f.y);\n' +
        '}\n',
    },

    // A WebGL2 context with the program and both textures, or null.
    startGl: function (canvas) {
      var gl = null;
      try {
        gl = canvas.getContext('webgl2', { alpha: false, antialias: false, depth: false, stencil: false,
          preserveDrawingBuffer: false, powerPreference: 'low-power' });
      } catch (e) {
        gl = null;
      }
      if (!gl) return null;
      ZOE_PICTURE.surface = canvas;
      Module['pictureSurface'] = canvas;
      var compile = function (type, text) {
        var shader = gl.createShader(type);
        gl.shaderSource(shader, text);
        gl.compileShader(shader);
        return gl.getShaderParameter(shader, gl.COMPILE_STATUS) ? shader : null;
      };
      var vs = compile(gl.VERTEX_SHADER, ZOE_PICTURE.shaders.vertex);
      var fs = compile(gl.FRAGMENT_SHADER, ZOE_PICTURE.shaders.fragment);
      if (!vs || !fs) return null;
      var program = gl.createProgram();
      gl.attachShader(program, vs);
      gl.attachShader(program, fs);
      gl.linkProgram(program);
      if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
      gl.useProgram(program);
      var texture = function (unit, w, h, internal, format) {
        var t = gl.createTexture();
        gl.activeTexture(gl.TEXTURE0 + unit);
        gl.bindTexture(gl.TEXTURE_2D, t);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
        gl.texStorage2D(gl.TEXTURE_2D, 1, internal, w, h);
        return t;
      };
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      ZOE_PICTURE.indexTexture = texture(0, 320, 200, gl.R8);
      ZOE_PICTURE.colourTexture = texture(1, 256, 1, gl.RGBA8);
      gl.uniform1i(gl.getUniformLocation(program, 'indices'), 0);
      gl.uniform1i(gl.getUniformLocation(program, 'colours'), 1);
      ZOE_PICTURE.outSize = gl.getUniformLocation(program, 'outSize');
      ZOE_PICTURE.scaleK = gl.getUniformLocation(program, 'k');
      canvas.addEventListener('webglcontextlost', function (event) {
        event.preventDefault();
        ZOE_PICTURE.fallBack();
      });
      return gl;
    },

    // True when WebGL2 runs on a GPU here: asked of a canvas of its own,
    // whose context is let go at once.
    onGpu: function () {
      try {
        var gl = document.createElement('canvas').getContext('webgl2');
        if (!gl) return false;
        var info = gl.getExtension('WEBGL_debug_renderer_info');
        var renderer = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
        var lose = gl.getExtension('WEBGL_lose_context');
        if (lose) lose.loseContext();
        // (A pattern in the object itself would not survive the build.)
        return !/swiftshader|llvmpipe|softpipe|software/i.test(renderer);
      } catch (e) {
        return false;
      }
    },

    // Chooses the way at the first picture: WebGL2 on a GPU, else the 2D
    // canvas, which costs far less than WebGL on the processor.
    choose: function () {
      var canvas = Module['canvas'];
      var wanted = Module['picture'];
      if (wanted === 'webgl' || (wanted !== '2d' && ZOE_PICTURE.onGpu())) ZOE_PICTURE.gl = ZOE_PICTURE.startGl(canvas);
      ZOE_PICTURE.way = ZOE_PICTURE.gl ? 'webgl' : '2d';
      if (!ZOE_PICTURE.gl) ZOE_PICTURE.start2d();
      if (!ZOE_PICTURE.listening) {
        // The box's size is read only when it may have changed: reading it
        // at each picture could make the browser lay the page out again.
        ZOE_PICTURE.listening = true;
        var again = function () {
          ZOE_PICTURE.measure = true;
          ZOE_PICTURE.redraw();
        };
        window.addEventListener('resize', again);
        document.addEventListener('fullscreenchange', again);
        var box = Module['screenBox'] || canvas.parentElement;
        if (box && typeof ResizeObserver === 'function') new ResizeObserver(again).observe(box);
      }
    },

    start2d: function () {
      var canvas = Module['canvas'];
      if (ZOE_PICTURE.gl) {
        // A canvas keeps the kind of its first context: a new one takes over.
        var fresh = canvas.cloneNode(false);
        canvas.replaceWith(fresh);
        Module['canvas'] = canvas = fresh;
      }
      ZOE_PICTURE.gl = null;
      ZOE_PICTURE.way = '2d';
      // Drawn through an OffscreenCanvas where there is one: its pictures go
      // to the compositor without a frame of the page's own.
      ZOE_PICTURE.surface = canvas.transferControlToOffscreen ? canvas.transferControlToOffscreen() : canvas;
      Module['pictureSurface'] = ZOE_PICTURE.surface;
      ZOE_PICTURE.ctx = ZOE_PICTURE.surface.getContext('2d', { alpha: false });
      ZOE_PICTURE.width = 0;  // sized again at the next picture
      ZOE_PICTURE.measure = true;
    },

    // The lost WebGL context gives way to the 2D canvas, which shows the last
    // picture at once.
    fallBack: function () {
      ZOE_PICTURE.start2d();
      if (ZOE_PICTURE.screen) ZOE_PICTURE.draw(0, 200, true);
    },

    // Sizes the canvas for the box; true when its backing size changed.
    size: function () {
      ZOE_PICTURE.measure = false;
      var canvas = Module['canvas'];
      var box = Module['screenBox'] || canvas.parentElement;
      var ratio = window.devicePixelRatio || 1;
      var a = ZOE_PICTURE.area(box ? box.clientWidth : 960, box ? box.clientHeight : 720);
      var w = Math.max(1, Math.round(a.w * ratio)), h = Math.max(1, Math.round(a.h * ratio));
      var k = Math.max(1, Math.min(Math.floor(w / 320), Math.floor(h / 200)));
      var bw = w, bh = h;
      if (ZOE_PICTURE.way === '2d') { bw = 320 * k; bh = 200 * k; }
      if (canvas.style.width !== a.w + 'px') canvas.style.width = a.w + 'px';
      if (canvas.style.height !== a.h + 'px') canvas.style.height = a.h + 'px';
      if (bw === ZOE_PICTURE.width && bh === ZOE_PICTURE.height && k === ZOE_PICTURE.k) return false;
      ZOE_PICTURE.width = bw;
      ZOE_PICTURE.height = bh;
      ZOE_PICTURE.k = k;
      ZOE_PICTURE.surface.width = bw;
      ZOE_PICTURE.surface.height = bh;
      if (ZOE_PICTURE.way === '2d') {
        ZOE_PICTURE.image = ZOE_PICTURE.ctx.createImageData(bw, bh);
        ZOE_PICTURE.pixels = new Uint32Array(ZOE_PICTURE.image.data.buffer);
      } else {
        ZOE_PICTURE.gl.viewport(0, 0, bw, bh);
        ZOE_PICTURE.gl.uniform2f(ZOE_PICTURE.outSize, bw, bh);
        ZOE_PICTURE.gl.uniform1f(ZOE_PICTURE.scaleK, k);
      }
      return true;
    },

    // Shows rows first to first + rows - 1 of the last picture anew (all
    // of them, with the colours, when `all`).
    draw: function (first, rows, all) {
      if (ZOE_PICTURE.measure && ZOE_PICTURE.size()) { first = 0; rows = 200; all = true; }
      var screen = ZOE_PICTURE.screen;
      if (ZOE_PICTURE.way === 'webgl') {
        var gl = ZOE_PICTURE.gl;
        if (gl.isContextLost()) return;
        if (rows > 0) {
          gl.activeTexture(gl.TEXTURE0);
          gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, first, 320, rows, gl.RED, gl.UNSIGNED_BYTE, HEAPU8, screen + first * 320);
        }
        if (all) {
          gl.activeTexture(gl.TEXTURE1);
          gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 256, 1, gl.RGBA, gl.UNSIGNED_BYTE, HEAPU8, ZOE_PICTURE.colours);
        }
        gl.drawArrays(gl.TRIANGLES, 0, 3);
        return;
      }
      if (rows <= 0) return;
      var k = ZOE_PICTURE.k, width = 320 * k, out = ZOE_PICTURE.pixels;
      var colours = HEAPU32.subarray(ZOE_PICTURE.colours >> 2, (ZOE_PICTURE.colours >> 2) + 256);
      for (var y = first; y < first + rows; ++y) {
        var from = screen + y * 320, row = y * k * width, o = row;
        if (k === 1) {
          for (var x = 0; x < 320; ++x) out[o++] = colours[HEAPU8[from + x]];
        } else {
          for (var x = 0; x < 320; ++x) {
            var c = colours[HEAPU8[from + x]];
            for (var r = 0; r < k; ++r) out[o++] = c;
          }
          for (var r = 1; r < k; ++r) out.copyWithin(row + r * width, row, row + width);
        }
      }
      ZOE_PICTURE.ctx.putImageData(ZOE_PICTURE.image, 0, 0, 0, first * k, width, rows * k);
    },

    // The last picture again, when the box changed its size.
    redraw: function () {
      if (ZOE_PICTURE.way && ZOE_PICTURE.screen && ZOE_PICTURE.measure && ZOE_PICTURE.size()) ZOE_PICTURE.draw(0, 200, true);
    },

    // The graphics mode starts black: the canvas is cleared, and the next
    // picture is the run's first.
    clear: function () {
      ZOE_PICTURE.firstOfRun = true;
      if (!ZOE_PICTURE.way) return;
      if (ZOE_PICTURE.way === 'webgl') {
        var gl = ZOE_PICTURE.gl;
        if (gl.isContextLost()) return;
        gl.clearColor(0, 0, 0, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
      } else if (ZOE_PICTURE.ctx) {
        ZOE_PICTURE.ctx.fillStyle = '#000';
        ZOE_PICTURE.ctx.fillRect(0, 0, ZOE_PICTURE.surface.width, ZOE_PICTURE.surface.height);
        if (ZOE_PICTURE.pixels) ZOE_PICTURE.pixels.fill(0xFF000000);
      }
    },
  },

  zoe_js_present__deps: ['$ZOE_PICTURE'],
  zoe_js_present: function (screen, colours, first, rows, coloursChanged) {
    if (!Module['canvas']) return;
    if (!ZOE_PICTURE.way) ZOE_PICTURE.choose();
    ZOE_PICTURE.screen = screen;
    ZOE_PICTURE.colours = colours;
    ZOE_PICTURE.draw(first, rows, !!coloursChanged);
    if (!ZOE_PICTURE.marked) {
      ZOE_PICTURE.marked = true;
      performance.mark('zoetron-first-picture');
    }
    if (Module['onPresent']) Module['onPresent'](ZOE_PICTURE.way);
    if (ZOE_PICTURE.firstOfRun) {
      ZOE_PICTURE.firstOfRun = false;
      if (Module['onFirstPicture']) Module['onFirstPicture']();
    }
  },
});
