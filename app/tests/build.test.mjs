import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, posix } from 'node:path';
import { build, outputs } from '../build.mjs';

const outdir = mkdtempSync(join(tmpdir(), 'tovalin-build-'));
after(() => rmSync(outdir, { recursive: true, force: true }));
build(outdir);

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
