// The page's whole flow in a browser other than Chromium, driven through WebDriver as a person
// with a keyboard and a mouse uses it: Başlat clicked, a wrong entry and then the birth date
// typed, the three charts, back to the birth date, the month selection, the exit. After each
// step the screen's words, the page's title and the program's state say where it is; the title
// screen and the first chart are compared with the headless host's snapshots of the same keys.
// Where the driver has touch input, the flow again by taps on the on-screen keys and the
// charts. Nothing may go wrong in the page on the way, nor break its content-security policy.
//   node tests/web/page_flow_test.mjs --browser firefox|webkit --web-dir build-web/site --binary build/src/zamancark
// Exit status 0 passed, 1 failed, 77 skipped (no web build, no browser or driver, no Xvfb).
import { spawnSync } from 'node:child_process';
import { accessSync, constants, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';

const kSkip = 77;
const kDate = '1995-03-07';
// Generous: a loaded machine may be slow to reach a state; no check waits this long when it passes.
const kTimeoutMs = 30000;

// Node 20 has its WebSocket behind a flag.
if (typeof WebSocket === 'undefined') {
  const again = spawnSync(process.execPath, ['--experimental-websocket', ...process.argv.slice(1)], { stdio: 'inherit' });
  process.exit(again.status ?? 1);
}
const { launchFirefox, launchWebKit } = await import('./webdriver.mjs');
const { serve } = await import('./serve.mjs');

const { values: args } = parseArgs({
  options: { browser: { type: 'string' }, 'web-dir': { type: 'string' }, binary: { type: 'string' } },
});

function skip(why) {
  console.log(`ATLANDI / skipped: ${why}`);
  process.exit(kSkip);
}

function check(condition, what) {
  if (!condition) throw new Error(what);
  console.log(`ok: ${what}`);
}

function program(...candidates) {
  for (const path of candidates) {
    try {
      accessSync(path, constants.X_OK);
      return path;
    } catch {}
  }
  return null;
}
const onPath = (name) => program(...(process.env.PATH ?? '/usr/bin:/bin').split(':').map((dir) => join(dir, name)));

const scratch = [];
// The headless host's run of the same keys: its snapshots by number.
function headlessRun(keys) {
  const dump = mkdtempSync(join(tmpdir(), 'zamancark-flow-'));
  scratch.push(dump);
  const run = spawnSync(args.binary, ['--keys', keys, '--dump', dump, '--date', kDate]);
  if (run.status !== 3) throw new Error(`headless run of ${keys}: exit ${run.status}`);
  const log = readFileSync(join(dump, 'events.log'), 'utf8').trim().split('\n');
  const snapshots = log.filter((line) => line.startsWith('snapshot ')).map((line) => join(dump, line.slice(9)));
  return { log, snapshot: (n) => snapshots[n - 1], last: snapshots.at(-1) };
}

// In the page: the program's picture as the page received it against a snapshot PNG, decoded by
// the browser itself; polled, because the cursor and blinking text show the snapshot's phase
// only part of the time.
async function pictureMatches(pngBase64, border, timeoutMs) {
  const png = Uint8Array.from(atob(pngBase64), (c) => c.charCodeAt(0));
  const bitmap = await createImageBitmap(new Blob([png], { type: 'image/png' }),
                                         { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  const scratch = document.createElement('canvas');
  [scratch.width, scratch.height] = [bitmap.width, bitmap.height];
  const scratchContext = scratch.getContext('2d');
  scratchContext.drawImage(bitmap, 0, 0);
  const expected = scratchContext.getImageData(0, 0, bitmap.width, bitmap.height).data;
  const x0 = bitmap.width / 80, y0 = bitmap.height / 80;  // the border: 1/80 of the picture each side
  const palette = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
                   0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];
  let report = '';
  for (const until = performance.now() + timeoutMs; performance.now() < until;) {
    const picture = window.zamancark.picture;
    const context = picture.getContext('2d');
    if (picture.width === bitmap.width + 2 * x0 && picture.height === bitmap.height + 2 * y0) {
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
      report = differing ? `${differing} pixels differ, first at (${first % bitmap.width}, ${Math.floor(first / bitmap.width)})`
                         : `border ${cornerRgb.toString(16)} instead of colour ${border}`;
    } else {
      report = `picture is ${picture.width}x${picture.height}`;
    }
    await new Promise((wake) => setTimeout(wake, 20));
  }
  return { ok: false, report };
}

async function matchesSnapshot(browser, pngPath, what) {
  const png = readFileSync(`${pngPath}.png`).toString('base64');
  const { border } = JSON.parse(readFileSync(`${pngPath}.json`, 'utf8'));
  const result = await browser.evaluate(pictureMatches, png, border, 5000);
  check(result.ok, `${what} matches the headless snapshot${result.ok ? '' : `: ${result.report}`}`);
}

// In the page: each graphics frame the program sends (656×492 with its border) noted as -
// other, B the wait banner (yellow across its rows, none above) or C a chart (its yellow
// title), a repeated kind once.
function notePictureKinds() {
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
  const zc = window.Module.zc, frame = zc.frame;
  zc.frame = (pixels, width, height) => {
    if (width === 656 && height === 492) {
      const k = kind(pixels, width, height);
      if (!window.zcPictureKinds.endsWith(k)) window.zcPictureKinds += k;
    }
    frame.call(zc, pixels, width, height);
  };
}

// In the page: waits until the predicate holds, or says what the page's state was.
async function until(predicate, argument, timeoutMs) {
  for (const end = performance.now() + timeoutMs; ;) {
    if (predicate(argument)) return { ok: true };
    if (performance.now() > end) {
      const { picture, ...state } = window.zamancark;
      return { ok: false, state: JSON.stringify(state) };
    }
    await new Promise((wake) => setTimeout(wake, 10));
  }
}

async function waitFor(browser, what, predicate, argument = null) {
  // The predicate goes in as source: the page's content-security policy allows no eval.
  const result = await browser.evaluate(`(argument, timeoutMs) => (${until})(${predicate}, argument, timeoutMs)`,
                                        argument, kTimeoutMs);
  if (!result.ok) throw new Error(`timed out waiting for ${what}; page state ${result.state}`);
  console.log(`ok: ${what}`);
}

// The program waits for a key after so many keys, in that mode (any when undefined).
const at = (keysRead, mode) => ({ keysRead, mode });
function waitingFor({ keysRead, mode }) {
  const s = window.zamancark;
  return s.phase === 'running' && s.waiting && s.keysRead === keysRead && (mode === undefined || s.mode === mode);
}

// In the page: what breaks its content-security policy, noted (once) from when this runs.
function noteViolations() {
  if (window.zcViolations) return;
  window.zcViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => window.zcViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
}

const screenText = (browser) => browser.evaluate(() => document.getElementById('screen-text').textContent);
const textOf = (browser, id) => browser.evaluate((id) => document.getElementById(id).textContent, id);

// The same flow by touch on a fresh page: the first tap turns the on-screen keys on, the date
// is tapped on them, a tap on a chart shows the next.
async function touchFlow(browser, origin, reference) {
  const tapKeys = async (...keys) => { for (const key of keys) await browser.tap(`#strip button[data-key="${key}"]`); };
  await browser.goto(`${origin}?date=${kDate}`);
  await browser.evaluate(noteViolations);
  await waitFor(browser, 'by touch: the page is ready again', () => window.zamancark.phase === 'ready');
  await browser.tap('#start');
  await waitFor(browser, 'a tap on Başlat starts the title screen', waitingFor, at(0, 3));
  check(await browser.evaluate(() => getComputedStyle(document.getElementById('strip')).display !== 'none' &&
                                     document.getElementById('monitor').getAttribute('aria-describedby') === 'touch-hint'),
        'the touch shows the key strip and the screen is described by the touch hint');
  await tapKeys(...'05/03/1970', 'Enter', 'Enter');
  await waitFor(browser, 'taps on the keys reach the first chart', waitingFor, at(12, 0x12));
  await matchesSnapshot(browser, reference.last, 'the tapped first chart');
  await browser.tap('#monitor');
  await waitFor(browser, 'a tap on the chart shows the second', waitingFor, at(13, 0x12));
  check((await browser.title()) === 'ZAMANÇARK — Zihinsel Biyoritminiz', 'titled as the second chart');
  await browser.tap('#monitor');
  await waitFor(browser, 'another the third', waitingFor, at(14, 0x12));
  await browser.tap('#monitor');
  await waitFor(browser, 'the last tap returns to the birth date', waitingFor, at(15, 3));
  await tapKeys('Escape');
  await waitFor(browser, 'the Esc key shows the credits', waitingFor, at(16, 3));
  check((await browser.title()) === 'ZAMANÇARK — Çıkış', 'titled as the exit');
  await tapKeys('Enter');
  await waitFor(browser, 'a tapped key ends the program', () => window.zamancark.phase === 'ended');
  check((await browser.evaluate(() => window.zamancark.exitCode)) === 0, 'with exit code 0');
}

async function launch() {
  // A browser in Turkish: the page speaks the first of the browser's languages it has.
  const options = { timeoutMs: kTimeoutMs, language: 'tr-TR,tr' };
  if (args.browser === 'firefox') {
    const firefox = program('/usr/bin/firefox-esr', '/usr/bin/firefox') ?? onPath('firefox-esr') ?? onPath('firefox');
    if (!firefox) skip('firefox-esr yok (apt-get install firefox-esr)');
    return launchFirefox(firefox, options);
  }
  if (args.browser === 'webkit') {
    const driver = onPath('WebKitWebDriver');
    if (!driver) skip('WebKitWebDriver yok (apt-get install webkit2gtk-driver)');
    const miniBrowser = program('/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
                                '/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
                                '/usr/libexec/webkit2gtk-4.1/MiniBrowser');
    if (!miniBrowser) skip('WebKitGTK MiniBrowser yok (apt-get install webkit2gtk-driver)');
    const xvfb = onPath('Xvfb');
    if (!xvfb) skip('Xvfb yok (apt-get install xvfb): WebKitGTK needs an X display');
    return launchWebKit(driver, miniBrowser, xvfb, options);
  }
  throw new Error('--browser firefox or --browser webkit');
}

async function main() {
  const webDir = args['web-dir'];
  if (!webDir || !args.binary || !args.browser) {
    throw new Error('usage: page_flow_test.mjs --browser firefox|webkit --web-dir DIR --binary ZAMANCARK');
  }
  if (!existsSync(join(webDir, 'index.html'))) skip(`${join(webDir, 'index.html')} yok: önce make web`);
  const reference = headlessRun('1{Enter}05/03/1970{Enter}{Enter}');
  check(reference.log.includes('tone 50 5'), 'the headless run buzzed on the wrong entry');

  const server = await serve(webDir);
  const origin = `http://127.0.0.1:${server.address().port}/`;
  const browser = await launch();
  try {
    // From before the page's scripts where the protocol can, else from its load.
    if (browser.beforeScripts) await browser.beforeScripts(noteViolations);
    await browser.goto(`${origin}?date=${kDate}`);
    await browser.evaluate(noteViolations);
    await waitFor(browser, `${browser.name}: the page is ready to start`, () => window.zamancark.phase === 'ready');
    check((await textOf(browser, 'message')).includes("Başlat'a basın"), 'the page says in Turkish how to start');
    await browser.evaluate(notePictureKinds);

    await browser.click('#start');
    await waitFor(browser, 'a click on Başlat starts the title screen, waiting for the birth date', waitingFor, at(0, 3));
    check(await browser.evaluate(() => document.activeElement.id === 'monitor'), 'the keys go to the program\'s screen');
    await matchesSnapshot(browser, reference.snapshot(1), 'the title screen');
    check((await browser.title()) === 'ZAMANÇARK — Doğum tarihi', 'the page title names the screen');
    check((await screenText(browser)).includes('Doğum Tarihiniz'), 'the screen\'s words are in the live region');
    check((await textOf(browser, 'num')) === 'NUM açık' && (await textOf(browser, 'caps')) === 'CAPS açık',
          'the lock states are words');

    // A wrong entry first: the program buzzes and asks again.
    await browser.press('1');
    await waitFor(browser, 'the digit is in the field', waitingFor, at(1, 3));
    await browser.press('Enter', ...'05/03/1970', 'Enter', 'Enter');
    await waitFor(browser, 'the first chart waits for a key', waitingFor, at(14, 0x12));
    await matchesSnapshot(browser, reference.last, 'the first chart');
    check((await browser.title()) === 'ZAMANÇARK — Duygusal Biyoritminiz', 'the title names the chart');
    check(/Biyoritim tarihiniz: Mart 1995[\s\S]*1\. gün %/.test(await screenText(browser)), 'the chart is told in words');
    const sounds = await browser.evaluate(() => window.zamancark.sounds);
    check(sounds.length === 1 && sounds[0].hz === 50 && Math.abs(sounds[0].seconds - 5 / 18.2065) < 1e-3,
          `the wrong entry sounded 50 Hz for 5 ticks (${JSON.stringify(sounds)})`);

    await browser.press('Enter');
    await waitFor(browser, 'the second chart waits for a key', waitingFor, at(15, 0x12));
    check((await browser.title()) === 'ZAMANÇARK — Zihinsel Biyoritminiz', 'titled as the second chart');
    await browser.press('Enter');
    await waitFor(browser, 'the third chart waits for a key', waitingFor, at(16, 0x12));
    check((await browser.title()) === 'ZAMANÇARK — Fiziksel Biyoritminiz', 'titled as the third chart');
    const kinds = await browser.evaluate(() => window.zcPictureKinds);
    check(kinds === '-BCBCBC', `the wait banner was shown before each chart (${kinds}: - blank, B the banner, C a chart)`);

    await browser.press('Escape');
    await waitFor(browser, 'a key on the third chart leads back to the birth date', waitingFor, at(17, 3));
    check((await screenText(browser)).includes('Doğum Tarihiniz'), 'whose words are told again');
    // F5 is the program's (it submits the date unchecked); a real one would also reach the
    // browser's reload should the page fail to take it, so it is sent as the page would get it.
    const f5Taken = await browser.evaluate(() => !document.getElementById('monitor').dispatchEvent(
        new KeyboardEvent('keydown', { key: 'F5', code: 'F5', bubbles: true, cancelable: true })));
    check(f5Taken, 'F5 is taken from the browser');
    await waitFor(browser, 'F5 submits the date to the month selection', waitingFor, at(18, 3));
    check((await browser.title()) === 'ZAMANÇARK — Ay seçimi', 'titled as the month selection');
    check((await screenText(browser)).includes('Biyoritminizin hangi ay için'), 'which asks for the month');
    await browser.press('Escape');
    await waitFor(browser, 'Esc in the month field returns', waitingFor, at(19, 3));
    await browser.press('Escape');
    await waitFor(browser, 'Esc leads to the credits window', waitingFor, at(20, 3));
    check((await browser.title()) === 'ZAMANÇARK — Çıkış', 'titled as the exit');
    await browser.press('Escape');
    await waitFor(browser, 'the program ends', () => window.zamancark.phase === 'ended');
    check((await browser.evaluate(() => window.zamancark.exitCode)) === 0, 'with exit code 0');
    check((await textOf(browser, 'message')).includes('Program sona erdi'), 'the page says it has ended');
    check((await textOf(browser, 'num')) === 'NUM kapalı', 'and the locks are off');
    await browser.click('#start');
    await waitFor(browser, 'Yeniden başlat runs the program again', waitingFor, at(0, 3));
    check((await browser.evaluate(() => window.zamancark.runs)) === 2, 'in the same page');
    if (browser.touch) await touchFlow(browser, origin, reference);
    else console.log(`${browser.name}: no touch input through its driver, so the taps are left to the keyboard's flow`);
    const violations = await browser.evaluate(() => window.zcViolations);  // and the problems up to here
    check(violations.length === 0, `nothing broke the content-security policy${violations.length ? `: ${violations}` : ''}`);
    check(browser.problems.length === 0, `nothing went wrong in the page${browser.problems.length ? `: ${browser.problems.join('; ')}` : ''}`);
  } finally {
    await browser.close();
    server.close();
  }
}

main().then(() => {
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
  process.exit(0);
}, (error) => {
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
  console.error(`FAILED: ${error.message}`);
  process.exit(1);
});
