// The browser page's clock figures in headless Chromium, each beside its peer in the same run:
// - start key -> the date field's key wait (the title screen's length), with the CPU slowed
//   4x by Chromium's throttling (Emulation.setCPUThrottlingRate) against 1x, runs interleaved,
//   and the frames the page drew on the way (its animation frames);
// - idle in the date field for 10 s: the main thread's busy time (Performance.getMetrics
//   TaskDuration) as a share of a core, and the timers and animation frames asked a second.
// Every site folder given is measured the same way, interleaved with the others (a build
// before a change beside the build after it).
//   node tools/measure-page.mjs [--runs N] [--idle-seconds S] SITE_DIR [SITE_DIR ...]
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(join(repo, 'tests/web/package.json'));
const { chromium } = require('playwright-core');
const { serve } = await import(join(repo, 'tests/web/serve.mjs'));

const { values: options, positionals: sites } = parseArgs({
  allowPositionals: true,
  options: { runs: { type: 'string', default: '5' }, 'idle-seconds': { type: 'string', default: '10' } },
});
if (sites.length === 0) {
  console.error('usage: node tools/measure-page.mjs [--runs N] [--idle-seconds S] SITE_DIR ...');
  process.exit(2);
}
const runs = Number(options.runs);
const idleSeconds = Number(options['idle-seconds']);
const kDate = '1995-03-07';

function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0) return found.stdout.trim();
  }
  throw new Error('no chromium');
}

// Counts what the page asks of the browser's timers.
function countTimers() {
  window.zcTimers = { timeouts: 0, intervals: 0, frames: 0 };
  const wrap = (name, key) => {
    const original = window[name].bind(window);
    window[name] = (...args) => {
      window.zcTimers[key] += 1;
      return original(...args);
    };
  };
  wrap('setTimeout', 'timeouts');
  wrap('setInterval', 'intervals');
  wrap('requestAnimationFrame', 'frames');
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
};
const spread = (values) => `median ${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)}-` +
                            `${Math.max(...values).toFixed(0)}, ${values.length} runs)`;

async function openAtDateField(browser, origin, rate) {
  const context = await browser.newContext({ viewport: { width: 1024, height: 860 } });
  const page = await context.newPage();
  await page.addInitScript(countTimers);
  const cdp = await context.newCDPSession(page);
  await page.goto(`${origin}?date=${kDate}`);
  await page.waitForFunction(() => window.zamancark.phase === 'ready', null, { timeout: 30000 });
  await cdp.send('Emulation.setCPUThrottlingRate', { rate });
  const framesBefore = await page.evaluate(() => window.zcTimers.frames);
  await page.click('#start');
  await page.waitForFunction(() => window.zamancark.timings.firstKeyWait !== undefined, null,
                             { timeout: 60000, polling: 50 });
  const t = await page.evaluate(() => window.zamancark.timings);
  const frames = (await page.evaluate(() => window.zcTimers.frames)) - framesBefore;
  return { context, page, cdp, millis: t.firstKeyWait - t.start, frames };
}

const browser = await chromium.launch({
  executablePath: chromiumPath(),
  headless: true,
  args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--no-proxy-server',
         ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
const servers = await Promise.all(sites.map((site) => serve(site)));
const origins = servers.map((server) => `http://127.0.0.1:${server.address().port}/`);
try {
  const titles = sites.map(() => ({ 1: [], 4: [] }));
  const frames = sites.map(() => ({ 1: [], 4: [] }));
  for (let run = 0; run < runs; ++run) {
    for (const rate of [1, 4]) {
      for (let s = 0; s < sites.length; ++s) {
        const opened = await openAtDateField(browser, origins[s], rate);
        titles[s][rate].push(opened.millis);
        frames[s][rate].push(opened.frames);
        await opened.context.close();
      }
    }
  }
  for (let s = 0; s < sites.length; ++s) {
    const one = titles[s][1], four = titles[s][4];
    console.log(`${sites[s]}: start -> date field at 1x ${spread(one)}`);
    console.log(`${sites[s]}: start -> date field at 4x ${spread(four)}`);
    console.log(`${sites[s]}: 4x / 1x ${(median(four) / median(one)).toFixed(3)}; frames drawn ` +
                `on the way, median, 1x ${median(frames[s][1])}, 4x ${median(frames[s][4])}`);
  }
  for (let s = 0; s < sites.length; ++s) {
    const { context, page, cdp } = await openAtDateField(browser, origins[s], 1);
    await cdp.send('Performance.enable');
    await page.waitForTimeout(2000);  // the last frames of the title drawn
    const busy = async () => (await cdp.send('Performance.getMetrics')).metrics
        .find((m) => m.name === 'TaskDuration').value;
    const before = { busy: await busy(), timers: await page.evaluate(() => ({ ...window.zcTimers })) };
    const started = Date.now();
    await page.waitForTimeout(idleSeconds * 1000);
    const after = { busy: await busy(), timers: await page.evaluate(() => ({ ...window.zcTimers })) };
    const seconds = (Date.now() - started) / 1000;
    const perSecond = (key) => ((after.timers[key] - before.timers[key]) / seconds).toFixed(1);
    console.log(`${sites[s]}: idle in the date field ${seconds.toFixed(1)} s: main thread busy ` +
                `${(100 * (after.busy - before.busy) / seconds).toFixed(2)} % of a core; a second ` +
                `${perSecond('timeouts')} timeouts, ${perSecond('intervals')} intervals, ` +
                `${perSecond('frames')} animation frames`);
    await context.close();
  }
} finally {
  await browser.close();
  for (const server of servers) server.close();
}
