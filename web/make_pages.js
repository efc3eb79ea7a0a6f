// Build step: writes the two pages from page.html.
//   index.html  loads page.css, words.js, page.js, fflate.js, worker.js,
//               d88web.js and d88web.wasm from beside it (for a web server);
//   d88cut.html holds all of them, the module and the zip library included,
//               and works opened straight from the disk.
// Usage: node make_pages.js SOURCE_DIR MODULE_DIR FFLATE_JS VERSION OUT_DIR
'use strict';
const fs = require('fs');
const path = require('path');

const [source, moduleDir, fflatePath, version, out] = process.argv.slice(2);
const read = (file) => fs.readFileSync(path.join(source, file), 'utf8');
const template = read('page.html');

// Scripts inline in a <script> element must not close it early.
function Inline(text) {
  if (/<\/script/i.test(text)) throw new Error('a script holds </script');
  return text;
}

function Page(csp, style, scripts) {
  // Replaced by functions: a string would read '$' in the scripts as a pattern.
  return template.replace('@CSP@', () => csp)
      .replace('@VERSION@', () => version)
      .replace('@STYLE@', () => style)
      .replace('@SCRIPTS@', () => scripts);
}

// Nothing from the network, ever: the policies allow only the page's own
// parts (inline in d88cut.html, from beside it in index.html), the module's
// compilation and the worker.
const kSinglePolicy = 'default-src \'none\'; script-src \'unsafe-inline\' \'wasm-unsafe-eval\'; ' +
    'style-src \'unsafe-inline\'; worker-src blob:; form-action \'none\'; base-uri \'none\'';
const kServedPolicy =
    'default-src \'none\'; script-src \'self\' \'wasm-unsafe-eval\'; style-src \'self\'; ' +
    'worker-src \'self\'; connect-src \'self\'; form-action \'none\'; base-uri \'none\'';

const moduleJs = fs.readFileSync(path.join(moduleDir, 'd88web.js'));
const wasm = fs.readFileSync(path.join(moduleDir, 'd88web.wasm'));
const fflate = fs.readFileSync(fflatePath, 'utf8');
const pageScripts = ['words.js', 'page.js'];

// Bytes the page decodes itself: the module, the worker and the wasm.
function Blob(id, bytes) {
  const base64 = Buffer.from(bytes).toString('base64');
  return `<script type="application/octet-stream" id="${id}">${base64}</script>`;
}
const single = Page(kSinglePolicy, `<style>\n${read('page.css')}</style>`, [
  Blob('d88-module', moduleJs), Blob('d88-worker', read('worker.js')), Blob('d88-wasm', wasm),
  `<script>\n${Inline(fflate)}\n</script>`,
  ...pageScripts.map((file) => `<script>\n${Inline(read(file))}</script>`)
].join('\n'));
fs.writeFileSync(path.join(out, 'd88cut.html'), single);

const served = Page(
    kServedPolicy, '<link rel="stylesheet" href="page.css">',
    ['fflate.js', ...pageScripts].map((file) => `<script src="${file}"></script>`).join('\n'));
fs.writeFileSync(path.join(out, 'index.html'), served);
for (const file of ['page.css', 'worker.js', ...pageScripts])
  fs.copyFileSync(path.join(source, file), path.join(out, file));
fs.copyFileSync(fflatePath, path.join(out, 'fflate.js'));
if (path.resolve(moduleDir) !== path.resolve(out)) {
  for (const file of ['d88web.js', 'd88web.wasm'])
    fs.copyFileSync(path.join(moduleDir, file), path.join(out, file));
}
