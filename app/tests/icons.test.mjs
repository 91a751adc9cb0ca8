import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { decodePng } from './png.mjs';
import { crc32 } from '../../scripts/crc32.mjs';

const app = join(dirname(fileURLToPath(import.meta.url)), '..');

const BACKGROUND = [10, 10, 13, 255];
const ACCENT = [79, 140, 255, 255];
const WHITE = [255, 255, 255, 255];

const distance = (a, b) => Math.hypot(...a.map((channel, i) => channel - b[i]));

// The drawing at any size: clear corners, the dark square, the blue ring and the white dot. From
// 32 px on every part has pixels of its exact colour; below that the thin ring is only blended, so
// each sample need only be nearest to its colour.
function assertDrawing(image, name) {
  const n = image.width;
  const at = (fx, fy) => image.pixel(Math.floor(fx * n), Math.floor(fy * n));
  const expectColour = (actual, expected, where) => {
    if (n >= 32) return assert.deepEqual(actual, expected, `${name}: ${where}`);
    const nearest = [BACKGROUND, ACCENT, WHITE].sort((a, b) => distance(actual, a) - distance(actual, b))[0];
    assert.deepEqual(nearest, expected, `${name}: ${where} is ${actual}`);
  };
  assert.equal(image.pixel(0, 0)[3], 0, `${name}: top-left corner`);
  assert.equal(image.pixel(n - 1, n - 1)[3], 0, `${name}: bottom-right corner`);
  expectColour(at(0.5, 0.5), WHITE, 'centre');
  expectColour(at(0.5, 0.05), BACKGROUND, 'square near the top edge');
  expectColour(at(0.5, 0.33), BACKGROUND, 'between dot and ring');
  expectColour(at(0.5 + 0.27, 0.5), ACCENT, 'ring right of the centre');
  expectColour(at(0.5, 0.5 - 0.27), ACCENT, 'ring above the centre');
}

// Anti-aliased edges: some pixels lie between the flat colours.
function assertAntialiased(image, name) {
  const alphas = new Set();
  for (let i = 3; i < image.pixels.length; i += 4) alphas.add(image.pixels[i]);
  assert.ok([...alphas].some((alpha) => alpha > 0 && alpha < 255), `${name}: soft corners`);
}

test('the icons are RGBA PNGs of their sizes showing the drawing', () => {
  const cases = [
    ['public/logo.png', 3000],
    ['shell/icons/32x32.png', 32],
    ['shell/icons/128x128.png', 128],
    ['shell/icons/128x128@2x.png', 256],
    ['shell/icons/tray.png', 128],
  ];
  for (const [file, size] of cases) {
    const image = decodePng(readFileSync(join(app, file)));
    assert.equal(image.width, size, file);
    assert.equal(image.height, size, file);
    assertDrawing(image, file);
    assertAntialiased(image, file);
  }
});

test('the logo carries a colour profile before its pixels', () => {
  const types = decodePng(readFileSync(join(app, 'public/logo.png'))).chunks.map((c) => c.type);
  const profile = types.findIndex((type) => type === 'sRGB' || type === 'iCCP');
  assert.ok(profile > 0 && profile < types.indexOf('IDAT'), types.join(' '));
});

test('the ICO holds PNG images of the sizes its directory names', () => {
  const ico = readFileSync(join(app, 'shell/icons/icon.ico'));
  assert.equal(ico.readUInt16LE(0), 0);
  assert.equal(ico.readUInt16LE(2), 1);
  const count = ico.readUInt16LE(4);
  const sizes = [];
  for (let i = 0; i < count; i++) {
    const entry = 6 + 16 * i;
    const size = ico[entry] || 256;
    assert.equal(ico[entry + 1] || 256, size);
    const length = ico.readUInt32LE(entry + 8);
    const offset = ico.readUInt32LE(entry + 12);
    const image = decodePng(ico.subarray(offset, offset + length));
    assert.equal(image.width, size);
    assert.equal(image.height, size);
    assertDrawing(image, `icon.ico ${size}`);
    sizes.push(size);
  }
  for (const size of [16, 32, 48, 256]) assert.ok(sizes.includes(size), `${size} in ${sizes}`);
});

test('the shared CRC-32 gives the check values of the standard', () => {
  const cases = [
    ['', 0],
    ['123456789', 0xcbf43926],
    ['IEND', 0xae426082],
    ['The quick brown fox jumps over the lazy dog', 0x414fa339],
  ];
  for (const [text, expected] of cases) assert.equal(crc32(Buffer.from(text, 'latin1')), expected, text);
});
