// Two small WebDriver clients of our own, each driving a browser the way a person uses it
// (trusted key and pointer input, not events made up in the page), behind one interface:
//   goto(url)                 navigate and wait for the load
//   evaluate(fn, ...args)     run fn in the page, awaited; its result comes back through JSON
//   press(...keys)            key presses: one character, or a name of kKeys
//   click(selector)           a mouse click in the middle of the element
//   tap(selector)             a finger's tap there, where `touch` says the browser has touch input
//   problems                  what went wrong in the page: uncaught errors, console errors
//   close()                   end the session and the processes started for it
// Firefox speaks WebDriver BiDi over a WebSocket of its own; WebKitGTK classic WebDriver over
// HTTP through WebKitWebDriver, which starts the browser on an X display (WebKitGTK has no
// headless mode).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// WebDriver's code points for the keys that are not characters.
export const kKeys = { Enter: '\uE007', Escape: '\uE00C', Backspace: '\uE003', Tab: '\uE004' };
const keyValue = (key) => kKeys[key] ?? key;

// A process's stderr read line by line until a line matches, or the process ends first.
function lineFrom(child, pattern, what, timeoutMs) {
  return new Promise((found, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error(`${what}: no line ${pattern} within ${timeoutMs} ms`)), timeoutMs);
    const onData = (data) => {
      text += data;
      const match = text.match(pattern);
      if (match) {
        clearTimeout(timer);
        child.stderr.off('data', onData);
        child.stderr.resume();  // drained from now on, so that a full pipe never stalls it
        found(match);
      }
    };
    child.stderr.on('data', onData);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      fail(new Error(`${what} ended (${signal ?? code}) before ${pattern}: ${text.slice(-400)}`));
    });
  });
}

// Ends a child and waits until it is gone.
function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((gone) => {
    const force = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => { clearTimeout(force); gone(); });
    child.kill('SIGTERM');
  });
}

// The source run in the page: fn called with args, awaited, its result as JSON.
const callSource = (fn, args) =>
  `(async () => JSON.stringify(await (${fn})(...${JSON.stringify(args)}) ?? null))()`;

// Where an element's middle lies in the viewport, for a pointer to go there.
function middleOf(selector) {
  const element = document.querySelector(selector);
  if (!element) return null;
  element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  const r = element.getBoundingClientRect();
  return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
}

// A press and release of a pointer of that type in the middle of an element, as the one input
// source of a perform-actions command (the same in BiDi and in classic WebDriver).
async function pressAt(evaluate, selector, pointerType) {
  const at = await evaluate(middleOf, selector);
  if (!at) throw new Error(`no ${selector} to press`);
  return { type: 'pointer', id: pointerType, parameters: { pointerType },
           actions: [{ type: 'pointerMove', x: at.x, y: at.y, origin: 'viewport' },
                     { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] };
}

// Firefox over WebDriver BiDi: `firefox --headless --remote-debugging-port=0` with a profile of
// its own, the WebSocket address read off its stderr.
export async function launchFirefox(binary, { timeoutMs, language }) {
  const profile = mkdtempSync(join(tmpdir(), 'zamancark-firefox-'));
  writeFileSync(join(profile, 'user.js'), `user_pref("intl.accept_languages", ${JSON.stringify(language)});\n`);
  const child = spawn(binary, ['--headless', '--remote-debugging-port=0', '--no-remote', '--profile', profile,
                               'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'] });
  const cleanUp = async () => { await stop(child); rmSync(profile, { recursive: true, force: true }); };
  let socket;
  try {
    const [, address] = await lineFrom(child, /WebDriver BiDi listening on (ws:\/\/\S+)/, 'firefox', timeoutMs);
    socket = new WebSocket(`${address}/session`);
    await new Promise((open, fail) => {
      socket.addEventListener('open', open, { once: true });
      socket.addEventListener('error', () => fail(new Error(`no WebSocket to ${address}`)), { once: true });
    });
  } catch (error) {
    await cleanUp();
    throw error;
  }
  const pending = new Map();
  const problems = [];
  let nextId = 1;
  socket.addEventListener('message', ({ data }) => {
    const message = JSON.parse(data);
    if (message.id !== undefined && pending.has(message.id)) {
      const { done, fail, method } = pending.get(message.id);
      pending.delete(message.id);
      if (message.type === 'error') fail(new Error(`${method}: ${message.error}: ${message.message}`));
      else done(message.result);
    } else if (message.method === 'log.entryAdded') {
      const entry = message.params;
      if (entry.type === 'javascript' || entry.level === 'error') problems.push(`${entry.type} ${entry.level}: ${entry.text}`);
    }
  });
  socket.addEventListener('close', () => {
    for (const { fail, method } of pending.values()) fail(new Error(`${method}: the browser closed the connection`));
    pending.clear();
  });
  const command = (method, params) => new Promise((done, fail) => {
    const id = nextId++;
    pending.set(id, { done, fail, method });
    socket.send(JSON.stringify({ id, method, params }));
  });

  let context;
  try {
    await command('session.new', { capabilities: {} });
    await command('session.subscribe', { events: ['log.entryAdded'] });
    ({ contexts: [{ context }] } = await command('browsingContext.getTree', {}));
  } catch (error) {
    socket.close();
    await cleanUp();
    throw error;
  }
  const evaluate = async (fn, ...args) => {
    const answer = await command('script.evaluate', { expression: callSource(fn, args), target: { context },
                                                      awaitPromise: true, resultOwnership: 'none' });
    if (answer.type === 'exception') throw new Error(`in the page: ${answer.exceptionDetails.text}`);
    return JSON.parse(answer.result.value);
  };
  return {
    name: 'Firefox',
    touch: true,
    problems,
    // A function run in every page before its own scripts.
    beforeScripts: (fn) => command('script.addPreloadScript', { functionDeclaration: `${fn}` }),
    goto: (url) => command('browsingContext.navigate', { context, url, wait: 'complete' }),
    evaluate,
    title: () => evaluate(() => document.title),
    press: (...keys) => command('input.performActions', { context, actions: [{
      type: 'key', id: 'keyboard',
      actions: keys.flatMap((key) => [{ type: 'keyDown', value: keyValue(key) }, { type: 'keyUp', value: keyValue(key) }]),
    }] }),
    click: async (selector) => command('input.performActions', { context, actions: [
      await pressAt(evaluate, selector, 'mouse')] }),
    tap: async (selector) => command('input.performActions', { context, actions: [
      await pressAt(evaluate, selector, 'touch')] }),
    close: async () => {
      await command('session.end', {}).catch(() => {});
      socket.close();
      await cleanUp();
    },
  };
}

// A free port on 127.0.0.1 for a server that must be told one.
function freePort() {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.once('error', fail);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

// An Xvfb of our own, on a display number it picks itself.
async function startXvfb(binary, timeoutMs) {
  const child = spawn(binary, ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'],
                      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((found, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error(`Xvfb gave no display within ${timeoutMs} ms`)), timeoutMs);
    child.stdio[3].on('data', (data) => {
      text += data;
      if (text.includes('\n')) { clearTimeout(timer); found(`:${text.trim()}`); }
    });
    child.once('exit', (code) => { clearTimeout(timer); fail(new Error(`Xvfb ended (${code})`)); });
  }).catch(async (error) => { await stop(child); throw error; });
  return { child, display };
}

// WebKitGTK over classic WebDriver: WebKitWebDriver on a port of its own, starting the given
// browser (MiniBrowser in automation mode) on an Xvfb display.
export async function launchWebKit(driverBinary, browserBinary, xvfbBinary, { timeoutMs, language }) {
  const xvfb = await startXvfb(xvfbBinary, timeoutMs);
  const env = { ...process.env, DISPLAY: xvfb.display, LANGUAGE: language.replace(/-/g, '_').replace(/,/g, ':') };
  const request = async (base, method, path, body) => {
    const answer = await fetch(`${base}${path}`, {
      method, headers: { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await answer.json();
    if (!answer.ok) throw new Error(`${method} ${path}: ${value?.error}: ${value?.message}`);
    return value;
  };
  // The port is free when asked for, but another process may take it before the driver does:
  // then the driver ends at once ("Unable to listen"), and it is started again on another.
  let driver, base;
  const cleanUp = async () => { await stop(driver); await stop(xvfb.child); };
  try {
    for (let attempt = 1; ; ++attempt) {
      const port = await freePort();
      base = `http://127.0.0.1:${port}`;
      driver = spawn(driverBinary, [`--port=${port}`, '--host=local'], { stdio: ['ignore', 'ignore', 'pipe'], env });
      let said = '';
      driver.stderr.on('data', (data) => { said = (said + data).slice(-400); });
      let ready = false;
      for (const until = Date.now() + timeoutMs; driver.exitCode === null && !ready;) {
        ready = await request(base, 'GET', '/status').then((s) => s.ready, () => false);
        if (!ready && Date.now() > until) throw new Error(`WebKitWebDriver did not answer within ${timeoutMs} ms`);
        if (!ready) await new Promise((wake) => setTimeout(wake, 50));
      }
      if (ready && driver.exitCode === null) break;
      if (attempt === 5) throw new Error(`WebKitWebDriver ended (${driver.exitCode}): ${said.trim()}`);
    }
  } catch (error) {
    await cleanUp();
    throw error;
  }
  let session;
  try {
    ({ sessionId: session } = await request(base, 'POST', '/session', { capabilities: { alwaysMatch: {
      'webkitgtk:browserOptions': { binary: browserBinary, args: ['--automation'] },
      timeouts: { script: 4 * timeoutMs, pageLoad: 4 * timeoutMs },
    } } }));
  } catch (error) {
    await cleanUp();
    throw error;
  }
  const problems = [];
  const at = (path) => `/session/${session}${path}`;
  // Classic WebDriver has no events: the page's uncaught errors and console errors are noted in
  // the page from the moment this is run, and collected with every evaluation.
  const watchProblems = () => {
    if (window.zcProblems) return;
    window.zcProblems = [];
    addEventListener('error', (e) => window.zcProblems.push(`error: ${e.message}`));
    addEventListener('unhandledrejection', (e) => window.zcProblems.push(`unhandled rejection: ${e.reason}`));
    const consoleError = console.error;
    console.error = (...parts) => { window.zcProblems.push(`console: ${parts.join(' ')}`); consoleError(...parts); };
  };
  const evaluate = async (fn, ...args) => {
    const script = `const done = arguments[arguments.length - 1];
      (${watchProblems})();
      ${callSource(fn, args)}.then((json) => done({ json, problems: window.zcProblems.splice(0) }),
                                   (error) => done({ error: String(error), problems: window.zcProblems.splice(0) }));`;
    const answer = await request(base, 'POST', at('/execute/async'), { script, args: [] });
    problems.push(...answer.problems);
    if (answer.error !== undefined) throw new Error(`in the page: ${answer.error}`);
    return JSON.parse(answer.json);
  };
  return {
    name: 'WebKitGTK',
    touch: false,  // its driver's touch pointer arrives as a mouse
    problems,
    beforeScripts: null,  // classic WebDriver cannot run a script before a page's own
    goto: async (url) => {
      await request(base, 'POST', at('/url'), { url });
      await evaluate(() => true);  // watching for problems from here
    },
    evaluate,
    title: () => request(base, 'GET', at('/title')),
    press: (...keys) => request(base, 'POST', at('/actions'), { actions: [{
      type: 'key', id: 'keyboard',
      actions: keys.flatMap((key) => [{ type: 'keyDown', value: keyValue(key) }, { type: 'keyUp', value: keyValue(key) }]),
    }] }),
    click: async (selector) => {
      const found = await request(base, 'POST', at('/element'), { using: 'css selector', value: selector });
      await request(base, 'POST', at(`/element/${Object.values(found)[0]}/click`), {});
    },
    tap: async (selector) => request(base, 'POST', at('/actions'), { actions: [await pressAt(evaluate, selector, 'touch')] }),
    close: async () => {
      await request(base, 'DELETE', at('')).catch(() => {});
      await cleanUp();
    },
  };
}
