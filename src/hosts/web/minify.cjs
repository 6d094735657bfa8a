// Makes the page's own script and style sheet smaller for the site, at build time:
//   node minify.cjs js|css SOURCE OUTPUT
// The script is read by acorn (Debian's, the parser emscripten itself uses) token by token; its
// comments and indentation go, every line break between two tokens stays one, so that no
// automatic semicolon is lost or gained and the lines of an error still name the source's
// statements. Nothing is renamed. The style sheet loses its comments and the blanks around its
// punctuation. The output is written whole (a temporary name, then renamed), or not at all.
'use strict';
const fs = require('node:fs');

const [kind, source, output] = process.argv.slice(2);

function minifyScript(text) {
  const acorn = require('acorn');
  // Parsed whole first: the tokens alone would let a script that cannot run through.
  acorn.parse(text, { ecmaVersion: 'latest', sourceType: 'script' });
  let out = '';
  let last = null;
  for (const token of acorn.tokenizer(text, { ecmaVersion: 'latest', sourceType: 'script' })) {
    const piece = text.slice(token.start, token.end);
    if (last !== null) {
      const gap = text.slice(last, token.start);
      if (/[\n\r\u2028\u2029]/.test(gap)) {
        out += '\n';
      } else if (gap !== '' && needsBlank(out.at(-1), piece[0])) {
        out += ' ';
      }
    }
    out += piece;
    last = token.end;
  }
  return `${out}\n`;
}

// Two tokens that would run together into one: words, or signs that would make ++, --, // or /*.
function needsBlank(before, after) {
  const word = /[\p{L}\p{N}_$\u200c\u200d\\]/u;
  if (word.test(before) && word.test(after)) return true;
  return '+-/'.includes(before) && '+-/*'.includes(after) && (before === after || before === '/');
}

function minifyStyle(text) {
  return `${text.replace(/\/\*[\s\S]*?\*\//g, '')
      .replace(/\s+/g, ' ')
      .replace(/\s*([{};,>])\s*/g, '$1')
      .replace(/:\s+/g, ':')
      .replace(/;}/g, '}')
      .trim()}\n`;
}

try {
  const text = fs.readFileSync(source, 'utf8');
  const small = kind === 'js' ? minifyScript(text) : kind === 'css' ? minifyStyle(text) : null;
  if (small === null) throw new Error(`unknown kind ${kind} (js or css)`);
  const next = `${output}.new`;
  fs.writeFileSync(next, small);
  fs.renameSync(next, output);
} catch (error) {
  console.error(`minify: ${source}: ${error.message}`);
  process.exitCode = 1;
}
