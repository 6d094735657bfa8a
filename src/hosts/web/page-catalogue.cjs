// The text catalogue as the page needs it: the translators' files of po/ copied with the texts
// of the parts the page does not build (the command line, the batch job, the file layer, the
// terminal and window hosts, the native main: msgctxt Cli…, Batch…, File…, Host…, Main…) cut down
// to a short stand-in and "{}", in every language. Those texts would be a tenth of what it loads;
// every entry stays, so the program compiles against the same keys, and textgen checks the copy
// as it checks po/.
//   node page-catalogue.cjs PO_DIR OUT_DIR
// Each file is written whole (a temporary name, then renamed), or the run fails.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const [from, to] = process.argv.slice(2);

// A short stand-in for an entry's name, the same in every file: five base-36 digits of its
// FNV-1a hash. Two names with one stand-in stop the build (texts looked up by their msgid must
// stay apart).
const standIns = new Map();
function standIn(name) {
  let hash = 0x811c9dc5;
  for (const byte of Buffer.from(name)) hash = Math.imul(hash ^ byte, 0x01000193) >>> 0;
  const short = '#' + (hash % 36 ** 5).toString(36).padStart(5, '0');
  const other = standIns.get(short);
  if (other !== undefined && other !== name) throw new Error(`${name} and ${other} share ${short}`);
  standIns.set(short, name);
  return short;
}

// An entry's lines with its msgid and msgstr (each with its continuation lines) replaced by a
// stand-in for its name and its "{}".
function cutDown(lines, template) {
  const name = standIn(JSON.parse(lines.find((line) => line.startsWith('msgctxt ')).slice(8)));
  const out = [];
  let text = null;  // the msgid's text while its lines are read
  let skipping = false;
  for (const line of lines) {
    if (line.startsWith('msgid ')) {
      text = JSON.parse(line.slice(6));
      skipping = 'msgid';
      continue;
    }
    if (line.startsWith('msgstr ')) {
      const kept = name + '{}'.repeat((text.match(/\{\}/g) ?? []).length);
      out.push(`msgid "${kept}"`, `msgstr "${template ? '' : kept}"`);
      skipping = 'msgstr';
      continue;
    }
    if (skipping && line.startsWith('"')) {
      if (skipping === 'msgid') text += JSON.parse(line);
      continue;
    }
    skipping = false;
    out.push(line);
  }
  return out;
}

const kNotBuilt = ['Cli', 'Batch', 'File', 'Host', 'Main'];
const isNotBuilt = (line) => kNotBuilt.some((prefix) => line.startsWith(`msgctxt "${prefix}`));

function filtered(text, template) {
  return text.split(/\n\n/).map((block) => {
    const lines = block.split('\n');
    // A text with a width of its own (a column's letter) is short already and keeps its form.
    const cut = lines.some(isNotBuilt) && !lines.some((line) => /^#\..*columns=/.test(line));
    return cut ? cutDown(lines, template).join('\n') : block;
  }).join('\n\n');
}

function writeWhole(file, text) {
  fs.writeFileSync(`${file}.new`, text);
  fs.renameSync(`${file}.new`, file);
}

try {
  fs.mkdirSync(to, { recursive: true });
  for (const name of fs.readdirSync(from)) {
    const text = fs.readFileSync(path.join(from, name), 'utf8');
    writeWhole(path.join(to, name), /\.pot?$/.test(name) ? filtered(text, name.endsWith('.pot')) : text);
  }
} catch (error) {
  console.error(`page-catalogue: ${error.message}`);
  process.exitCode = 1;
}
