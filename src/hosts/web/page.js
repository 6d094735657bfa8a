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
const stage = byId('stage');
const monitor = byId('monitor');
const canvas = byId('screen');
const context = canvas.getContext('2d');
const overlay = byId('overlay');
const message = byId('message');
const startButton = byId('start');
const typing = byId('typing');
const screenText = byId('screen-text');
const fullscreenButton = byId('fullscreen');

// The program's picture at one canvas pixel per picture pixel; the screen shows it enlarged.
const picture = document.createElement('canvas');
picture.width = canvas.width;
picture.height = canvas.height;
const pictureContext = picture.getContext('2d');

// The run as the page sees it; tests read it too.
const state = window.zamancark = {
  phase: 'loading',  // loading, ready, running, ended, failed
  runs: 0, keysRead: 0, waiting: false, mode: 3, flags: 0, exitCode: null,
  screenName: '', screenText: '',
  sounds: [],        // every tone and bell: {hz, seconds}
  log: [],           // what the runtime would have printed
  timings: {},       // milliseconds since the page began to load
  scale: null,       // how the picture is shown: {css, canvas, exact}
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

// The picture as large as the stage allows, 4:3. Where a whole multiple of the graphics
// screen comes within a tenth of that, the monitor takes it. The canvas holds the picture at a
// whole multiple of its pixels in each direction, so every picture pixel is equally wide;
// the browser then only smooths the last, fractional step, or none where the multiple is
// exactly the monitor's size.
const kGraphicsCanvas = { width: 656, height: 492 };
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const room = stage.getBoundingClientRect();
  let width = Math.floor(Math.min(room.width, room.height * 4 / 3) * ratio);
  const whole = Math.floor(width / kGraphicsCanvas.width);
  if (whole >= 1 && whole * kGraphicsCanvas.width >= 0.9 * width) width = whole * kGraphicsCanvas.width;
  width = Math.max(width, 4);
  const height = Math.round(width * 3 / 4);
  monitor.style.width = `${width / ratio}px`;
  monitor.style.height = `${height / ratio}px`;
  // Centred on whole device pixels, so an exact multiple stays exact.
  monitor.style.left = `${Math.floor((room.width * ratio - width) / 2) / ratio}px`;
  monitor.style.top = `${Math.floor((room.height * ratio - height) / 2) / ratio}px`;
  const timesX = width / picture.width, timesY = height / picture.height;
  const exact = Number.isInteger(timesX) && Number.isInteger(timesY);
  const canvasWidth = picture.width * Math.max(1, Math.ceil(timesX - 1e-9));
  const canvasHeight = picture.height * Math.max(1, Math.ceil(timesY - 1e-9));
  if (canvas.width !== canvasWidth || canvas.height !== canvasHeight) {
    canvas.width = canvasWidth;
    canvas.height = canvasHeight;
  }
  canvas.classList.toggle('pixelated', exact);
  state.scale = { css: { width: width / ratio, height: height / ratio }, device: { width, height },
                  canvas: { width: canvasWidth, height: canvasHeight }, exact };
  show();
}
function show() {
  context.imageSmoothingEnabled = false;
  context.drawImage(picture, 0, 0, canvas.width, canvas.height);
}
new ResizeObserver(fit).observe(stage);
window.addEventListener('resize', fit);

function frame(pixels, width, height) {
  const reshaped = picture.width !== width || picture.height !== height;
  if (reshaped) {
    picture.width = width;
    picture.height = height;
  }
  pictureContext.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
  if (reshaped) fit(); else show();
}

function showLocks(flags) {
  for (const [id, name, bit] of [['num', 'NUM', 0x20], ['caps', 'CAPS', 0x40], ['scroll', 'SCROLL', 0x10]]) {
    const on = (flags & bit) !== 0;
    const lock = byId(id);
    const words = `${name} ${on ? 'açık' : 'kapalı'}`;
    if (lock.textContent !== words) lock.textContent = words;
    lock.classList.toggle('on', on);
  }
}

// At every key wait: the page's title names the screen, and the screen's words go to the
// screen reader when they have changed.
function screen(name, text) {
  state.screenName = name;
  document.title = `ZAMANÇARK — ${name}`;
  if (text !== state.screenText) {
    state.screenText = text;
    screenText.textContent = text;
  }
}

function showOverlay(text, button) {
  message.textContent = text;
  startButton.hidden = !button;
  if (button) startButton.textContent = button;
  overlay.hidden = false;
  if (button) startButton.focus();
}

function fail(text) {
  if (state.phase === 'failed') return;
  state.phase = 'failed';
  state.failure = text;
  document.title = 'ZAMANÇARK — çalıştırılamadı';
  showOverlay(text, null);
}

function start() {
  if (state.phase !== 'ready' && state.phase !== 'ended') return;
  Object.assign(state, { phase: 'running', keysRead: 0, waiting: false, exitCode: null });
  state.runs += 1;
  state.timings.start = performance.now();
  delete state.timings.firstKeyWait;
  overlay.hidden = true;
  monitor.focus({ preventScroll: true });
  Module.ccall('zcRun', 'number', ['string'], [location.search], { async: true })
      .then(finished, (error) => fail(`Program bir hatayla durdu: ${error}`));
}

function finished(exitCode) {
  if (exitCode < 0) {
    fail(`Sayfa adresindeki seçenek kullanılamıyor: ${Module.ccall('zcError', 'string', [], [])}`);
    return;
  }
  Object.assign(state, { phase: 'ended', exitCode, waiting: false });
  showOverlay(exitCode === 0 ? 'Program sona erdi.' : `Program sona erdi (çıkış kodu ${exitCode}).`,
              'Yeniden başlat');
}

// One key to the program; true when it took it.
function sendKey(key, code, event) {
  if (state.phase !== 'running') return false;
  const modifiers = event ? (event.ctrlKey ? 1 : 0) | (event.altKey ? 2 : 0) |
                            (event.shiftKey ? 4 : 0) | (event.metaKey ? 8 : 0) : 0;
  return Module.ccall('zcKey', 'number', ['string', 'string', 'number'], [key, code, modifiers]) === 1;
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

// The on-screen keys: a tap is the key. They never take the focus, so the system keyboard
// stays open while they are used.
function useTouch(on) {
  document.documentElement.classList.toggle('touch', on);
}
useTouch(matchMedia('(pointer: coarse)').matches);
for (const button of byId('strip').querySelectorAll('button')) {
  button.tabIndex = -1;
  button.addEventListener('pointerdown', (event) => event.preventDefault());
  button.addEventListener('click', () => {
    unlockSound();
    sendKey(button.dataset.key, button.dataset.code, null);
  });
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
  fullscreenButton.hidden = false;
  fullscreenButton.addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen({ navigationUI: 'hide' }).catch(() => {});
  });
  document.addEventListener('fullscreenchange', () => {
    fullscreenButton.textContent = document.fullscreenElement ? 'Tam ekrandan çık' : 'Tam ekran';
  });
}

// Loading, and saying in Turkish what went wrong, with the way out.
let policyRefused = false;
document.addEventListener('securitypolicyviolation', () => { policyRefused = true; });
async function wasmFailed() {
  if (policyRefused) {
    fail('Sayfanın güvenlik ilkesi (Content-Security-Policy) programın WebAssembly kodunu ' +
         "çalıştırmaya izin vermiyor: script-src'ye 'wasm-unsafe-eval' eklenmeli.");
    return;
  }
  let status = 0;
  try {
    status = (await fetch(wasmFile, { method: 'HEAD', cache: 'no-store' })).status;
  } catch (e) {
    // no answer at all: said below like a missing file
  }
  fail(status === 200
      ? `Programın WebAssembly dosyası (${wasmFile}) bozuk ya da bu tarayıcıda çalışmıyor. ` +
        'Sayfayı yenileyin; sürerse siteyi yeniden kurun (make web, build-web/site/).'
      : `Programın WebAssembly dosyası (${wasmFile}) yüklenemedi${status ? ` (HTTP ${status})` : ''}. ` +
        'Sayfayı yenileyin; sürerse sunucuda bu dosyanın olduğunu denetleyin (make web, build-web/site/).');
}
const brokenProgram = `Programın betiği (${programFile}) bozuk. Sayfayı yenileyin; sürerse ` +
                      'siteyi yeniden kurun (make web, build-web/site/).';

window.Module = {
  zc: { frame, status(keysRead, waiting, mode, flags) {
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
    showOverlay("ZAMANÇARK'ı başlatmak için Başlat'a basın ya da ekrana dokunun.", 'Başlat');
  },
  onAbort() {
    if (state.phase === 'loading') wasmFailed();
    else fail('Program bir hatayla durdu.');
  },
};
// The runtime's own English error, once said in Turkish, is not repeated on the console.
window.addEventListener('unhandledrejection', (event) => {
  if (state.phase === 'failed' || state.phase === 'loading') event.preventDefault();
});
window.addEventListener('error', (event) => {
  if (event.filename && event.filename.endsWith(programFile)) {
    event.preventDefault();
    fail(brokenProgram);
  }
});

showLocks(0);
resetTyping();
if (location.protocol === 'file:') {
  fail('Bu sayfa bir dosya olarak (file://) açılmış; tarayıcı programı böyle yükleyemez. ' +
       'Sayfayı bir web sunucusuyla açın: make serve, sonra http://127.0.0.1:8080/');
} else if (typeof WebAssembly !== 'object') {
  fail('Bu tarayıcı WebAssembly çalıştıramıyor; güncel bir tarayıcıyla açın.');
} else {
  if ('serviceWorker' in navigator) {
    navigator.serviceWorker.register('sw.js').catch(() => {});  // offline use only: no loss
  }
  const tag = document.createElement('script');
  tag.src = programFile;
  tag.onerror = () => fail(`Programın betiği (${programFile}) yüklenemedi. Sayfayı yenileyin; ` +
                           'sürerse sunucuda bu dosyanın olduğunu denetleyin (make web, build-web/site/).');
  tag.onload = () => { if (typeof Module.ccall !== 'function') fail(brokenProgram); };
  document.head.append(tag);
}
fit();
})();
