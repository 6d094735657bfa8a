// The text catalogue as the page needs it: the translators' files of po/ copied with the texts
// of the command line (msgctxt Cli…) cut down to their names and "{}", in every language. The page
// has no command line, and those texts would be a twentieth of what it loads; every name stays,
// so the program compiles against the same keys, and textgen checks the copy as it checks po/.
//   node page-catalogue.cjs PO_DIR OUT_DIR
// Each file is written whole (a temporary name, then renamed), or the run fails.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const [from, to] = process.argv.slice(2);

// An entry's lines with its msgid and msgstr (each with its continuation lines) replaced by its
// name (which tells it apart, as texts looked up by their msgid must be) and its "{}".
function cutDown(lines, template) {
  const name = JSON.parse(lines.find((line) => line.startsWith('msgctxt ')).slice(8));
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

function filtered(text, template) {
  return text.split(/\n\n/).map((block) => {
    const lines = block.split('\n');
    return lines.some((line) => line.startsWith('msgctxt "Cli')) ? cutDown(lines, template).join('\n') : block;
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
