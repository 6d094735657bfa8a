// The browser build end to end: the page in headless Chromium, typed at like a user, its canvas
// compared with the headless host's snapshots of the same keys, with no request leaving this
// machine.
//   node tests/web/page_test.mjs --web-dir build-web --binary build/src/zamancark
// Exit status 0 passed, 1 failed, 77 skipped (no web build, no Chromium, no playwright-core).
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';

import { serve } from './serve.mjs';

const kSkip = 77;
const kDate = '1995-03-07';
const kTimeoutMs = 20000;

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

// The headless host's run of the same keys: the snapshots' folder and the last snapshot.
function headlessRun(keys, extraArgs = []) {
  const dump = mkdtempSync(join(tmpdir(), 'zamancark-web-'));
  const run = spawnSync(args.binary, ['--keys', keys, '--dump', dump, '--date', kDate, ...extraArgs]);
  if (run.status !== 3) throw new Error(`headless run of ${keys}: exit ${run.status}`);
  const log = readFileSync(join(dump, 'events.log'), 'utf8').trim().split('\n');
  const snapshots = log.filter((line) => line.startsWith('snapshot ')).map((line) => line.slice(9));
  return { dump, log, snapshot: (n) => join(dump, `${snapshots[n - 1]}`), last: snapshots.length };
}

// The picture inside the canvas against a snapshot PNG, decoded by the browser itself; polled,
// because the cursor and blinking text show the snapshot's phase only part of the time.
async function matchesSnapshot(page, pngPath, what) {
  const png = [...readFileSync(`${pngPath}.png`)];
  const border = JSON.parse(readFileSync(`${pngPath}.json`, 'utf8')).border;
  const result = await page.evaluate(async ({ png, border, timeoutMs }) => {
    const blob = new Blob([new Uint8Array(png)], { type: 'image/png' });
    const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const scratch = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    scratch.drawImage(bitmap, 0, 0);
    const expected = scratch.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    // The border is 1/80 of the picture on each side.
    const x0 = bitmap.width / 80, y0 = bitmap.height / 80;
    const palette = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
                     0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];
    let report = '';
    for (const until = performance.now() + timeoutMs; performance.now() < until;) {
      const shape = `${canvas.width}x${canvas.height}`;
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
        report = `canvas is ${shape}`;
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

async function waitFor(page, what, predicate, argument) {
  try {
    await page.waitForFunction(predicate, argument, { timeout: kTimeoutMs, polling: 10 });
  } catch (error) {
    const state = await page.evaluate(() => JSON.stringify(window.zamancark));
    throw new Error(`timed out waiting for ${what}; page state ${state}`);
  }
  console.log(`ok: ${what}`);
}

const waitingAt = (keysRead, mode) => ({ keysRead, mode });
function waitingFor({ keysRead, mode }) {
  const s = window.zamancark;
  return s.phase === 'running' && s.waiting && s.keysRead === keysRead && (mode === undefined || s.mode === mode);
}

async function main() {
  const webDir = args['web-dir'];
  if (!webDir || !args.binary) throw new Error('usage: page_test.mjs --web-dir DIR --binary ZAMANCARK');
  for (const file of ['index.html', 'zamancark.js', 'zamancark.wasm']) {
    if (!existsSync(join(webDir, file))) skip(`${join(webDir, file)} yok: önce make web`);
  }
  const executablePath = chromiumPath();
  if (!executablePath) skip('chromium yok (apt-get install chromium)');
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch {
    skip('playwright-core yok (tests/web içinde npm ci)');
  }

  // A wrong entry (buzz, emptied field), then a birth date and the month: the first chart.
  const chartKeys = '1{Enter}05/03/1970{Enter}{Enter}';
  const reference = headlessRun(chartKeys);
  const restartReference = headlessRun('', ['--video-mode', '7']);
  const helpReference = headlessRun('?');
  check(reference.log.includes('tone 50 5'), 'the headless run buzzed on the wrong entry');
  check(restartReference.log.includes('restart'), 'the headless run from mode 7 restarted');

  const server = await serve(webDir);
  const origin = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    // Nothing but this machine resolves: the page must not need the network.
    args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--no-proxy-server',
           ...(process.getuid() === 0 ? ['--no-sandbox'] : [])],
  });
  const requests = [];
  const problems = [];
  try {
    const page = await browser.newPage({ viewport: { width: 1024, height: 860 } });
    page.on('request', (request) => requests.push(request.url()));
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });

    // Every frame the page is given, noted as it comes: what it shows of the graphics screen.
    await page.addInitScript(recordPictureKinds);
    await page.goto(`${origin}?date=${kDate}`);
    await waitFor(page, 'the page is ready to start', () => window.zamancark.phase === 'ready');
    check((await page.textContent('#message')).includes('başlatmak için bir tuşa basın'),
          'the page says in Turkish how to start');

    await page.keyboard.press('Enter');
    await waitFor(page, 'the title screen waits for the birth date', waitingFor, waitingAt(0, 3));
    await matchesSnapshot(page, reference.snapshot(1), 'the title screen');
    const timings = await page.evaluate(() => window.zamancark.timings);

    await page.keyboard.type('1');
    await page.keyboard.press('Enter');
    await page.keyboard.type('05/03/1970');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await waitFor(page, 'the first chart waits for a key', waitingFor, waitingAt(14, 0x12));
    await matchesSnapshot(page, reference.snapshot(reference.last), 'the first chart');
    const sounds = await page.evaluate(() => window.zamancark.sounds);
    check(sounds.length === 1 && sounds[0].hz === 50 && Math.abs(sounds[0].seconds - 5 / 18.2065) < 1e-3,
          `the wrong entry sounded 50 Hz for 5 ticks (${JSON.stringify(sounds)})`);

    await page.keyboard.press('Enter');
    await waitFor(page, 'the second chart waits for a key', waitingFor, waitingAt(15, 0x12));
    await page.keyboard.press('Enter');
    await waitFor(page, 'the third chart waits for a key', waitingFor, waitingAt(16, 0x12));
    const kinds = await page.evaluate(() => window.zcPictureKinds);
    check(kinds === '-BCBCBC', `the wait banner was shown before each chart (${kinds}: - blank, ` +
                               'B the banner, C a chart)');

    await page.keyboard.press('Escape');
    await waitFor(page, 'a key on the third chart leads back to the birth date', waitingFor, waitingAt(17, 3));
    await page.keyboard.press('Escape');
    await waitFor(page, 'Esc leads to the credits window', waitingFor, waitingAt(18, 3));
    await page.keyboard.press('Escape');
    await waitFor(page, 'the program ends', () => window.zamancark.phase === 'ended');
    check((await page.evaluate(() => window.zamancark.exitCode)) === 0, 'with exit code 0');
    check((await page.textContent('#message')).includes('Program sona erdi'), 'the page says it has ended');
    check(await page.isVisible('#again'), 'and offers to start again');

    await page.click('#again');
    await waitFor(page, 'a second run reaches the title screen', waitingFor, waitingAt(0, 3));
    check((await page.evaluate(() => window.zamancark.runs)) === 2, 'in the same page');
    // The help page with its footer, whose frame has the box corners code page 857 lacks.
    await page.keyboard.type('?');
    await waitFor(page, 'the first help page waits for a key', waitingFor, waitingAt(1, 3));
    await matchesSnapshot(page, helpReference.snapshot(2), 'the first help page and its footer frame');

    // Out of mode 7 the program runs again in-process, in mode 2.
    const restartPage = await browser.newPage();
    restartPage.on('request', (request) => requests.push(request.url()));
    restartPage.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    await restartPage.goto(`${origin}?date=${kDate}&video-mode=7`);
    await waitFor(restartPage, 'the mode 7 page is ready', () => window.zamancark.phase === 'ready');
    await restartPage.keyboard.press('Enter');
    await waitFor(restartPage, 'the restarted program reaches the title screen', waitingFor, waitingAt(0));
    await matchesSnapshot(restartPage, restartReference.snapshot(1), 'the restarted title screen');

    // Below VGA the program refuses to run, rings the bell and ends.
    const cgaPage = await browser.newPage();
    cgaPage.on('request', (request) => requests.push(request.url()));
    cgaPage.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    await cgaPage.goto(`${origin}?date=${kDate}&adapter=cga`);
    await waitFor(cgaPage, 'the CGA page is ready', () => window.zamancark.phase === 'ready');
    await cgaPage.keyboard.press('Enter');
    await waitFor(cgaPage, 'the program refuses the CGA and ends', () => window.zamancark.phase === 'ended');
    const bell = await cgaPage.evaluate(() => window.zamancark.sounds);
    check(bell.length === 1 && bell[0].hz === 904 && Math.abs(bell[0].seconds - 1 / 3) < 1e-6,
          `the refusal rang the bell, 904 Hz for 1/3 s (${JSON.stringify(bell)})`);

    const badPage = await browser.newPage();
    badPage.on('request', (request) => requests.push(request.url()));
    await badPage.goto(`${origin}?date=1995-02-30`);
    await waitFor(badPage, 'the page is ready', () => window.zamancark.phase === 'ready');
    await badPage.keyboard.press('Enter');
    await waitFor(badPage, 'a wrong date in the address is refused', () => window.zamancark.phase === 'failed');
    check((await badPage.textContent('#message')).includes('geçersiz tarih'), 'with a Turkish message');

    const foreign = requests.filter((url) => !url.startsWith(origin));
    check(requests.length > 0 && foreign.length === 0,
          `all ${requests.length} requests went to ${origin}${foreign.length ? `; not: ${foreign}` : ''}`);
    check(problems.length === 0, `no page errors${problems.length ? `: ${problems.join('; ')}` : ''}`);

    const size = (file) => statSync(join(webDir, file)).size;
    console.log(`zamancark.wasm ${size('zamancark.wasm')} bytes, zamancark.js ${size('zamancark.js')} bytes`);
    console.log(`page ready ${timings.ready.toFixed(0)} ms after load began; title screen ` +
                `${(timings.firstKeyWait - timings.start).toFixed(0)} ms after the start key`);
  } finally {
    await browser.close();
    server.close();
    rmSync(reference.dump, { recursive: true, force: true });
    rmSync(restartReference.dump, { recursive: true, force: true });
  }
}

main().then(() => console.log('PASSED'), (error) => {
  console.error(`FAILED: ${error.message}`);
  process.exit(1);
});
