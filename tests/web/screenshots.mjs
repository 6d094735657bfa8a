// Screenshots of the browser page as people see it: a phone upright and on its side (Chromium's
// Pixel 5 emulation, touch only) and a desktop window, each with the program at a screen of its
// own. Written as 256-colour PNGs (pngquant) into the given folder.
//   node tests/web/screenshots.mjs build-web/site docs/screenshots
import { spawnSync } from 'node:child_process';
import { renameSync } from 'node:fs';
import { join } from 'node:path';

import { chromium, devices } from 'playwright-core';

import { serve } from './serve.mjs';

const [siteDir = 'build-web/site', outDir = 'docs/screenshots'] = process.argv.slice(2);
const phone = ({ defaultBrowserType, ...options }) => options;
const shots = [
  // What the phone shows after the birth date was tapped in and the month taken: a chart.
  { name: 'web-phone-portrait', options: phone(devices['Pixel 5']), taps: ['0', '5', '/', '0', '3', '/', '1', '9', '7', '0', 'Enter', 'Enter'], waitKeys: 12 },
  { name: 'web-phone-landscape', options: phone(devices['Pixel 5 landscape']), taps: ['0', '5', '/', '0', '3'], waitKeys: 5 },
  { name: 'web-desktop', options: { viewport: { width: 1280, height: 900 } }, keys: '?', waitKeys: 1 },
];

const found = spawnSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' });
const server = await serve(siteDir);
const browser = await chromium.launch({
  executablePath: found.stdout.trim(),
  args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
try {
  for (const shot of shots) {
    const context = await browser.newContext({ locale: 'tr-TR', ...shot.options });
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/?date=1995-03-07`);
    await page.waitForFunction(() => window.zamancark.phase === 'ready');
    if (shot.taps) {
      await page.tap('#start');
      await page.waitForFunction(() => window.zamancark.waiting);
      for (const key of shot.taps) await page.tap(`#strip button[data-key="${key}"]`);
    } else {
      await page.click('#start');
      await page.waitForFunction(() => window.zamancark.waiting);
      await page.keyboard.type(shot.keys);
    }
    await page.waitForFunction((n) => window.zamancark.waiting && window.zamancark.keysRead === n, shot.waitKeys);
    await page.waitForTimeout(300);  // the cursor's blink, as a person sees it
    const file = join(outDir, `${shot.name}.png`);
    await page.screenshot({ path: `${file}.full.png` });
    const quantized = spawnSync('pngquant', ['--force', '--strip', '--output', file, '256', `${file}.full.png`]);
    if (quantized.status !== 0) renameSync(`${file}.full.png`, file);
    else spawnSync('rm', ['-f', `${file}.full.png`]);
    console.log(`${file}: ${await page.title()}`);
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
}
