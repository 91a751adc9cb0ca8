// Draws the logo and the icons: a dark rounded square with transparent corners, a blue ring and
// a white dot in the centre, with anti-aliased edges. Writes the logo of the main page and the
// window, bundle and tray icons as PNG (and one ICO of PNGs). Usage: node scripts/make-icons.mjs
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';
import { crc32 } from './crc32.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

const BACKGROUND = [10, 10, 13];
const ACCENT = [79, 140, 255];
const WHITE = [255, 255, 255];
// Proportions of the icon's side.
const CORNER_RADIUS = 0.225;
const RING_RADIUS = 0.27;
const RING_HALF_WIDTH = 0.0375;
const DOT_RADIUS = 0.1;

// Coverage of a pixel by a shape from the signed distance (in pixels) of the pixel's centre to its
// edge: a one-pixel ramp across the edge.
const coverage = (distance) => Math.min(1, Math.max(0, 0.5 - distance));

function roundedSquareDistance(px, py, half, radius) {
  const qx = Math.abs(px) - (half - radius);
  const qy = Math.abs(py) - (half - radius);
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  return outside + Math.min(Math.max(qx, qy), 0) - radius;
}

const mix = (from, to, amount) => from.map((channel, i) => channel + (to[i] - channel) * amount);

// 8-bit RGBA pixels, rows top to bottom.
export function drawIcon(size) {
  const pixels = Buffer.alloc(size * size * 4);
  const half = size / 2;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const px = x + 0.5 - half;
      const py = y + 0.5 - half;
      const fromCentre = Math.hypot(px, py);
      const square = coverage(roundedSquareDistance(px, py, half, CORNER_RADIUS * size));
      const ring = coverage(Math.abs(fromCentre - RING_RADIUS * size) - RING_HALF_WIDTH * size);
      const dot = coverage(fromCentre - DOT_RADIUS * size);
      const colour = mix(mix(BACKGROUND, ACCENT, ring), WHITE, dot);
      const at = (y * size + x) * 4;
      pixels[at] = Math.round(colour[0]);
      pixels[at + 1] = Math.round(colour[1]);
      pixels[at + 2] = Math.round(colour[2]);
      pixels[at + 3] = Math.round(square * 255);
    }
  }
  return pixels;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// Each row gets the filter (None, Sub or Up) whose output looks smallest; flat areas then become
// runs of zeros that deflate to almost nothing.
function filterRows(pixels, size) {
  const stride = size * 4;
  const out = Buffer.alloc((stride + 1) * size);
  const candidate = Buffer.alloc(stride);
  for (let y = 0; y < size; y++) {
    const row = pixels.subarray(y * stride, (y + 1) * stride);
    const above = y > 0 ? pixels.subarray((y - 1) * stride, y * stride) : null;
    let best = { type: 0, cost: Infinity, bytes: null };
    for (const type of [0, 1, 2]) {
      let cost = 0;
      for (let i = 0; i < stride; i++) {
        const left = type === 1 && i >= 4 ? row[i - 4] : 0;
        const up = type === 2 && above ? above[i] : 0;
        const value = (row[i] - left - up) & 0xff;
        candidate[i] = value;
        cost += value < 128 ? value : 256 - value;
      }
      if (cost < best.cost) best = { type, cost, bytes: Buffer.from(candidate) };
    }
    const at = y * (stride + 1);
    out[at] = best.type;
    best.bytes.copy(out, at + 1);
  }
  return out;
}

export function encodePng(pixels, size) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const perceptual = Buffer.from([0]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('sRGB', perceptual),
    chunk('IDAT', deflateSync(filterRows(pixels, size), { level: 9, memLevel: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// An ICO whose images are PNGs, one per size.
export function encodeIco(pngsBySize) {
  const entries = [...pngsBySize.entries()];
  const directory = Buffer.alloc(6 + 16 * entries.length);
  directory.writeUInt16LE(0, 0);
  directory.writeUInt16LE(1, 2);
  directory.writeUInt16LE(entries.length, 4);
  let offset = directory.length;
  entries.forEach(([size, png], i) => {
    const at = 6 + 16 * i;
    directory[at] = size >= 256 ? 0 : size;
    directory[at + 1] = size >= 256 ? 0 : size;
    directory.writeUInt16LE(1, at + 4); // planes
    directory.writeUInt16LE(32, at + 6); // bits per pixel
    directory.writeUInt32LE(png.length, at + 8);
    directory.writeUInt32LE(offset, at + 12);
    offset += png.length;
  });
  return Buffer.concat([directory, ...entries.map(([, png]) => png)]);
}

const pngOfSize = (size) => encodePng(drawIcon(size), size);

function write(relative, bytes) {
  const target = join(root, relative);
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, bytes);
  console.log(`${relative}: ${bytes.length} bytes`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const pngs = new Map([16, 24, 32, 48, 64, 128, 256].map((size) => [size, pngOfSize(size)]));
  write('app/public/logo.png', pngOfSize(3000));
  write('app/shell/icons/32x32.png', pngs.get(32));
  write('app/shell/icons/128x128.png', pngs.get(128));
  write('app/shell/icons/128x128@2x.png', pngs.get(256));
  write('app/shell/icons/tray.png', pngs.get(128));
  write('app/shell/icons/icon.ico', encodeIco(pngs));
}
