import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, posix } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build, bundle, outputs } from '../build.mjs';

// The output lies one level down, beside a package.json that makes its scripts ES modules to
// every Node (Node 18 reads a .js file without one as CommonJS), as app/ does for the sources.
const workdir = mkdtempSync(join(tmpdir(), 'tovalin-build-'));
after(() => rmSync(workdir, { recursive: true, force: true }));
writeFileSync(join(workdir, 'package.json'), '{ "type": "module" }\n');
const outdir = join(workdir, 'web');
// An address with characters that must stay inside the script's string.
const serviceUrl = `http://127.0.0.1:8787/it's "here"\\`;
build(outdir, { serviceUrl });

const served = Object.values(outputs);
const read = (path) => readFileSync(join(outdir, path), 'utf8');
const textual = served.filter((path) => /\.(html|js|css)$/.test(path));

// Every local path a file refers to, resolved to a served path.
function references(path) {
  const text = read(path);
  if (path.endsWith('.html')) {
    return [...text.matchAll(/\b(?:src|href)="([^"]+)"/g)]
      .map(([, target]) => target)
      .filter((target) => !/^[a-z]+:/.test(target))
      .map((target) => target.replace(/^\//, ''));
  }
  return [...text.matchAll(/(?:from\s*|import\s*\(\s*)'([^']+)'/g)].map(([, target]) =>
    posix.join(posix.dirname(path), target),
  );
}

test('the build writes exactly the 13 served files', () => {
  const files = readdirSync(outdir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => posix.join(posix.relative(outdir, entry.parentPath ?? entry.path), entry.name));
  assert.equal(served.length, 13);
  assert.deepEqual(files.sort(), [...served].sort());
});

test('no reference to a source name is left in the output', () => {
  for (const path of textual) {
    const text = read(path);
    assert.doesNotMatch(text, /["']\/src\/[^"']*\.(js|css)["']/, path);
    assert.doesNotMatch(text, /\.\/lib\//, path);
  }
});

test('every local reference names a served file', () => {
  for (const path of textual) {
    for (const target of references(path)) assert.ok(served.includes(target), `${path} refers to ${target}`);
  }
});

test('each page loads its own script, which imports the shared module', () => {
  const pages = [
    ['index.html', 'assets/main-CfZ_tiUL.js', ['assets/main-BPSspbhb.css', 'logo.png']],
    ['src/overlay.html', 'assets/overlay-DRmvQYAT.js', []],
    ['src/recording.html', 'assets/recording-BdMhoIHa.js', []],
    ['src/progress.html', 'assets/progress-D2bISsmA.js', []],
    ['src/region-border.html', 'assets/regionBorder-lDdQ030T.js', []],
  ];
  for (const [page, script, others] of pages) {
    assert.deepEqual(
      new Set(references(page)),
      new Set([script, 'assets/event-D2S-B3JF.js', ...others]),
      page,
    );
    assert.match(read(page), new RegExp(`<script type="module" crossorigin src="/${script}"></script>`));
    assert.deepEqual(references(script), ['assets/event-D2S-B3JF.js'], script);
  }
});

test("the main page's head asks for the typeface only after the load, so the load never waits on the font host", () => {
  const html = read('index.html');
  const head = html.slice(0, html.indexOf('</head>'));
  const fontLinks = [...head.matchAll(/<link\b[^>]*>/g)]
    .map(([tag]) => tag)
    .filter((tag) => tag.includes('https://fonts.googleapis.com/css2?family=Inter'));
  assert.equal(fontLinks.length, 1);
  assert.match(fontLinks[0], /\brel="stylesheet"/);
  assert.match(fontLinks[0], /\bid="web-font"/);
  assert.match(fontLinks[0], /\sdisabled[\s/>]/, 'a disabled style sheet is not fetched while the page parses');
});

test('the main script is one file with its modules inlined, and it loads', async () => {
  const script = read('assets/main-CfZ_tiUL.js');
  assert.doesNotMatch(script, /from '\.\/main\//);
  assert.equal(script.match(/^import /gm).length, 1, 'one import, of the shared module');
  // Loading it links its import and runs every inlined module's code.
  await import(pathToFileURL(join(outdir, 'assets/main-CfZ_tiUL.js')).href);
});

test('the service address of the build is put into the script as a string', () => {
  for (const path of textual) assert.doesNotMatch(read(path), /@TOVALIN_DEFAULT_SERVICE_URL@/, path);
  assert.ok(read('assets/main-CfZ_tiUL.js').includes(`= ${JSON.stringify(serviceUrl)};`));
  assert.throws(() => build(outdir, {}), /service address/);
});

// Bundles a made-up tree and loads the result; the entry exports what the test looks at.
async function run(files, entry = 'src/entry.js') {
  const code = bundle(entry, (path) => {
    if (!Object.hasOwn(files, path)) throw new Error(`no such module ${path}`);
    return files[path];
  });
  return { code, exports: await import(`data:text/javascript,${encodeURIComponent(code)}`) };
}

test('inlining keeps each module once, in dependency order, with its own names', async () => {
  const { code, exports } = await run({
    'src/entry.js': [
      "import { twice } from './main/twice.js';",
      "import { inc, count as counted } from './main/counter.js';",
      'export const result = [twice(inc()), counted()];',
    ].join('\n'),
    'src/main/twice.js': "import { inc } from './counter.js';\nconst secret = 2;\nexport function twice(n) { inc(); return n * secret; }",
    'src/main/counter.js': 'const secret = 100;\nlet n = 0;\nexport function inc() { n += 1; return n + secret; }\nexport const count = () => n;',
  });
  assert.deepEqual(exports.result, [202, 2], 'one shared counter; each module keeps its own `secret`');
  assert.equal(code.match(/^\/\/ src\/main\/counter\.js$/gm).length, 1);
  assert.ok(code.indexOf('// src/main/counter.js') < code.indexOf('// src/main/twice.js'));
});

test('imports of the shared module are gathered into one import', () => {
  const code = bundle('src/main.js', (path) =>
    ({
      'src/main.js': "import { invoke } from './lib/event.js';\nimport { a } from './main/a.js';\n",
      'src/main/a.js': "import { listen, invoke as call } from '../lib/event.js';\nexport const a = [listen, call];",
    })[path],
  );
  assert.deepEqual(code.match(/^import .*$/gm), [
    "import { invoke, listen, invoke as call } from './lib/event.js';",
  ]);
});

test('what cannot be inlined is refused with the module named', () => {
  const cases = [
    ['circular', { 'src/e.js': "import { a } from './main/a.js';", 'src/main/a.js': "import { b } from './b.js';\nexport const a = 1;", 'src/main/b.js': "import { a } from './a.js';\nexport const b = 1;" }, /circular import: src\/e\.js -> src\/main\/a\.js -> src\/main\/b\.js -> src\/main\/a\.js/],
    ['default export', { 'src/e.js': "import { a } from './main/a.js';", 'src/main/a.js': 'export default 1;' }, /src\/main\/a\.js: only named imports/],
    ['namespace import', { 'src/e.js': "import { a } from './main/a.js';", 'src/main/a.js': "import * as b from './b.js';\nexport const a = 1;" }, /src\/main\/a\.js: only named imports/],
    ['export list', { 'src/e.js': "import { a } from './main/a.js';", 'src/main/a.js': 'const a = 1;\nexport { a };' }, /src\/main\/a\.js: only named imports/],
    ['package import', { 'src/e.js': "import { a } from 'left-pad';" }, /src\/e\.js: cannot inline the import of left-pad/],
    ['one name for two imports', { 'src/e.js': "import { invoke as x } from './lib/event.js';\nimport { a } from './main/a.js';", 'src/main/a.js': "import { listen as x } from '../lib/event.js';\nexport const a = 1;" }, /`x` names two imports of src\/lib\/event\.js/],
  ];
  for (const [name, files, message] of cases) {
    const entry = Object.keys(files)[0];
    assert.throws(() => bundle(entry, (path) => files[path]), message, name);
  }
});
