// The page around the program: it loads the program, draws its frames on the canvas, plays
// its sounds, and hands it the keys of the keyboard, of the on-screen key strip and of the
// system keyboard. Keys the program has no use for stay the browser's.
'use strict';
(() => {
const script = document.currentScript;
const programFile = script.dataset.program;
const wasmFile = script.dataset.wasm;
document.documentElement.classList.add('scripted');

const byId = (id) => document.getElementById(id);
const monitor = byId('monitor');
const canvas = byId('screen');
const context = canvas.getContext('2d');
const overlay = byId('overlay');
const message = byId('message');
const startButton = byId('start');
const typing = byId('typing');
const screenText = byId('screen-text');
const fullscreenButton = byId('fullscreen');

// The page's language, and the program's: ?lang= in the address, else the one chosen on this
// page before (kept in the browser), else the first of the browser's languages we have, else
// Turkish, the original.
const kLanguages = ['tr', 'en'];
function keptLanguage() {
  try {
    return localStorage.getItem('zamancark-lang');
  } catch {
    return null;  // storage refused (a private window, say): the choice lasts for the visit
  }
}
function firstLanguage() {
  const asked = new URLSearchParams(location.search).get('lang');
  if (kLanguages.includes(asked)) return asked;
  if (kLanguages.includes(keptLanguage())) return keptLanguage();
  for (const tag of navigator.languages || [navigator.language]) {
    const code = String(tag).slice(0, 2).toLowerCase();
    if (kLanguages.includes(code)) return code;
  }
  return 'tr';
}
let language = firstLanguage();

// Every text the page itself says, in one table a language: the program's own texts come from
// the program.
const kAllTexts = { tr: {
  lockOn: 'açık', lockOff: 'kapalı',
  startHow: "ZAMANÇARK'ı başlatmak için Başlat'a basın ya da ekrana dokunun.",
  start: 'Başlat', again: 'Yeniden başlat',
  ended: 'Program sona erdi.', endedWith: (code) => `Program sona erdi (çıkış kodu ${code}).`,
  refused: (why) => `Sayfa adresindeki seçenek kullanılamıyor: ${why}`,
  startWithout: (name) => `${name} olmadan başlat`,
  stopped: (error) => `Program bir hatayla durdu${error ? `: ${error}` : '.'}`,
  cannotRun: 'çalıştırılamadı',
  fullscreen: 'Tam ekran', fullscreenExit: 'Tam ekrandan çık',
  policy: 'Sayfanın güvenlik ilkesi (Content-Security-Policy) programın WebAssembly kodunu ' +
          "çalıştırmaya izin vermiyor: script-src'ye 'wasm-unsafe-eval' eklenmeli.",
  wasmBroken: (file) => `Programın WebAssembly dosyası (${file}) bozuk ya da bu tarayıcıda çalışmıyor. ` +
                        'Sayfayı yenileyin; sürerse siteyi yeniden kurun (make web, build-web/site/).',
  wasmMissing: (file, status) => `Programın WebAssembly dosyası (${file}) yüklenemedi${status ? ` (HTTP ${status})` : ''}. ` +
                                 'Sayfayı yenileyin; sürerse sunucuda bu dosyanın olduğunu denetleyin (make web, build-web/site/).',
  scriptBroken: (file) => `Programın betiği (${file}) bozuk. Sayfayı yenileyin; sürerse ` +
                          'siteyi yeniden kurun (make web, build-web/site/).',
  scriptMissing: (file) => `Programın betiği (${file}) yüklenemedi. Sayfayı yenileyin; ` +
                           'sürerse sunucuda bu dosyanın olduğunu denetleyin (make web, build-web/site/).',
  fromDisk: 'Bu sayfa bir dosya olarak (file://) açılmış; tarayıcı programı böyle yükleyemez. ' +
            'Sayfayı bir web sunucusuyla açın: make serve, sonra http://127.0.0.1:8080/',
  noWasm: 'Bu tarayıcı WebAssembly çalıştıramıyor; güncel bir tarayıcıyla açın.',
}, en: {
  lockOn: 'on', lockOff: 'off',
  startHow: 'Press Start or touch the screen to start ZAMANÇARK.',
  start: 'Start', again: 'Start again',
  ended: 'The program has ended.', endedWith: (code) => `The program has ended (exit status ${code}).`,
  refused: (why) => `An option in the page's address cannot be used: ${why}`,
  startWithout: (name) => `Start without ${name}`,
  stopped: (error) => `The program stopped with an error${error ? `: ${error}` : '.'}`,
  cannotRun: 'could not run',
  fullscreen: 'Full screen', fullscreenExit: 'Leave full screen',
  policy: "The page's security policy (Content-Security-Policy) does not let the program's " +
          "WebAssembly run: script-src needs 'wasm-unsafe-eval'.",
  wasmBroken: (file) => `The program's WebAssembly file (${file}) is broken or does not run in this browser. ` +
                        'Reload the page; if it goes on, build the site again (make web, build-web/site/).',
  wasmMissing: (file, status) => `The program's WebAssembly file (${file}) could not be loaded${status ? ` (HTTP ${status})` : ''}. ` +
                                 'Reload the page; if it goes on, check that the server has this file (make web, build-web/site/).',
  scriptBroken: (file) => `The program's script (${file}) is broken. Reload the page; if it goes on, ` +
                          'build the site again (make web, build-web/site/).',
  scriptMissing: (file) => `The program's script (${file}) could not be loaded. Reload the page; ` +
                           'if it goes on, check that the server has this file (make web, build-web/site/).',
  fromDisk: 'This page was opened as a file (file://); the browser cannot load the program so. ' +
            'Open it through a web server: make serve, then http://127.0.0.1:8080/',
  noWasm: 'This browser cannot run WebAssembly; open the page in a current browser.',
} };
let kTexts = kAllTexts[language];

// The page's own texts in English: [selector, attribute (none: the text), English]. The Turkish
// ones are the page's as it is written, read back when Turkish is chosen again.
const kPageEnglish = [
  ['meta[name=description]', 'content', "The month's emotional, intellectual and physical biorhythm charts for your birth date."],
  ['#monitor', 'aria-roledescription', 'program screen'],
  ['#monitor', 'aria-label', 'ZAMANÇARK screen'],
  ['#typing', 'aria-label', "The phone's keyboard: what you type goes to the program"],
  ['#stuck', null, "The page's script could not be loaded. Reload the page; if it goes on, check the files on the server (make web, build-web/site/)."],
  ['#hint', null, 'Your keyboard goes to the program: type the date of birth as dd/mm/yyyy and press Enter; ' +
                  '? help, Esc back or exit. F1 and F5 go to the program (F5 sends the date unchecked); Ctrl+R ' +
                  'reloads the page. Tab, F6, F11, F12 and keys pressed with Ctrl or Alt stay with the browser.'],
  ['#touch-hint', null, 'Type the date of birth by touching the keys (dd/mm/yyyy), then Enter; ? help, Esc back ' +
                        'or exit. On a chart, touch the screen: the next chart.'],
  ['#keyboard', null, 'Keyboard'],
  ['#fullscreen', null, 'Full screen'],
  ['#strip', 'aria-label', 'Screen keys'],
  ['[data-key="/"]', 'aria-label', 'Slash'],
  ['[data-key="?"]', 'aria-label', 'Help (?)'],
  ['[data-key=ArrowLeft]', 'aria-label', 'Left arrow'],
  ['[data-key=ArrowUp]', 'aria-label', 'Up arrow'],
  ['[data-key=ArrowDown]', 'aria-label', 'Down arrow'],
  ['[data-key=ArrowRight]', 'aria-label', 'Right arrow'],
  ['[data-key=Backspace]', 'aria-label', 'Backspace'],
  ['[data-key=Delete]', 'aria-label', 'Delete'],
  ['[data-key=Delete]', null, 'Del'],
  ['[data-key=Insert]', 'aria-label', 'Insert or overwrite (Insert)'],
  ['[data-key=Insert]', null, 'Ins'],
  ['[data-key=Escape]', 'aria-label', 'Esc: back or exit'],
  ['[data-key=Enter]', 'aria-label', 'Enter'],
  ['[data-key=Enter]', null, 'Enter ⏎'],
];
const kPageTurkish = kPageEnglish.map(([selector, attribute]) => {
  const element = document.querySelector(selector);
  return element && (attribute ? element.getAttribute(attribute) : element.textContent);
});
const languageButton = byId('language');
// Puts the page's texts in the language chosen; the program's screens follow from its next start.
function showLanguage() {
  document.documentElement.lang = language;
  kPageEnglish.forEach(([selector, attribute, english], i) => {
    const element = document.querySelector(selector);
    if (!element) return;
    const text = language === 'en' ? english : kPageTurkish[i];
    if (attribute) element.setAttribute(attribute, text);
    else element.textContent = text;
  });
  // The switch names the other language in that language.
  languageButton.textContent = language === 'en' ? 'Türkçe' : 'English';
  languageButton.lang = language === 'en' ? 'tr' : 'en';
}
function switchLanguage() {
  language = language === 'en' ? 'tr' : 'en';
  kTexts = kAllTexts[language];
  try {
    localStorage.setItem('zamancark-lang', language);
  } catch {
    // kept for this visit only
  }
  showLanguage();
  if (!overlay.hidden && state.phase === 'ready') showOverlay(kTexts.startHow, kTexts.start);
  if (!overlay.hidden && state.phase === 'ended') {
    showOverlay(state.exitCode === 0 ? kTexts.ended : kTexts.endedWith(state.exitCode), kTexts.again, true);
  }
  if (document.fullscreenElement !== undefined) {
    fullscreenButton.textContent = document.fullscreenElement ? kTexts.fullscreenExit : kTexts.fullscreen;
  }
  showLocks(state.flags);
}
languageButton.addEventListener('click', switchLanguage);
showLanguage();
if (language === 'en') message.textContent = 'Loading…';

// The options the program is given: the address's, with the page's language unless the
// address names one (a language it lacks is then refused as any wrong value is).
function programQuery() {
  const query = new URLSearchParams(state.query);
  if (query.has('lang')) return state.query;
  return `?${state.query.replace(/^\?/, '')}${state.query.length > 1 ? '&' : ''}lang=${language}`;
}

// The run as the page sees it; tests read it too.
const state = window.zamancark = {
  phase: 'loading',  // loading, ready, running, refused, ended, failed
  query: location.search,  // the address's options the next run is given
  runs: 0, keysRead: 0, waiting: false, mode: 3, flags: 0, exitCode: null,
  screenName: '', screenText: '',
  sounds: [],        // every tone and bell: {hz, seconds}
  log: [],           // what the runtime would have printed
  timings: {},       // milliseconds since the page began to load
  scale: null,       // the monitor's size: {css, device}
  // The program's last picture as it came, one canvas pixel per picture pixel.
  get picture() {
    const copy = document.createElement('canvas');
    if (shown) {
      copy.width = shown.width;
      copy.height = shown.height;
      const on = cursor && getComputedStyle(layer).opacity > 0.5;
      copy.getContext('2d').putImageData(new ImageData(on ? cursor : shown.data, shown.width, shown.height), 0, 0);
    }
    return copy;
  },
};

// The speaker: a square wave through Web Audio, allowed once the user has pressed a key or
// touched the page. Sounds queue one after the other, as the PC's speaker plays them.
let audio = null;
let soundEnds = 0;
function unlockSound() {
  try {
    if (!audio) audio = new AudioContext();
    if (audio.state === 'suspended') audio.resume();
  } catch (e) {
    audio = null;  // no sound on this machine: the program runs silent
  }
}
function sound(hz, seconds) {
  state.sounds.push({ hz, seconds });
  if (!audio) return;
  const start = Math.max(audio.currentTime, soundEnds);
  const stop = start + seconds;
  const oscillator = audio.createOscillator();
  oscillator.type = 'square';
  oscillator.frequency.value = hz;
  const gain = audio.createGain();
  gain.gain.setValueAtTime(0, start);
  gain.gain.linearRampToValueAtTime(0.15, start + 0.002);  // no click at the edges
  gain.gain.setValueAtTime(0.15, stop - 0.002);
  gain.gain.linearRampToValueAtTime(0, stop);
  oscillator.connect(gain).connect(audio.destination);
  oscillator.start(start);
  oscillator.stop(stop);
  soundEnds = stop;
}

// The monitor is as large as the stage allows, 4:3 (the style sheet decides it, so the first
// paint is already the last layout); the picture is drawn in it at one canvas pixel per device
// pixel. Where a whole multiple of the graphics screen comes within a tenth of that size, the
// canvas takes it and every picture pixel becomes a block of whole device pixels. Otherwise each
// device pixel takes the colours of the picture pixels it covers in proportion to the area it
// covers of each: every 1-pixel line keeps the same width, only its edges soften.
const kGraphicsCanvas = { width: 656, height: 492 };
let shown = null;  // the last picture received: {data, width, height}
let filters = null;
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const room = monitor.getBoundingClientRect();
  let width = Math.floor(Math.min(room.width, room.height * 4 / 3) * ratio);
  const whole = Math.floor(width / kGraphicsCanvas.width);
  if (whole >= 1 && whole * kGraphicsCanvas.width >= 0.9 * width) width = whole * kGraphicsCanvas.width;
  width = Math.max(width, 4);
  const height = Math.min(Math.round(width * 3 / 4), Math.max(Math.floor(room.height * ratio), 3));
  const css = { width: width / ratio, height: height / ratio };
  // Centred in the monitor on whole device pixels, so that canvas pixels are device pixels.
  const onPixel = (start, size, used) => Math.floor((start + (size - used) / 2) * ratio) / ratio - start;
  Object.assign(canvas.style, { width: `${css.width}px`, height: `${css.height}px`,
                                left: `${onPixel(room.left, room.width, css.width)}px`,
                                top: `${onPixel(room.top, room.height, css.height)}px` });
  if (!state.scale || state.scale.device.width !== width || state.scale.device.height !== height) {
    filters = null;
    state.scale = { css, device: { width, height } };
    show();
  }
  if (cursor) drawCursor();  // where the canvas has gone
}

// Enlarging `from` pixels to `to` (to >= from): each output pixel covers at most two source
// pixels, first[i] and the next, the first for weight[i]/256 of its width.
function areaWeights(from, to) {
  const step = from / to, first = new Int32Array(to), weight = new Uint16Array(to);
  for (let i = 0; i < to; ++i) {
    const start = i * step, j = Math.floor(start);
    first[i] = Math.min(j, from - 1);
    weight[i] = j + 1 >= from ? 256 : Math.round(Math.min(1, (j + 1 - start) / step) * 256);
  }
  return { first, weight };
}

// Draws the rows of the picture from `top` to `bottom` (those that changed) onto the canvas (or
// the cursor's layer).
function show(top = 0, bottom = shown ? shown.height - 1 : 0, to = context) {
  if (!shown) {  // nothing from the program yet
    context.fillRect(0, 0, canvas.width, canvas.height);
    return;
  }
  const { data, width, height } = shown;
  // Around the canvas the monitor shows the border's colour, as the picture's edge has it.
  const border = `rgb(${data[0]}, ${data[1]}, ${data[2]})`;
  if (border !== monitor.dataset.border) {
    monitor.dataset.border = border;
    monitor.style.backgroundColor = border;
  }
  // A monitor smaller than the picture (a small window at one device pixel per CSS pixel) gets
  // the picture at its own size, and the browser shrinks it.
  const device = state.scale ? state.scale.device : { width, height };
  const outWidth = Math.max(device.width, width), outHeight = Math.max(device.height, height);
  if (!filters || filters.width !== width || filters.height !== height) {
    if (canvas.width !== outWidth || canvas.height !== outHeight) {
      canvas.width = outWidth;
      canvas.height = outHeight;
    }
    const out = context.createImageData(outWidth, outHeight);
    filters = { width, height, x: areaWeights(width, outWidth), y: areaWeights(height, outHeight),
                red: new Uint16Array(height * outWidth), green: new Uint16Array(height * outWidth),
                blue: new Uint16Array(height * outWidth), out, pixels: new Uint32Array(out.data.buffer) };
    top = 0;
    bottom = height - 1;
  }
  const { x, y, red, green, blue, out, pixels } = filters;
  const source = new Uint32Array(data.buffer, data.byteOffset, width * height);
  for (let row = top; row <= bottom; ++row) {  // across, in 1/256 of a colour step
    const from = row * width, to = row * outWidth;
    for (let i = 0; i < outWidth; ++i) {
      const w = x.weight[i], a = source[from + x.first[i]];
      const b = w === 256 ? a : source[from + x.first[i] + 1];
      red[to + i] = (a & 255) * w + (b & 255) * (256 - w);
      green[to + i] = (a >> 8 & 255) * w + (b >> 8 & 255) * (256 - w);
      blue[to + i] = (a >> 16 & 255) * w + (b >> 16 & 255) * (256 - w);
    }
  }
  let firstRow = -1, lastRow = -1;
  for (let j = 0; j < outHeight; ++j) {  // down, the output rows those rows reach
    const w = y.weight[j], upper = y.first[j], lower = w === 256 ? upper : upper + 1;
    if (lower < top || upper > bottom) continue;
    if (firstRow < 0) firstRow = j;
    lastRow = j;
    const a = upper * outWidth, b = lower * outWidth, q = j * outWidth;
    for (let i = 0; i < outWidth; ++i) {
      const r = (red[a + i] * w + red[b + i] * (256 - w) + 32768) >> 16;
      const g = (green[a + i] * w + green[b + i] * (256 - w) + 32768) >> 16;
      const bl = (blue[a + i] * w + blue[b + i] * (256 - w) + 32768) >> 16;
      pixels[q + i] = 0xff000000 | bl << 16 | g << 8 | r;
    }
  }
  if (firstRow >= 0) to.putImageData(out, 0, 0, 0, firstRow, outWidth, lastRow - firstRow + 1);
}

// The cursor while the program waits for a key and nothing else on the screen blinks: the
// program draws the picture with the cursor, hands the blinking over, draws the picture without
// it and sleeps until a key comes; the browser blinks the rows with the cursor in them over the
// canvas, by an animation that runs without the page's script.
let cursor = null, blinking = null;  // the picture with the cursor, and its animation
const layer = document.createElement('canvas');
canvas.after(layer);

// The layer lies on the canvas, as large, and holds the canvas's rows that show the cursor's,
// enlarged as the canvas's are from the picture with the cursor in it.
function drawCursor() {
  const { data, width, height } = shown, off = data.slice();
  const { top, bottom } = copyChangedRows(cursor, data, width, height);
  ({ width: layer.width, height: layer.height } = canvas);
  layer.style.cssText = `${canvas.style.cssText};position:absolute;pointer-events:none`;
  show(top, bottom, layer.getContext('2d'));  // rows -1 (none): nothing drawn
  data.set(off);
  show(top, bottom);
}

// From the program, before the picture without the cursor: the cursor blinks from the picture
// shown now (a period given, from intoMs into one that begins shown), or no more. The layer
// changes at the next frame, with the canvas.
function blinkCursor(intoMs, period) {
  const on = period && shown.data.slice(), start = performance.now() - intoMs;
  requestAnimationFrame(() => {
    cursor = on;
    blinking?.cancel();
    layer.style.display = 'none';
    if (!cursor) return;
    drawCursor();
    blinking = layer.animate({ opacity: [1, 0] }, { duration: period, iterations: Infinity, easing: 'steps(2, jump-none)' });
    blinking.startTime = start;
  });
}

// Copies the rows of `from` that differ into `to` (pictures of one size); the first and last
// row copied, top -1 when none.
function copyChangedRows(from, to, width, height) {
  const aligned = from.byteOffset % 4 === 0;
  const a = aligned ? new Uint32Array(from.buffer, from.byteOffset, width * height) : null;
  const b = new Uint32Array(to.buffer, to.byteOffset, width * height);
  if (!a) {
    to.set(from);
    return { top: 0, bottom: height - 1 };
  }
  let top = -1, bottom = -1;
  for (let row = 0; row < height; ++row) {
    const start = row * width, end = start + width;
    for (let i = start; i < end; ++i) {
      if (a[i] !== b[i]) {
        b.set(a.subarray(start, end), start);
        if (top < 0) top = row;
        bottom = row;
        break;
      }
    }
  }
  return { top, bottom };
}

new ResizeObserver(fit).observe(monitor);
window.addEventListener('resize', fit);

// The program's frames: kept as they come, drawn at the browser's next frame, so that a run of
// them within one screen refresh costs one drawing.
let pending = null;  // the rows changed since the last drawing: {top, bottom}
function frame(pixels, width, height) {
  let changed;
  if (!shown || shown.width !== width || shown.height !== height) {
    shown = { data: new Uint8ClampedArray(pixels), width, height };
    filters = null;
    changed = { top: 0, bottom: height - 1 };
  } else {
    changed = copyChangedRows(pixels, shown.data, width, height);
    if (changed.top < 0) return;
  }
  if (pending) {
    pending.top = Math.min(pending.top, changed.top);
    pending.bottom = Math.max(pending.bottom, changed.bottom);
    return;
  }
  pending = changed;
  requestAnimationFrame(() => {
    const rows = pending;
    pending = null;
    show(rows.top, rows.bottom);
  });
}

function showLocks(flags) {
  for (const [id, name, bit] of [['num', 'NUM', 0x20], ['caps', 'CAPS', 0x40], ['scroll', 'SCROLL', 0x10]]) {
    const on = (flags & bit) !== 0;
    const lock = byId(id);
    const words = ` ${on ? kTexts.lockOn : kTexts.lockOff}`;
    const said = lock.lastChild;  // the words, for screen readers; the light shows it
    if (said.textContent !== words) said.textContent = words;
    lock.classList.toggle('on', on);
  }
}

// At every key wait: the page's title names the screen, and the screen's words go to the
// screen reader, window by window as the program shows them (blocks apart by a form feed): one
// element a window, in it one a row, and only the rows that changed are touched, so a digit
// typed into a field is heard as that field's row, not as the whole screen again.
function fill(parent, items, tag, update) {
  const shown = parent.children;
  items.forEach((item, i) => {
    if (i >= shown.length) parent.append(document.createElement(tag));
    update(shown[i], item);
  });
  while (shown.length > items.length) shown[items.length].remove();
}
function screen(name, text) {
  state.screenName = name;
  document.title = `ZAMANÇARK — ${name}`;
  if (text === state.screenText) return;
  state.screenText = text;
  const windows = text.split('\f').map((block) => block.replace(/\n$/, '').split('\n'));
  fill(screenText, windows, 'div', (element, lines) => {
    fill(element, lines, 'p', (p, line) => { if (p.textContent !== line) p.textContent = line; });
  });
}

function showOverlay(text, button, below = false) {
  message.textContent = text;
  overlay.classList.toggle('ended', below);
  startButton.hidden = !button;
  if (button) startButton.textContent = button;
  overlay.hidden = false;
  // For a keyboard the start is a press of Enter away; a touch screen is shown no focus ring.
  if (button && !matchMedia('(pointer: coarse)').matches) startButton.focus();
}

function fail(text) {
  if (state.phase === 'failed') return;
  state.phase = 'failed';
  state.failure = text;
  document.title = `ZAMANÇARK — ${kTexts.cannotRun}`;
  showOverlay(text, null);
}

function start() {
  if (!['ready', 'refused', 'ended'].includes(state.phase)) return;
  if (state.phase === 'refused') withoutParameter(state.refused);
  Object.assign(state, { phase: 'running', keysRead: 0, waiting: false, exitCode: null });
  state.runs += 1;
  state.timings.start = performance.now();
  delete state.timings.firstKeyWait;
  overlay.hidden = true;
  // Let go first: the screen then shows a focus ring only if a key, not a tap, started the run.
  document.activeElement?.blur();
  monitor.focus({ preventScroll: true });
  Module.ccall('zcRun', 'number', ['string'], [programQuery()], { async: true })
      .then(finished, (error) => fail(kTexts.stopped(error)));
}

// The address's options without the one named, in the page's address too, so that a reload
// does not meet it again.
function withoutParameter(name) {
  const parts = state.query.replace(/^\?/, '').split('&').filter((part) => {
    try {
      return decodeURIComponent(part.split('=')[0].replaceAll('+', ' ')) !== name;
    } catch {
      return true;  // not a name the program could read as this one
    }
  });
  state.query = parts.length && parts.join('') ? `?${parts.join('&')}` : '';
  history.replaceState(history.state, '', location.pathname + state.query + location.hash);
}

function finished(exitCode) {
  if (exitCode < 0) {
    // A known option with a value the program cannot use: said, with the start without it.
    const [name, why] = Module.ccall('zcError', 'string', [], []).split('\n');
    Object.assign(state, { phase: 'refused', refused: name, failure: why });
    showOverlay(kTexts.refused(why), kTexts.startWithout(name));
    return;
  }
  Object.assign(state, { phase: 'ended', exitCode, waiting: false });
  showOverlay(exitCode === 0 ? kTexts.ended : kTexts.endedWith(exitCode), kTexts.again, true);
}

// One key to the program; true when it took it.
const kKeyNameBytes = 64;
function sendKey(key, code, event) {
  if (state.phase !== 'running') return false;
  const modifiers = event ? (event.ctrlKey ? 1 : 0) | (event.altKey ? 2 : 0) |
                            (event.shiftKey ? 4 : 0) | (event.metaKey ? 8 : 0) : 0;
  // Called straight, not through ccall, which waits for the sleeping run to end.
  const names = Module._zcKeyNames();
  Module.stringToUTF8(key, names, kKeyNameBytes);
  Module.stringToUTF8(code, names + kKeyNameBytes, kKeyNameBytes);
  return Module._zcKey(names, names + kKeyNameBytes, modifiers) === 1;
}

// The keyboard reaches the program while the focus is on its screen (or nowhere); on the
// page's buttons the keys are the buttons'. While a system keyboard composes (key
// "Unidentified", keyCode 229) the typing field's input events bring the text instead.
function keysForProgram(target) {
  return target === document.body || target === document.documentElement || target === monitor ||
         target === canvas || target === typing;
}
document.addEventListener('keydown', (event) => {
  unlockSound();
  if (state.phase !== 'running' || !keysForProgram(event.target)) return;
  if (event.isComposing || event.keyCode === 229 || event.key === 'Unidentified') return;
  if (sendKey(event.key, event.code, event)) {
    event.preventDefault();
    event.stopPropagation();
  }
}, true);
window.addEventListener('pointerdown', (event) => {
  unlockSound();
  if (event.pointerType === 'touch') useTouch(true);
}, true);

// The system keyboard: its text is taken out of the field as it arrives, one character at a
// time; the blank kept in the field lets a deletion be seen even when nothing was typed.
const kKeep = ' ';
function resetTyping() {
  typing.value = kKeep;
  typing.setSelectionRange(kKeep.length, kKeep.length);
}
function takeTyped() {
  const value = typing.value;
  if (value.length < kKeep.length) {
    sendKey('Backspace', 'Backspace', null);
  } else {
    const typed = value.startsWith(kKeep) ? value.slice(kKeep.length) : value;
    for (const character of typed) sendKey(character, '', null);
  }
  resetTyping();
}
typing.addEventListener('input', (event) => { if (!event.isComposing) takeTyped(); });
typing.addEventListener('compositionend', takeTyped);
typing.addEventListener('focus', resetTyping);
byId('keyboard').addEventListener('click', () => {
  typing.focus({ preventScroll: true });
  resetTyping();
});

// The on-screen keys: a touch is the key, and held it repeats as the PC's keyboard does, after
// half a second ten times a second. They never take the focus, so the system keyboard stays
// open while they are used.
const kRepeatDelayMs = 500, kRepeatEveryMs = 92;
function useTouch(on) {
  if (on) document.documentElement.classList.add('touch');
  monitor.setAttribute('aria-describedby', on ? 'touch-hint' : 'hint');
}
useTouch(matchMedia('(pointer: coarse)').matches);
let held = null;  // {button, timer}
function release() {
  if (!held) return;
  clearTimeout(held.timer);
  held.button.classList.remove('held');
  held = null;
}
for (const button of byId('strip').querySelectorAll('button')) {
  button.tabIndex = -1;
  const press = () => sendKey(button.dataset.key, button.dataset.code, null);
  button.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    if (event.button !== 0) return;
    unlockSound();
    release();
    press();
    const repeat = () => { press(); held.timer = setTimeout(repeat, kRepeatEveryMs); };
    held = { button, timer: setTimeout(repeat, kRepeatDelayMs) };
    button.classList.add('held');
  });
  for (const type of ['pointerup', 'pointercancel', 'pointerleave']) {
    button.addEventListener(type, release);
  }
  button.addEventListener('contextmenu', (event) => event.preventDefault());
  // A key of the strip pressed by an assistive technology's click, which brings no pointer.
  button.addEventListener('click', (event) => { if (event.detail === 0) press(); });
}

// A tap on a chart is a key, as any key shows the next chart.
monitor.addEventListener('click', (event) => {
  if (event.target === startButton) return;
  if (state.phase === 'ready') {
    start();
  } else if (state.phase === 'running' && state.waiting && state.mode === 0x12) {
    sendKey('Enter', 'Enter', null);
  }
});
startButton.addEventListener('click', (event) => {
  event.stopPropagation();
  unlockSound();
  start();
});

if (document.fullscreenEnabled) {
  document.documentElement.classList.add('fullscreen');
  fullscreenButton.addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen({ navigationUI: 'hide' }).catch(() => {});
    if (state.phase === 'running') monitor.focus({ preventScroll: true });  // keys go on to the program
  });
  document.addEventListener('fullscreenchange', () => {
    fullscreenButton.textContent = document.fullscreenElement ? kTexts.fullscreenExit : kTexts.fullscreen;
  });
}

// Loading, and saying in Turkish what went wrong, with the way out.
let policyRefused = false;
document.addEventListener('securitypolicyviolation', () => { policyRefused = true; });
async function wasmFailed() {
  if (policyRefused) {
    fail(kTexts.policy);
    return;
  }
  let status = 0;
  try {
    status = (await fetch(wasmFile, { method: 'HEAD', cache: 'no-store' })).status;
  } catch (e) {
    // no answer at all: said below like a missing file
  }
  fail(status === 200 ? kTexts.wasmBroken(wasmFile) : kTexts.wasmMissing(wasmFile, status));
}

// The program's sleeps: a timer, or for a key wait with nothing blinking none at all, ended
// early by a key when the program waits for one.
let wakeSleep = null;
function sleep(ms, wakeable) {
  return new Promise((resolve) => {
    const timer = ms >= 0 ? setTimeout(done, Math.ceil(ms)) : 0;
    function done() {
      clearTimeout(timer);
      if (wakeSleep === done) wakeSleep = null;
      resolve();
    }
    if (wakeable) wakeSleep = done;
  });
}
function wake() {
  if (wakeSleep) wakeSleep();
}

window.Module = {
  zc: { frame, blinkCursor, sleep, wake, status(keysRead, waiting, mode, flags) {
    Object.assign(state, { keysRead, waiting, mode, flags });
    if (waiting && state.timings.firstKeyWait === undefined) state.timings.firstKeyWait = performance.now();
    showLocks(flags);
  }, screen, sound },
  locateFile: (path) => (path.endsWith('.wasm') ? wasmFile : path),
  print: (text) => state.log.push(text),
  printErr: (text) => state.log.push(text),
  onRuntimeInitialized() {
    state.phase = 'ready';
    state.timings.ready = performance.now();
    showOverlay(kTexts.startHow, kTexts.start);
  },
  onAbort() {
    if (state.phase === 'loading') wasmFailed();
    else fail(kTexts.stopped());
  },
};
// The runtime's own English error, once said in Turkish, is not repeated on the console.
window.addEventListener('unhandledrejection', (event) => {
  if (state.phase === 'failed' || state.phase === 'loading') event.preventDefault();
});
window.addEventListener('error', (event) => {
  if (event.filename && event.filename.endsWith(programFile)) {
    event.preventDefault();
    fail(kTexts.scriptBroken(programFile));
  }
});

showLocks(0);
resetTyping();
if (location.protocol === 'file:') {
  fail(kTexts.fromDisk);
} else if (typeof WebAssembly !== 'object') {
  fail(kTexts.noWasm);
} else {
  if ('serviceWorker' in navigator) {
    navigator.serviceWorker.register('sw.js').catch(() => {});  // offline use only: no loss
  }
  const tag = document.createElement('script');
  tag.src = programFile;
  tag.onerror = () => fail(kTexts.scriptMissing(programFile));
  tag.onload = () => { if (typeof Module.ccall !== 'function') fail(kTexts.scriptBroken(programFile)); };
  document.head.append(tag);
}
})();
