// The browser build end to end: the deployable site in headless Chromium, used as people use it
// (a desktop keyboard; a phone's taps on the on-screen keys; a phone's system keyboard), its
// canvas compared with the headless host's snapshots of the same keys, under the site's strict
// content-security policy, offline after one visit, with the browser's own keys left to it,
// the failures said in Turkish, and `make serve` surviving malformed requests. No request
// leaves this machine.
//   node tests/web/page_test.mjs --web-dir build-web/site --binary build/src/zamancark
// Exit status 0 passed, 1 failed, 77 skipped (no web build, no Chromium, no playwright-core).
import { spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { gzipSync } from 'node:zlib';

import { serve } from './serve.mjs';

const kSkip = 77;
const kDate = '1995-03-07';
const kTimeoutMs = 20000;
// What a visit loads, gzipped at level 9: the program and its page measured 81,675 bytes in one
// language, 88,035 in both (the program's screens and the page's own texts in Turkish and
// English), 89,073 with the cursor blinking by the page's animation while the program sleeps,
// 90,889 with the command line's, the batch job's and the hosts' messages in both languages
// (their texts cut from the page's catalogue). The ceiling of a visit in both languages is 90 KiB.
const kGzipBudget = 90 * 1024;

const { values: args } = parseArgs({
  options: { 'web-dir': { type: 'string' }, binary: { type: 'string' } },
});

function skip(why) {
  console.log(`ATLANDI / skipped: ${why}`);
  process.exit(kSkip);
}

function check(condition, what) {
  if (!condition) throw new Error(what);
  console.log(`ok: ${what}`);
}

function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0) return found.stdout.trim();
  }
  return null;
}

const scratch = [];
function scratchDir() {
  const dir = mkdtempSync(join(tmpdir(), 'zamancark-web-'));
  scratch.push(dir);
  return dir;
}

// The headless host's run of the same keys: the snapshots' folder and the last snapshot.
function headlessRun(keys, extraArgs = []) {
  const dump = scratchDir();
  const run = spawnSync(args.binary, ['--keys', keys, '--dump', dump, '--date', kDate, ...extraArgs]);
  if (run.status !== 3) throw new Error(`headless run of ${keys}: exit ${run.status}`);
  const log = readFileSync(join(dump, 'events.log'), 'utf8').trim().split('\n');
  const snapshots = log.filter((line) => line.startsWith('snapshot ')).map((line) => line.slice(9));
  return { log, snapshot: (n) => join(dump, `${snapshots[n - 1]}`), last: join(dump, snapshots.at(-1)) };
}

// The program's picture as the page received it against a snapshot PNG, decoded by the browser
// itself; polled, because the cursor and blinking text show the snapshot's phase only part of
// the time. (How the page enlarges it is checked apart, with lines of one pixel.)
async function matchesSnapshot(page, pngPath, what) {
  const png = [...readFileSync(`${pngPath}.png`)];
  const border = JSON.parse(readFileSync(`${pngPath}.json`, 'utf8')).border;
  const result = await page.evaluate(async ({ png, border, timeoutMs }) => {
    const blob = new Blob([new Uint8Array(png)], { type: 'image/png' });
    const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const scratch = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    scratch.drawImage(bitmap, 0, 0);
    const expected = scratch.getImageData(0, 0, bitmap.width, bitmap.height).data;
    // The border is 1/80 of the picture on each side.
    const x0 = bitmap.width / 80, y0 = bitmap.height / 80;
    const palette = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
                     0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];
    let report = '';
    for (const until = performance.now() + timeoutMs; performance.now() < until;) {
      const picture = window.zamancark.picture;
      const context = picture.getContext('2d');
      const shape = `${picture.width}x${picture.height}`;
      if (shape === `${bitmap.width + 2 * x0}x${bitmap.height + 2 * y0}`) {
        const actual = context.getImageData(x0, y0, bitmap.width, bitmap.height).data;
        let first = -1, differing = 0;
        for (let i = 0; i < actual.length; i += 4) {
          if (actual[i] !== expected[i] || actual[i + 1] !== expected[i + 1] || actual[i + 2] !== expected[i + 2]) {
            if (first < 0) first = i / 4;
            ++differing;
          }
        }
        const corner = context.getImageData(0, 0, 1, 1).data;
        const cornerRgb = corner[0] << 16 | corner[1] << 8 | corner[2];
        if (differing === 0 && cornerRgb === palette[border]) return { ok: true };
        report = differing ? `${differing} pixels differ, first at (${first % bitmap.width}, ` +
                             `${Math.floor(first / bitmap.width)})`
                           : `border ${cornerRgb.toString(16)} instead of colour ${border}`;
      } else {
        report = `picture is ${shape}`;
      }
      await new Promise((wake) => setTimeout(wake, 10));
    }
    return { ok: false, report };
  }, { png, border, timeoutMs: 3000 });
  check(result.ok, `${what} matches the headless snapshot ${pngPath}.png${result.ok ? '' : `: ${result.report}`}`);
}

// Run in the page before its scripts: wraps the frame callback of the page's Module so that
// each graphics frame (656×492 with its border) is noted as - other, B the wait banner (yellow
// across its rows, none above) or C a chart (its yellow title), a repeated kind once.
function recordPictureKinds() {
  window.zcPictureKinds = '';
  const kind = (pixels, width, height) => {
    const x0 = width / 82, y0 = height / 82;
    const yellowIn = (top, bottom) => {
      let count = 0;
      for (let y = top; y < bottom; ++y) {
        for (let x = 0; x < 640; x += 2) {
          const i = ((y + y0) * width + x + x0) * 4;
          count += pixels[i] === 0xff && pixels[i + 1] === 0xff && pixels[i + 2] === 0x55;
        }
      }
      return count;
    };
    const title = yellowIn(10, 94), banner = yellowIn(160, 272);
    return title === 0 && banner > 0 ? 'B' : title > 0 && banner === 0 ? 'C' : '-';
  };
  let module;
  Object.defineProperty(window, 'Module', {
    configurable: true,
    get: () => module,
    set: (value) => {
      if (value === module) return;  // the emscripten script takes the page's Module over
      module = value;
      const frame = value.zc.frame;
      value.zc.frame = (pixels, width, height) => {
        if (width === 656 && height === 492) {
          const k = kind(pixels, width, height);
          if (!window.zcPictureKinds.endsWith(k)) window.zcPictureKinds += k;
        }
        frame.call(value.zc, pixels, width, height);
      };
    },
  });
}

// Run in the page before its scripts: the sum of its layout shifts that no input caused, as the
// cumulative layout shift of its loading counts them.
function recordLayoutShifts() {
  window.zcLayoutShifts = 0;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) if (!entry.hadRecentInput) window.zcLayoutShifts += entry.value;
  }).observe({ type: 'layout-shift', buffered: true });
}

async function waitFor(page, what, predicate, argument) {
  try {
    await page.waitForFunction(predicate, argument, { timeout: kTimeoutMs, polling: 10 });
  } catch (error) {
    const state = await page.evaluate(() => JSON.stringify(window.zamancark)).catch(() => '?');
    throw new Error(`timed out waiting for ${what}; page state ${state}`);
  }
  console.log(`ok: ${what}`);
}

// The program waits for a key after so many keys, in that mode (any when undefined).
const at = (keysRead, mode) => ({ keysRead, mode });
function waitingFor({ keysRead, mode }) {
  const s = window.zamancark;
  return s.phase === 'running' && s.waiting && s.keysRead === keysRead && (mode === undefined || s.mode === mode);
}

// A page that records what goes wrong in it and every request it makes.
// A browser in Turkish unless told: the page speaks the first of the browser's languages it has.
async function openPage(browser, contextOptions, watch) {
  const context = await browser.newContext({ locale: 'tr-TR', ...contextOptions });
  const page = await context.newPage();
  page.on('request', (request) => watch.requests.push(request.url()));
  page.on('pageerror', (error) => watch.problems.push(`page error: ${error.message}`));
  page.on('console', (m) => { if (m.type() === 'error') watch.problems.push(`console: ${m.text()}`); });
  return { context, page };
}

// Taps on the on-screen keys, by what they send.
async function tapKeys(page, keys) {
  for (const key of keys) await page.tap(`#strip button[data-key="${key}"]`);
}
const tapText = (page, text) => tapKeys(page, [...text]);

const kPhone = (device) => { const { defaultBrowserType, ...options } = device; return options; };

// The WCAG contrast of the page's own text against what is behind it.
async function lowContrast(page, selectors) {
  return page.evaluate((selectors) => {
    const rgb = (text) => text.match(/[\d.]+/g).map(Number);
    const luminance = ([r, g, b]) => {
      const lin = (c) => (c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const background = (element) => {
      for (let e = element; e; e = e.parentElement) {
        const c = rgb(getComputedStyle(e).backgroundColor);
        if (c.length === 3 || c[3] === 1) return c.slice(0, 3);
      }
      return [255, 255, 255];
    };
    const low = [];
    for (const selector of selectors) {
      for (const element of document.querySelectorAll(selector)) {
        if (!element.getClientRects().length) continue;  // not shown
        const a = luminance(rgb(getComputedStyle(element).color)), b = luminance(background(element));
        const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
        if (ratio < 4.5) low.push(`${selector} "${element.textContent.trim()}" ${ratio.toFixed(2)}:1`);
      }
    }
    return low;
  }, selectors);
}

// Raw requests to a server: the status line of each answer.
function rawRequest(port, line) {
  return new Promise((done, fail) => {
    const socket = connect(port, '127.0.0.1', () => socket.write(`${line}\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`));
    let answer = '';
    socket.on('data', (data) => { answer += data; });
    socket.on('end', () => done(answer.split('\r\n')[0]));
    socket.on('error', fail);
  });
}

// While the program waits for a key, the screen shows the cursor in one phase and not in the
// other, and the canvas holds still: shots of the screen until two differ, then the one without
// the cursor is the canvas itself, and the other differs from it only within one character cell.
async function cursorBlinksOverStillCanvas(page) {
  const box = await page.locator('#screen').boundingBox();
  const canvasPixels = () => page.evaluate(() => {
    const screen = document.getElementById('screen');
    return [...screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data];
  });
  const before = await canvasPixels();
  const shots = [];
  for (const until = Date.now() + kTimeoutMs; shots.length < 2 && Date.now() < until;) {
    const shot = await page.screenshot({ clip: box, animations: 'allow' });
    if (!shots.some((seen) => seen.equals(shot))) shots.push(shot);
  }
  check(shots.length === 2, `the cursor blinks on the screen (${shots.length} different pictures seen)`);
  const after = await canvasPixels();
  check(before.every((v, i) => v === after[i]), 'the canvas holds still while the cursor blinks');
  const result = await page.evaluate(async ({ shots, canvas }) => {
    const decode = async (png) => {
      const bitmap = await createImageBitmap(new Blob([new Uint8Array(png)], { type: 'image/png' }));
      const scratch = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
      scratch.drawImage(bitmap, 0, 0);
      return scratch.getImageData(0, 0, bitmap.width, bitmap.height);
    };
    const [a, b] = await Promise.all(shots.map(decode));
    const screen = document.getElementById('screen');
    if (a.width !== screen.width || a.height !== screen.height) return `shots ${a.width}x${a.height}, canvas ${screen.width}x${screen.height}`;
    const differs = (image, i) => image.data[i] !== canvas[i] || image.data[i + 1] !== canvas[i + 1] ||
                                  image.data[i + 2] !== canvas[i + 2];
    const box = (image) => {
      let left = Infinity, right = -1, top = Infinity, bottom = -1;
      for (let i = 0; i < canvas.length; i += 4) {
        if (!differs(image, i)) continue;
        const x = (i / 4) % image.width, y = Math.floor(i / 4 / image.width);
        left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
      }
      return right < 0 ? null : { width: right - left + 1, height: bottom - top + 1 };
    };
    const [boxA, boxB] = [box(a), box(b)];
    if ((boxA === null) === (boxB === null)) return `the canvas alone is ${boxA || boxB ? 'neither' : 'both'} of them`;
    const cursor = boxA || boxB;
    // A cell of the 656×410 picture with its border.
    const cell = { width: Math.ceil(screen.width * 8 / 656) + 1, height: Math.ceil(screen.height * 16 / 410) + 1 };
    return cursor.width <= cell.width && cursor.height <= cell.height ? ''
      : `the other differs over ${cursor.width}x${cursor.height} pixels, more than a cell (${cell.width}x${cell.height})`;
  }, { shots: shots.map((shot) => [...shot]), canvas: after });
  check(result === '', `one phase shows the canvas alone, the other the cursor in one cell more${result ? `: ${result}` : ''}`);
}

// The lines of a synthetic picture as the screen shows them: each 1-pixel line's summed
// brightness across the device pixels it was spread over. Equal sums: equal widths.
async function lineWeights(page) {
  const shot = [...await page.locator('#screen').screenshot()];
  return page.evaluate(async (shot) => {
    const bitmap = await createImageBitmap(new Blob([new Uint8Array(shot)], { type: 'image/png' }));
    const context = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const row = context.getImageData(0, Math.floor(bitmap.height / 2), bitmap.width, 1).data;
    const weights = [];
    let weight = 0;
    for (let x = 0; x < bitmap.width; ++x) {
      // Green alone: the page's grey beside the canvas, where the shot's edge takes it in, is none.
      const v = row[x * 4] < 8 ? row[x * 4 + 1] / 255 : 0;
      if (v > 0.02) weight += v;
      else if (weight) { weights.push(weight); weight = 0; }
    }
    return weights;
  }, shot);
}

async function main() {
  const webDir = args['web-dir'];
  if (!webDir || !args.binary) throw new Error('usage: page_test.mjs --web-dir DIR --binary ZAMANCARK');
  if (!existsSync(join(webDir, 'index.html'))) skip(`${join(webDir, 'index.html')} yok: önce make web`);
  const executablePath = chromiumPath();
  if (!executablePath) skip('chromium yok (apt-get install chromium)');
  let chromium, devices;
  try {
    ({ chromium, devices } = await import('playwright-core'));
  } catch {
    skip('playwright-core yok (tests/web içinde npm ci)');
  }

  // The site folder holds only what the page needs, in names that carry one version.
  const files = readdirSync(webDir).sort();
  const version = files.find((f) => /^zamancark-[0-9a-f]{12}\.js$/.test(f))?.slice(10, 22);
  const expectedFiles = ['icon-192.png', 'icon-512.png', 'icon-maskable-512.png', 'index.html', 'manifest.webmanifest',
                         'screenshot-birth-date.png', 'screenshot-chart.png',
                         `page-${version}.css`, `page-${version}.js`, 'sw.js',
                         `zamancark-${version}.js`, `zamancark-${version}.wasm`].sort();
  check(JSON.stringify(files) === JSON.stringify(expectedFiles),
        `the site holds exactly the page's files of version ${version} (${files.join(', ')})`);
  const sizes = files.map((f) => ({ f, raw: readFileSync(join(webDir, f)).length,
                                    gzip: gzipSync(readFileSync(join(webDir, f)), { level: 9 }).length }));
  // The install sheet's screenshots and the launcher's maskable icon are fetched by an install
  // alone, not by a visit.
  const installOnly = (f) => /^(screenshot-|icon-maskable-)/.test(f);
  const sum = (list) => list.reduce((all, s) => ({ raw: all.raw + s.raw, gzip: all.gzip + s.gzip }), { raw: 0, gzip: 0 });
  const total = sum(sizes);
  const visit = sum(sizes.filter((s) => !installOnly(s.f)));
  check(visit.gzip <= kGzipBudget, `what a visit loads is ${visit.gzip} bytes gzipped, within ${kGzipBudget} ` +
                                   `(the whole site ${total.gzip})`);
  const html = readFileSync(join(webDir, 'index.html'), 'utf8');
  check(!/<script(?![^>]*\bsrc=)[^>]*>/.test(html) && !/<style|\sstyle=|\son[a-z]+=/.test(html),
        'the page has no inline script, style or event handler');
  const manifest = JSON.parse(readFileSync(join(webDir, 'manifest.webmanifest'), 'utf8'));
  check(manifest.icons.map((i) => `${i.sizes} ${i.purpose}`).join() === '192x192 any,512x512 any,512x512 maskable' &&
        manifest.start_url === './' && manifest.id === './',
        'the manifest names the icons, a maskable one among them, and is one app where it lies');
  // Each picture the manifest names is there, at the size it says (a PNG's header has it).
  const pictures = [...manifest.icons, ...manifest.screenshots].map(({ src, sizes }) => {
    const png = readFileSync(join(webDir, src));
    return `${src} ${png.readUInt32BE(16)}x${png.readUInt32BE(20)}${sizes === `${png.readUInt32BE(16)}x${png.readUInt32BE(20)}` ? '' : ` not ${sizes}`}`;
  });
  check(manifest.screenshots.some((s) => s.form_factor === 'wide') && manifest.screenshots.some((s) => !s.form_factor) &&
        !pictures.some((p) => p.includes(' not ')), `its pictures as it says, screenshots for a phone and a desktop (${pictures})`);

  const chartKeys = '1{Enter}05/03/1970{Enter}{Enter}';
  const reference = headlessRun(chartKeys);
  const restartReference = headlessRun('', ['--video-mode', '7']);
  const physicalReference = headlessRun('05/03/1970{Enter}{Enter}{Enter}{Enter}');
  const helpReference = headlessRun('?');
  const phoneHelpReference = headlessRun('05/03/1970{Enter}{Enter}{Enter}{Enter}{Enter}?');
  check(reference.log.includes('tone 50 5'), 'the headless run buzzed on the wrong entry');
  check(restartReference.log.includes('restart'), 'the headless run from mode 7 restarted');

  const server = await serve(webDir);
  const origin = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    // Nothing but this machine resolves: the page must not need the network.
    args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--no-proxy-server',
           ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
  });
  const watch = { requests: [], problems: [] };
  let timings;
  try {
    // --- A desktop with a keyboard.
    const { page } = await openPage(browser, { viewport: { width: 1024, height: 860 } }, watch);
    // Every frame the page is given, noted as it comes: what it shows of the graphics screen.
    await page.addInitScript(recordPictureKinds);
    await page.addInitScript(recordLayoutShifts);
    await page.addInitScript(() => {
      window.policyViolations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.policyViolations.push(e.violatedDirective));
    });
    await page.goto(`${origin}?date=${kDate}`);
    await waitFor(page, 'the page is ready to start', () => window.zamancark.phase === 'ready');
    check((await page.textContent('#message')).includes("Başlat'a basın"), 'the page says in Turkish how to start');
    const desktopShifts = await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(window.zcLayoutShifts)))));
    check(desktopShifts <= 0.02, `the desktop page's layout shifts while loading ${desktopShifts.toFixed(4)}`);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    check((await page.evaluate(() => window.zamancark.phase)) === 'ready', 'Tab does not start the program');
    await page.focus('#start');
    await page.keyboard.press('Enter');
    await waitFor(page, 'the title screen waits for the birth date', waitingFor, at(0, 3));
    await matchesSnapshot(page, reference.snapshot(1), 'the title screen');
    await cursorBlinksOverStillCanvas(page);
    timings = await page.evaluate(() => window.zamancark.timings);
    check((await page.title()) === 'ZAMANÇARK — Doğum tarihi', `the page title names the screen (${await page.title()})`);
    check((await page.textContent('#screen-text')).includes('Doğum Tarihiniz'), 'the screen\'s words are in the live region');
    check((await page.getAttribute('#screen-text', 'aria-live')) === 'polite', 'which is polite');
    // Window by window: the birth date's window is told apart from the explanation beside it.
    const told = await page.evaluate(() => [...document.querySelectorAll('#screen-text > div')]
        .map((w) => [...w.children].map((p) => p.textContent).filter((line) => line)));
    check(told.some((w) => w[0] === 'Doğum Tarihiniz' && w.at(-1) === 'gg/aa/yyyy') &&
          told.some((w) => w[0] === '<Açıklama>' && w.includes('? = Yardım')) &&
          !told.flat().some((line) => /gg\/aa\/yyyy ./.test(line) || /\d{4} formda/.test(line)),
          `the screen is told window by window (${JSON.stringify(told)})`);
    check((await page.textContent('#num')) === 'NUM açık' && (await page.textContent('#caps')) === 'CAPS açık',
          'the lock states are words');
    check(await page.isHidden('#strip'), 'a desktop shows no on-screen keys');

    // The browser's keys stay the browser's: not taken, not seen by the program.
    const browserKeys = [
      { key: 'Tab', code: 'Tab' }, { key: 'Tab', code: 'Tab', shiftKey: true },
      { key: 'r', code: 'KeyR', ctrlKey: true }, { key: 'f', code: 'KeyF', ctrlKey: true },
      { key: 'l', code: 'KeyL', ctrlKey: true }, { key: 'p', code: 'KeyP', ctrlKey: true },
      { key: 's', code: 'KeyS', ctrlKey: true }, { key: 'c', code: 'KeyC', ctrlKey: true },
      { key: 'v', code: 'KeyV', ctrlKey: true }, { key: 'n', code: 'KeyN', ctrlKey: true },
      { key: 't', code: 'KeyT', ctrlKey: true }, { key: 'w', code: 'KeyW', ctrlKey: true },
      { key: 'I', code: 'KeyI', ctrlKey: true, shiftKey: true },
      { key: 'ArrowLeft', code: 'ArrowLeft', altKey: true }, { key: 'd', code: 'KeyD', altKey: true },
      { key: 'F1', code: 'F1', ctrlKey: true }, { key: 'F6', code: 'F6' }, { key: 'F11', code: 'F11' },
      { key: 'F12', code: 'F12' }, { key: 'r', code: 'KeyR', metaKey: true },
    ];
    const taken = await page.evaluate((keys) => keys.filter((init) => {
      const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
      return !document.getElementById('monitor').dispatchEvent(event);
    }).map((k) => JSON.stringify(k)), browserKeys);
    check(taken.length === 0, `${browserKeys.length} browser shortcuts reach the browser${taken.length ? `; taken: ${taken}` : ''}`);
    await page.keyboard.press('Tab');
    check(await page.evaluate(() => document.activeElement.id !== 'monitor'), 'Tab leaves the program\'s screen');
    const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    check(outline !== 'none', `the focus is visible (${outline})`);
    await page.keyboard.press('Shift+Tab');
    check(await page.evaluate(() => document.activeElement.id === 'monitor'), 'Shift+Tab comes back to it');
    const monitorOutline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    check(monitorOutline !== 'none', `its focus is visible too (${monitorOutline})`);
    check((await page.evaluate(() => window.zamancark.keysRead)) === 0, 'the program saw none of these keys');
    // A heading names the page; every control's name holds the words it shows, so that a voice
    // command saying what is seen reaches it.
    const names = await page.evaluate(() => {
      const words = (text) => text.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? [];
      const h1 = [...document.querySelectorAll('h1')].map((h) => h.textContent.trim());
      const mismatched = [...document.querySelectorAll('button')].filter((b) => {
        const shown = words(b.textContent).join(' ');
        return b.hasAttribute('aria-label') && !words(b.getAttribute('aria-label')).join(' ').includes(shown);
      }).map((b) => `"${b.textContent.trim()}" named "${b.getAttribute('aria-label')}"`);
      return { h1, mismatched };
    });
    check(names.h1.join() === 'ZAMANÇARK' && names.mismatched.length === 0,
          `one first-level heading (${names.h1}), every button's name holds its visible words` +
          `${names.mismatched.length ? `; not: ${names.mismatched}` : ''}`);
    const low = await lowContrast(page, ['#hint', '.lock', 'button', '#message']);
    check(low.length === 0, `the page's text has a contrast of at least 4.5:1${low.length ? `: ${low}` : ''}`);
    check((await page.textContent('#hint')).includes('F5 programa gider'), 'the hint says which wins on F5');

    // A digit typed: only the field's line changes in the live region, not the whole screen.
    await page.evaluate(() => {
      window.changedLines = new Set();
      new MutationObserver((records) => {
        for (const r of records) window.changedLines.add(r.target.nodeType === 1 ? r.target : r.target.parentNode);
      }).observe(document.getElementById('screen-text'), { childList: true, subtree: true, characterData: true });
    });
    await page.keyboard.type('1');
    await waitFor(page, 'the digit is in the field', waitingFor, at(1, 3));
    const changed = await page.evaluate(() => [...window.changedLines].map((e) => e.textContent));
    check(changed.length === 1 && changed[0] === '1', `only the field's line is told again (${changed})`);
    await page.keyboard.press('Enter');
    await page.keyboard.type('05/03/1970');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await waitFor(page, 'the first chart waits for a key', waitingFor, at(14, 0x12));
    await matchesSnapshot(page, reference.last, 'the first chart');
    check((await page.title()) === 'ZAMANÇARK — Duygusal Biyoritminiz', 'the title names the chart');
    check(/Biyoritim tarihiniz: Mart 1995[\s\S]*1\. gün %/.test(await page.textContent('#screen-text')),
          'the chart is told in words');
    const sounds = await page.evaluate(() => window.zamancark.sounds);
    check(sounds.length === 1 && sounds[0].hz === 50 && Math.abs(sounds[0].seconds - 5 / 18.2065) < 1e-3,
          `the wrong entry sounded 50 Hz for 5 ticks (${JSON.stringify(sounds)})`);

    await page.keyboard.press('Enter');
    await waitFor(page, 'the second chart waits for a key', waitingFor, at(15, 0x12));
    await page.keyboard.press('Enter');
    await waitFor(page, 'the third chart waits for a key', waitingFor, at(16, 0x12));
    const kinds = await page.evaluate(() => window.zcPictureKinds);
    check(kinds === '-BCBCBC', `the wait banner was shown before each chart (${kinds}: - blank, ` +
                               'B the banner, C a chart)');

    await page.keyboard.press('Escape');
    await waitFor(page, 'a key on the third chart leads back to the birth date', waitingFor, at(17, 3));
    // F5 is the program's: it submits the date unchecked (the month selection opens).
    const f5Taken = await page.evaluate(() => !document.getElementById('monitor').dispatchEvent(
        new KeyboardEvent('keydown', { key: 'F5', code: 'F5', bubbles: true, cancelable: true })));
    check(f5Taken, 'F5 is taken from the browser');
    await waitFor(page, 'F5 submits the date to the month selection', waitingFor, at(18, 3));
    check((await page.title()) === 'ZAMANÇARK — Ay seçimi', 'titled as the month selection');
    await page.keyboard.press('Escape');
    await waitFor(page, 'Esc in the month field returns', waitingFor, at(19, 3));
    await page.keyboard.press('Escape');
    await waitFor(page, 'Esc leads to the credits window', waitingFor, at(20, 3));
    check((await page.title()) === 'ZAMANÇARK — Çıkış', 'titled as the exit');
    await page.keyboard.press('Escape');
    await waitFor(page, 'the program ends', () => window.zamancark.phase === 'ended');
    check((await page.evaluate(() => window.zamancark.exitCode)) === 0, 'with exit code 0');
    check((await page.textContent('#message')).includes('Program sona erdi'), 'the page says it has ended');
    check((await page.textContent('#num')) === 'NUM kapalı', 'and the locks are off');
    const lowOff = await lowContrast(page, ['.lock', '#message', 'button']);
    check(lowOff.length === 0, `their words keep the contrast when off${lowOff.length ? `: ${lowOff}` : ''}`);
    await page.click('#start');
    await waitFor(page, 'a second run reaches the title screen', waitingFor, at(0, 3));
    check((await page.evaluate(() => window.zamancark.runs)) === 2, 'in the same page');
    // The help page with its footer, whose frame has the box corners code page 857 lacks.
    await page.keyboard.type('?');
    await waitFor(page, 'the first help page waits for a key', waitingFor, at(1, 3));
    await matchesSnapshot(page, helpReference.snapshot(2), 'the first help page and its footer frame');
    // The full-screen button, clicked: the page fills the screen and the keys still go on to
    // the program.
    await page.click('#fullscreen');
    await waitFor(page, 'the full-screen button fills the screen', () => document.fullscreenElement !== null &&
                  document.getElementById('fullscreen').textContent === 'Tam ekrandan çık');
    await page.keyboard.press('Enter');
    await waitFor(page, 'and a key after the click still reaches the program', waitingFor, at(2, 3));
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: kTimeoutMs });
    check((await page.evaluate(() => window.policyViolations)).length === 0,
          'nothing broke the content-security policy');

    // --- A browser in English: the page and the program speak it; the switch turns the page
    // Turkish at once, the program from its next start, and the choice outlasts a reload.
    {
      const { context, page: english } = await openPage(browser, { viewport: { width: 1024, height: 860 },
                                                                   locale: 'en-US' }, watch);
      const said = () => ({ lang: document.documentElement.lang, hint: byIdText('hint'),
                            message: byIdText('message'), button: byIdText('language'),
                            kept: localStorage.getItem('zamancark-lang') });
      await english.addInitScript(() => { window.byIdText = (id) => document.getElementById(id).textContent; });
      await english.goto(`${origin}?date=${kDate}`);
      await waitFor(english, 'the English page is ready', () => window.zamancark.phase === 'ready');
      let now = await english.evaluate(said);
      check(now.lang === 'en' && now.hint.startsWith('Your keyboard goes to the program') &&
            now.message.startsWith('Press Start') && now.button === 'Türkçe',
            `with navigator.language en-US the page speaks English (${JSON.stringify(now)})`);
      await english.click('#start');
      await waitFor(english, 'the English program waits for a key', () => window.zamancark.waiting);
      check((await english.evaluate(() => window.zamancark.screenText)).includes('Your Birth Date'),
            'and so does the program');
      await english.click('#language');
      now = await english.evaluate(said);
      check(now.lang === 'tr' && now.hint.startsWith('Klavyeniz programa gider') && now.button === 'English' &&
            now.kept === 'tr', `the switch turns the page Turkish at once and keeps the choice (${JSON.stringify(now)})`);
      await english.reload();
      await waitFor(english, 'the page is ready again', () => window.zamancark.phase === 'ready');
      now = await english.evaluate(said);
      check(now.lang === 'tr' && now.message.includes('Başlat'), 'the kept choice outlasts a reload');
      await english.goto(`${origin}?date=${kDate}&lang=en`);
      await waitFor(english, 'the page with lang=en is ready', () => window.zamancark.phase === 'ready');
      now = await english.evaluate(said);
      check(now.lang === 'en', 'lang=en in the address goes before the kept choice');
      await context.close();
    }

    // --- A phone, touch only: the on-screen keys, taps on the charts.
    const { page: phone } = await openPage(browser, kPhone(devices['Pixel 5']), watch);
    await phone.goto(`${origin}?date=${kDate}`);
    await waitFor(phone, 'the phone page is ready', () => window.zamancark.phase === 'ready');
    check(await phone.isVisible('#strip') && await phone.isVisible('#touch-hint') && await phone.isHidden('#hint'),
          'a touch screen shows the key strip and speaks of taps');
    check((await phone.getAttribute('#monitor', 'aria-describedby')) === 'touch-hint',
          'and the screen is described by that hint');
    const phoneLayout = await phone.evaluate(() => {
      const m = document.getElementById('monitor').getBoundingClientRect();
      const keys = [...document.querySelectorAll('#strip button')].map((b) => b.getBoundingClientRect());
      return { width: m.width, height: m.height, bottom: m.bottom, viewport: innerWidth,
               smallest: Math.min(...keys.map((k) => Math.min(k.width, k.height))),
               lowest: Math.max(...keys.map((k) => k.bottom)), innerHeight,
               overflow: document.documentElement.scrollWidth > innerWidth };
    });
    check(phoneLayout.width >= 0.95 * phoneLayout.viewport && !phoneLayout.overflow,
          `portrait: the picture is ${phoneLayout.width.toFixed(0)} of ${phoneLayout.viewport} CSS px wide`);
    check(phoneLayout.smallest >= 44 && phoneLayout.lowest <= phoneLayout.innerHeight,
          `the keys are at least 44 CSS px (${phoneLayout.smallest.toFixed(0)}) and all on screen`);
    await phone.tap('#start');
    await waitFor(phone, 'a tap starts the program', waitingFor, at(0, 3));
    check(await phone.evaluate(() => !document.querySelector(':focus-visible')), 'a tap shows no focus ring');
    await matchesSnapshot(phone, reference.snapshot(1), 'the phone\'s title screen');
    await tapText(phone, '05/03/1970');
    const keyColours = await phone.evaluate(() => ['0', '4'].map((key) =>
        getComputedStyle(document.querySelector(`#strip button[data-key="${key}"]`)).backgroundColor));
    check(keyColours[0] === keyColours[1], `a tapped key keeps no other colour (${keyColours})`);
    await tapKeys(phone, ['Enter', 'Enter']);
    await waitFor(phone, 'taps reach the first chart', waitingFor, at(12, 0x12));
    await matchesSnapshot(phone, reference.last, 'the phone\'s first chart');
    await phone.tap('#monitor');
    await waitFor(phone, 'a tap on the chart shows the second', waitingFor, at(13, 0x12));
    await phone.tap('#monitor');
    await waitFor(phone, 'another the third', waitingFor, at(14, 0x12));
    await matchesSnapshot(phone, physicalReference.last, 'the phone\'s physical chart');
    await phone.tap('#monitor');
    await waitFor(phone, 'the last tap returns to the birth date', waitingFor, at(15, 3));
    await tapKeys(phone, ['?']);
    await waitFor(phone, '? opens the help', waitingFor, at(16, 3));
    check((await phone.title()) === 'ZAMANÇARK — Yardım, sayfa 1/2', 'titled as the help');
    check((await phone.textContent('#screen-text')).includes('Biyoritmi bulan Dr. Molnek'), 'its words are told');
    await matchesSnapshot(phone, phoneHelpReference.last, 'the phone\'s help page');
    await phone.tap('#monitor');  // a text screen: a tap is no key
    await phone.waitForTimeout(100);
    check((await phone.evaluate(() => window.zamancark.keysRead)) === 16, 'a tap on a text screen is no key');
    await tapKeys(phone, ['Enter', 'Enter']);
    await waitFor(phone, 'two keys leave the help', waitingFor, at(18, 3));
    await tapKeys(phone, ['Escape']);
    await waitFor(phone, 'Esc shows the credits', waitingFor, at(19, 3));
    await tapKeys(phone, ['Enter']);
    await waitFor(phone, 'a key ends the program', () => window.zamancark.phase === 'ended');
    await phone.tap('#start');
    await waitFor(phone, 'a tap starts it again', waitingFor, at(0, 3));
    // A key held down repeats, as the PC's keys do; let go, it stops.
    const hold = { pointerId: 7, pointerType: 'touch', isPrimary: true, button: 0, bubbles: true };
    await phone.dispatchEvent('#strip button[data-key="1"]', 'pointerdown', hold);
    await waitFor(phone, 'a held key repeats', () => window.zamancark.keysRead >= 4);
    await phone.dispatchEvent('#strip button[data-key="1"]', 'pointerup', hold);
    const letGo = await phone.evaluate(() => window.zamancark.keysRead);
    await phone.waitForTimeout(300);
    check((await phone.evaluate(() => window.zamancark.keysRead)) === letGo, `and stops when let go (${letGo} keys)`);

    const lowTouch = await lowContrast(phone, ['#touch-hint', '.lock', 'button']);
    check(lowTouch.length === 0, `the phone page's text keeps its contrast${lowTouch.length ? `: ${lowTouch}` : ''}`);
    const { page: side } = await openPage(browser, kPhone(devices['Pixel 5 landscape']), watch);
    await side.goto(`${origin}?date=${kDate}`);
    await waitFor(side, 'the landscape page is ready', () => window.zamancark.phase === 'ready');
    const sideLayout = await side.evaluate(() => {
      const m = document.getElementById('monitor').getBoundingClientRect();
      const s = document.getElementById('strip').getBoundingClientRect();
      const sideBar = document.getElementById('side');
      return { height: m.height, right: m.right, stripLeft: s.left, stripBottom: s.bottom, innerHeight,
               cut: sideBar.scrollHeight > sideBar.clientHeight + 1 };
    });
    check(sideLayout.height >= 0.9 * sideLayout.innerHeight && sideLayout.stripLeft >= sideLayout.right,
          `landscape: the picture is ${sideLayout.height.toFixed(0)} of ${sideLayout.innerHeight} CSS px high, the keys beside it`);
    check(!sideLayout.cut && sideLayout.stripBottom <= sideLayout.innerHeight, 'and every key is on screen');

    // Phones and tablets of every size from 320x480 up, both ways round: every key and button on
    // screen and at least 44 CSS px each way, beside or below the picture and never over it,
    // nothing to scroll; and the first paint already the layout the page keeps (the layout
    // shifts of its loading sum to no more than 0.02).
    const kTouchSizes = [[320, 480], [320, 568], [360, 640], [375, 667], [390, 844], [412, 915], [300, 640],
                         [360, 720], [360, 760], [600, 1024], [768, 1024]].flatMap(([w, h]) => [[w, h], [h, w]]);
    for (const [width, height] of kTouchSizes) {
      const where = `${width}x${height}`;
      const { page: sized, context } = await openPage(browser, { viewport: { width, height }, deviceScaleFactor: 2,
                                                                  isMobile: true, hasTouch: true }, watch);
      await sized.addInitScript(recordLayoutShifts);
      await sized.goto(`${origin}?date=${kDate}`);
      await waitFor(sized, `${where}: the page is ready`, () => window.zamancark.phase === 'ready');
      const layout = await sized.evaluate(() => new Promise((measured) => requestAnimationFrame(() => requestAnimationFrame(() => {
        const m = document.getElementById('monitor').getBoundingClientRect();
        const out = [];
        for (const b of document.querySelectorAll('#strip button, #tools button, #start')) {
          if (!b.getClientRects().length || getComputedStyle(b).visibility !== 'visible') continue;
          const k = b.getBoundingClientRect();
          const overPicture = b.id !== 'start' && k.left < m.right && k.right > m.left && k.top < m.bottom && k.bottom > m.top;
          if (k.width < 44 || k.height < 44 || k.left < 0 || k.top < 0 || k.right > innerWidth ||
              k.bottom > innerHeight || overPicture) {
            out.push(`${b.textContent.trim()} ${k.width.toFixed(0)}x${k.height.toFixed(0)} at ${k.left.toFixed(0)},${k.top.toFixed(0)}`);
          }
        }
        const side = document.getElementById('side');
        measured({ out, keys: document.querySelectorAll('#strip button').length, picture: `${m.width.toFixed(0)}x${m.height.toFixed(0)}`,
                   scrolls: side.scrollHeight > side.clientHeight + 1 || document.documentElement.scrollHeight > innerHeight ||
                            document.documentElement.scrollWidth > innerWidth,
                   shifts: window.zcLayoutShifts });
      }))));
      check(layout.out.length === 0 && !layout.scrolls,
            `${where}: all ${layout.keys} keys and the buttons on screen, 44 px or more, off the ${layout.picture} picture` +
            `${layout.out.length ? `; not: ${layout.out.join('; ')}` : ''}${layout.scrolls ? '; the page scrolls' : ''}`);
      check(layout.shifts <= 0.02, `${where}: layout shifts while loading ${layout.shifts.toFixed(4)}`);
      const moved = await sized.evaluate(() => new Promise((measured) => {
        const place = () => JSON.stringify(document.getElementById('monitor').getBoundingClientRect());
        const before = place();
        window.Module.zc.status(0, false, 3, 0x70);  // every lock lit
        requestAnimationFrame(() => measured(place() === before ? '' : `${before} -> ${place()}`));
      }));
      check(moved === '', `${where}: the lights of the locks move nothing${moved ? `: ${moved}` : ''}`);
      await context.close();
    }

    // A laptop's touch screen, the mouse its pointer: the first touch brings the keys, beside the
    // picture and all on screen as on a phone.
    for (const [width, height] of [[760, 360], [640, 300], [1024, 768]]) {
      const { page: laptop, context } = await openPage(browser, { viewport: { width, height } }, watch);
      await laptop.goto(`${origin}?date=${kDate}`);
      await waitFor(laptop, `a ${width}x${height} laptop page is ready`, () => window.zamancark.phase === 'ready');
      await laptop.evaluate(() => window.dispatchEvent(new PointerEvent('pointerdown', { pointerType: 'touch', bubbles: true })));
      const cut = await laptop.evaluate(() => new Promise((measured) => requestAnimationFrame(() => {
        const m = document.getElementById('monitor').getBoundingClientRect();
        measured([...document.querySelectorAll('#strip button')].filter((b) => {
          const k = b.getBoundingClientRect();
          return k.width < 44 || k.height < 44 || k.right > innerWidth || k.bottom > innerHeight || k.left < m.right;
        }).map((b) => b.textContent));
      })));
      check(cut.length === 0, `${width}x${height}: after a touch every key is on screen beside the picture${cut.length ? `; not: ${cut}` : ''}`);
      await context.close();
    }

    // A slow network: the page is painted long before its scripts arrive, and what they do then
    // moves nothing (the style sheet has laid it out already).
    for (const [name, options] of [['a slow phone', kPhone(devices['Pixel 5'])],
                                   ['a slow desktop', { viewport: { width: 1350, height: 940 } }]]) {
      const { page: slow, context } = await openPage(browser, options, watch);
      await slow.addInitScript(recordLayoutShifts);
      await slow.route(/\.(js|wasm)$/, async (route) => {
        await new Promise((later) => setTimeout(later, 700));
        await route.continue();
      });
      await slow.goto(`${origin}?date=${kDate}`);
      await waitFor(slow, `${name}: the page is ready`, () => window.zamancark?.phase === 'ready');
      const shifts = await slow.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(window.zcLayoutShifts)))));
      check(shifts <= 0.02, `${name}: its layout shifts while its scripts come late ${shifts.toFixed(4)}`);
      await context.close();
    }

    // Every picture pixel is shown equally wide: 1-pixel lines 8 pixels apart on each screen.
    // (On pages that have not started the program, which would draw over them.)
    const unstarted = async (options) => {
      const { page: fresh } = await openPage(browser, options, watch);
      await fresh.goto(`${origin}?date=${kDate}`);
      await waitFor(fresh, 'a page to measure is ready', () => window.zamancark.phase === 'ready');
      return fresh;
    };
    // A window where the graphics screen's whole size nearly fits takes it: pixels stay sharp.
    for (const [name, shown, sharp] of [['desktop', await unstarted({ viewport: { width: 1024, height: 860 } })],
                                        ['desktop at 1.25', await unstarted({ viewport: { width: 900, height: 700 }, deviceScaleFactor: 1.25 })],
                                        ['a window of 720x700', await unstarted({ viewport: { width: 720, height: 700 } }), true],
                                        ['portrait', await unstarted(kPhone(devices['Pixel 5']))],
                                        ['landscape', side]]) {
      await shown.evaluate(() => {
        const width = 656, height = 492, pixels = new Uint8Array(width * height * 4);
        for (let y = 0; y < height; ++y) {
          for (let x = 0; x < width; ++x) {
            const i = (y * width + x) * 4;
            pixels[i + 1] = x % 8 === 4 ? 255 : 0;
            pixels[i + 3] = 255;
          }
        }
        Module.zc.frame(pixels, width, height);
        document.getElementById('overlay').hidden = true;
        return new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
      });
      const weights = await lineWeights(shown);
      const mean = weights.reduce((a, b) => a + b, 0) / weights.length;
      const spread = Math.max(...weights.map((w) => Math.abs(w - mean) / mean));
      check(weights.length === 82 && spread < 0.08,
            `${name}: all ${weights.length} lines equally wide (${mean.toFixed(2)} device px, within ${(spread * 100).toFixed(1)} %)`);
      if (sharp) {
        check(weights.every((w) => w === 1), `and each exactly one device pixel (${[...new Set(weights)]})`);
      }
    }

    // --- A phone's system keyboard: committed text, an Android key event, a composition.
    const { page: typing } = await openPage(browser, kPhone(devices['iPhone 13']), watch);
    await typing.goto(`${origin}?date=${kDate}`);
    await waitFor(typing, 'the page is ready', () => window.zamancark.phase === 'ready');
    await typing.tap('#start');
    await waitFor(typing, 'the title screen waits', waitingFor, at(0, 3));
    await typing.tap('#keyboard');
    check(await typing.evaluate(() => document.activeElement.id === 'typing' &&
                                      document.activeElement.inputMode === 'numeric'),
          'the keyboard button focuses a numeric text field');
    await typing.evaluate(() => document.activeElement.dispatchEvent(
        new KeyboardEvent('keydown', { key: 'Unidentified', keyCode: 229, bubbles: true, cancelable: true })));
    await typing.keyboard.insertText('1');
    await typing.keyboard.press('Enter');
    await waitFor(typing, 'a committed digit and Enter are refused as a date', waitingFor, at(2, 3));
    // A composition: nothing reaches the program until it is committed.
    await typing.evaluate(() => {
      const field = document.getElementById('typing');
      field.dispatchEvent(new CompositionEvent('compositionstart', { data: '' }));
      field.value = ' 05/0';
      field.dispatchEvent(new InputEvent('input', { data: '05/0', inputType: 'insertCompositionText', isComposing: true }));
    });
    await typing.waitForTimeout(50);
    check((await typing.evaluate(() => window.zamancark.keysRead)) === 2, 'a composition in progress is no key yet');
    await typing.evaluate(() => {
      const field = document.getElementById('typing');
      field.dispatchEvent(new CompositionEvent('compositionend', { data: '05/0' }));
    });
    await typing.keyboard.insertText('3/1971');
    await typing.evaluate(() => {  // an Android deletion: the field loses its character
      const field = document.getElementById('typing');
      field.value = '';
      field.dispatchEvent(new InputEvent('input', { inputType: 'deleteContentBackward' }));
    });
    await typing.keyboard.insertText('0');
    await typing.keyboard.press('Enter');
    await typing.keyboard.press('Enter');
    await waitFor(typing, 'the system keyboard\'s text reaches the first chart', waitingFor, at(16, 0x12));
    await matchesSnapshot(typing, reference.last, 'the first chart typed on the system keyboard');

    // Out of mode 7 the program runs again in-process, in mode 2.
    const { page: restart } = await openPage(browser, {}, watch);
    await restart.goto(`${origin}?date=${kDate}&video-mode=7`);
    await waitFor(restart, 'the mode 7 page is ready', () => window.zamancark.phase === 'ready');
    await restart.click('#start');
    await waitFor(restart, 'the restarted program reaches the title screen', waitingFor, at(0));
    await matchesSnapshot(restart, restartReference.snapshot(1), 'the restarted title screen');

    // Below VGA the program refuses to run, rings the bell and ends.
    const { page: cga } = await openPage(browser, {}, watch);
    await cga.goto(`${origin}?date=${kDate}&adapter=cga`);
    await waitFor(cga, 'the CGA page is ready', () => window.zamancark.phase === 'ready');
    await cga.click('#start');
    await waitFor(cga, 'the program refuses the CGA and ends', () => window.zamancark.phase === 'ended');
    const cover = await cga.evaluate(() => document.getElementById('overlay').getBoundingClientRect().height /
                                           document.getElementById('monitor').getBoundingClientRect().height);
    check(cover < 0.3, `the program's last screen stays readable, the way on below it (${(cover * 100).toFixed(0)} % of it)`);
    const bell = await cga.evaluate(() => window.zamancark.sounds);
    check(bell.length === 1 && bell[0].hz === 904 && Math.abs(bell[0].seconds - 1 / 3) < 1e-6,
          `the refusal rang the bell, 904 Hz for 1/3 s (${JSON.stringify(bell)})`);

    // A shared link's trackers are not the program's business; a wrong value of its own options
    // is said, and the run offered without it.
    const { page: shared } = await openPage(browser, {}, watch);
    await shared.goto(`${origin}?fbclid=IwAR0abc&utm_source=news&date=${kDate}&gclid=x&utm_source=y`);
    await waitFor(shared, 'a page with trackers in its address is ready', () => window.zamancark.phase === 'ready');
    await shared.click('#start');
    await waitFor(shared, 'and runs to the title screen', waitingFor, at(0, 3));
    const { page: bad } = await openPage(browser, {}, watch);
    await bad.goto(`${origin}?utm_campaign=x&date=1995-02-30&adapter=vga`);
    await waitFor(bad, 'the page is ready', () => window.zamancark.phase === 'ready');
    await bad.click('#start');
    await waitFor(bad, 'a wrong date in the address is refused', () => window.zamancark.phase === 'refused');
    check((await bad.textContent('#message')).includes('geçersiz tarih'), 'with a Turkish message');
    check((await bad.textContent('#start')) === 'date olmadan başlat', 'offering to start without the date');
    await bad.click('#start');
    await waitFor(bad, 'which runs to the title screen', waitingFor, at(0, 3));
    check(new URL(bad.url()).search === '?utm_campaign=x&adapter=vga',
          `the date is gone from the address, the rest kept (${new URL(bad.url()).search})`);

    const foreign = watch.requests.filter((url) => !url.startsWith(origin));
    check(watch.requests.length > 0 && foreign.length === 0,
          `all ${watch.requests.length} requests went to ${origin}${foreign.length ? `; not: ${foreign}` : ''}`);
    check(watch.problems.length === 0, `no page errors${watch.problems.length ? `: ${watch.problems.join('; ')}` : ''}`);

    await offlineAndUnderAPath(browser);
    await failures(browser, origin);
    await badRequests();

    for (const s of sizes) console.log(`${s.f} ${s.raw} bytes, gzipped ${s.gzip}`);
    console.log(`site ${total.raw} bytes, gzipped ${total.gzip}; a visit ${visit.raw}, gzipped ${visit.gzip}`);
    console.log(`page ready ${timings.ready.toFixed(0)} ms after load began; title screen ` +
                `${(timings.firstKeyWait - timings.start).toFixed(0)} ms after the start key`);
  } finally {
    await browser.close();
    server.close();
  }
}

// A copy of the site as the next version would be: its versioned files under a new version,
// its style changed.
function nextVersion(from, to) {
  const version = readdirSync(from).find((f) => /^zamancark-[0-9a-f]{12}\.js$/.test(f)).slice(10, 22);
  const next = 'f'.repeat(12);
  for (const file of readdirSync(from)) {
    let content = readFileSync(join(from, file));
    if (/\.(html|js|css)$/.test(file)) content = Buffer.from(content.toString('utf8').replaceAll(version, next));
    if (file.endsWith('.css')) content = Buffer.concat([content, Buffer.from('\n/* the next version */\n')]);
    writeFileSync(join(to, file.replace(version, next)), content);
  }
  return next;
}

// Served under a sub-path, the page is installed by its first visit, starts again with the
// network gone, and takes the next version cleanly when it is deployed.
async function offlineAndUnderAPath(browser) {
  const root = scratchDir();
  const site = join(root, 'araclar', 'zamancark');
  mkdirSync(site, { recursive: true });
  cpSync(args['web-dir'], site, { recursive: true });
  let server = await serve(root);
  const port = server.address().port;
  const url = `http://127.0.0.1:${port}/araclar/zamancark/?date=${kDate}`;
  const context = await browser.newContext({ locale: 'tr-TR' });
  const stop = async () => {
    server.closeAllConnections();
    await new Promise((done) => server.close(done));
  };
  const cacheNames = (page) => page.evaluate(() => caches.keys());
  try {
    const page = await context.newPage();
    await page.goto(url);
    await waitFor(page, 'the page under a sub-path is ready', () => window.zamancark.phase === 'ready');
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: kTimeoutMs });
    const firstCaches = await cacheNames(page);
    check(firstCaches.length === 1, `its service worker took over, with one cache (${firstCaches})`);
    await stop();
    await context.setOffline(true);
    await page.reload();
    await waitFor(page, 'offline, the reloaded page is ready', () => window.zamancark.phase === 'ready');
    await page.click('#start');
    await waitFor(page, 'and the program reaches its title screen', waitingFor, at(0, 3));

    // The next version deployed in place of this one.
    rmSync(site, { recursive: true });
    mkdirSync(site);
    const next = nextVersion(args['web-dir'], site);
    server = await serve(root, port);
    await context.setOffline(false);
    await page.reload();
    await waitFor(page, 'online again, the reload is ready', () => window.zamancark.phase === 'ready');
    const scripts = await page.evaluate(() => [...document.scripts].map((s) => s.src.split('/').pop()));
    check(scripts.includes(`page-${next}.js`) && scripts.includes(`zamancark-${next}.js`),
          `and runs the next version's scripts (${scripts})`);
    let names = [];
    for (const until = Date.now() + kTimeoutMs; Date.now() < until; await page.waitForTimeout(50)) {
      names = await cacheNames(page);
      if (names.join() === `zamancark-${next}`) break;
    }
    check(names.join() === `zamancark-${next}`, `the next version's worker took over, its cache alone kept (${names})`);
    await stop();
    await context.setOffline(true);
    await page.reload();
    await waitFor(page, 'offline, the next version starts', () => window.zamancark.phase === 'ready');
    const offlineScripts = await page.evaluate(() => [...document.scripts].map((s) => s.src.split('/').pop()));
    check(offlineScripts.includes(`zamancark-${next}.js`), `from its cache (${offlineScripts})`);
  } finally {
    await context.close();
    server.close();
  }
}

// Opened wrongly or with a file missing or broken, the page says so in Turkish, with the way out.
async function failures(browser, origin) {
  const webDir = args['web-dir'];
  const program = readdirSync(webDir).find((f) => /^zamancark-.*\.js$/.test(f));
  const wasm = program.replace(/\.js$/, '.wasm');
  const pageScript = readdirSync(webDir).find((f) => /^page-.*\.js$/.test(f));
  const spoilt = (change) => {
    const dir = scratchDir();
    cpSync(webDir, dir, { recursive: true });
    change(dir);
    return dir;
  };
  const cases = [
    { what: 'opened from disk', url: `file://${resolve(webDir, 'index.html')}`, says: 'make serve' },
    { what: 'its program script missing', dir: spoilt((d) => rmSync(join(d, program))),
      says: `Programın betiği (${program}) yüklenemedi` },
    { what: 'its program script broken', dir: spoilt((d) => writeFileSync(join(d, program), 'Module = {;')),
      says: `Programın betiği (${program}) bozuk` },
    { what: 'its wasm missing', dir: spoilt((d) => rmSync(join(d, wasm))),
      says: `WebAssembly dosyası (${wasm}) yüklenemedi (HTTP 404)` },
    { what: 'its wasm broken', dir: spoilt((d) => writeFileSync(join(d, wasm), 'not wasm')),
      says: `WebAssembly dosyası (${wasm}) bozuk` },
    { what: 'under a policy without wasm-unsafe-eval', dir: webDir, headers: { 'Content-Security-Policy': "default-src 'self'" },
      says: "'wasm-unsafe-eval'" },
  ];
  for (const c of cases) {
    const server = c.dir ? await serve(c.dir, 0, c.headers && { headers: c.headers }) : null;
    const context = await browser.newContext({ locale: 'tr-TR', serviceWorkers: 'block' });
    try {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(c.url ?? `http://127.0.0.1:${server.address().port}/`);
      await waitFor(page, `${c.what}: the page fails`, () => window.zamancark?.phase === 'failed');
      const text = await page.textContent('#message');
      check(text.includes(c.says) && !/[A-Z][a-z]+Error|Aborted/.test(text), `and says in Turkish: ${text}`);
      check(errors.length === 0, `with no uncaught error${errors.length ? `: ${errors}` : ''}`);
    } finally {
      await context.close();
      server?.close();
    }
  }
  // Without its own script the page can say nothing itself: the style shows the notice.
  const dir = spoilt((d) => rmSync(join(d, pageScript)));
  const server = await serve(dir);
  const context = await browser.newContext({ locale: 'tr-TR', serviceWorkers: 'block' });
  try {
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => getComputedStyle(document.getElementById('stuck')).visibility === 'visible',
                               null, { timeout: kTimeoutMs });
    check((await page.textContent('#stuck')).includes('betiği yüklenemedi'), 'without its page script the page says so');
  } finally {
    await context.close();
    server.close();
  }
}

// The server answers what it cannot make sense of with 400 and goes on serving.
async function badRequests() {
  const server = await serve(args['web-dir']);
  const port = server.address().port;
  try {
    for (const path of ['/%', '//', '/%E0%A4%A', '//etc/passwd', '/%00', '/a%2']) {
      const status = await rawRequest(port, `GET ${path} HTTP/1.1`);
      check(status === 'HTTP/1.1 400 Bad Request', `GET ${path}: ${status}`);
    }
    check((await rawRequest(port, 'GET /../../etc/passwd HTTP/1.1')).includes('404'), 'a path out of the folder: 404');
    check((await rawRequest(port, 'GET / HTTP/1.1')) === 'HTTP/1.1 200 OK', 'and the page is still served');
  } finally {
    server.close();
  }
}

main().then(() => console.log('PASSED'), (error) => {
  console.error(`FAILED: ${error.message}`);
  process.exitCode = 1;
}).finally(() => {
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
});
