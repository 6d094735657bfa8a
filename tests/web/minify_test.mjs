// The build's minifier of the page's script and style (src/hosts/web/minify.cjs): each script
// case computes the same value once minified, its comments gone; a style keeps its meaning.
//   node tests/web/minify_test.mjs
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';

const minifier = fileURLToPath(new URL('../../src/hosts/web/minify.cjs', import.meta.url));
// The minifier reads scripts with the acorn Debian installs for emscripten.
if (!existsSync('/usr/share/nodejs/acorn')) {
  console.log('ATLANDI / skipped: /usr/share/nodejs/acorn yok (emscripten kurulu değil)');
  process.exit(77);
}
const scratch = mkdtempSync(join(tmpdir(), 'zamancark-minify-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

function minified(kind, text) {
  const source = join(scratch, `in.${kind}`), output = join(scratch, `out.${kind}`);
  writeFileSync(source, text);
  const run = spawnSync(process.execPath, [minifier, kind, source, output],
                        { encoding: 'utf8', env: { ...process.env, NODE_PATH: '/usr/share/nodejs' } });
  assert.equal(run.status, 0, run.stderr);
  return readFileSync(output, 'utf8');
}

test('a script computes the same once minified', () => {
  const cases = [
    'let a = 5, b = 2; a - -b',                           // signs that would become --
    'let a = 5, b = 2; a + +b + a++ - --b',
    'const x = 10 / 2 / /1/.source.length; x',            // a division before a regular expression
    'let n = 1\nlet m = n\n++n\nm + n',                  // line breaks that no semicolon ends
    'function f() {\n  return\n  42;\n}\nf()',             // ASI after return
    'const s = `a ${1 + 2}\n  b // not a comment`; s',     // a template keeps its blanks and lines
    "'/* kept */ // kept' + \"x\"",
    'const o = { a: 1 }; o?.a ?? 2',
    'typeof void 0 in { undefined: 1 }',
    'let k = 0; /* gone */ k += 1; // gone\nk',
  ];
  for (const code of cases) {
    const small = minified('js', code);
    assert.deepEqual((0, eval)(small), (0, eval)(code), `${JSON.stringify(code)} became ${JSON.stringify(small)}`);
    assert.ok(!small.includes('gone'), `${JSON.stringify(small)}: comments left`);
  }
});

test('a style sheet loses its comments and blanks, not its meaning', () => {
  const style = '/* gone */\n.touch  #strip ,\nbutton:hover {\n  margin: 0 auto ;\n  width: calc((100vh - 0.5rem) * 4 / 3);\n}\n' +
                '@media (max-height: 500px) and (pointer: coarse) { a > b { content: ""; } }\n.a :focus { color: red }\n';
  assert.equal(minified('css', style),
               '.touch #strip,button:hover{margin:0 auto;width:calc((100vh - 0.5rem) * 4 / 3)}' +
               '@media (max-height:500px) and (pointer:coarse){a>b{content:""}}.a :focus{color:red}\n');
});

test('a script that does not parse fails the build and writes nothing', () => {
  const source = join(scratch, 'bad.js'), output = join(scratch, 'bad.min.js');
  writeFileSync(source, 'let = = 1;');
  const run = spawnSync(process.execPath, [minifier, 'js', source, output],
                        { encoding: 'utf8', env: { ...process.env, NODE_PATH: '/usr/share/nodejs' } });
  assert.equal(run.status, 1);
  assert.match(run.stderr, /^minify: .*bad\.js: /);
  assert.throws(() => readFileSync(output));
});
