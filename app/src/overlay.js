// The capture overlay: the user drags a region over the dimmed desktop; on release the region, in
// this window's CSS pixels with the pixel ratio, goes to the recording or the screenshot command.
import { invoke, listen, getCurrentWindow } from './lib/event.js';

const DIM = 'rgba(0, 0, 0, 0.55)';
const GUIDE_LINE = 'rgba(255, 255, 255, 0.4)';
const GUIDE_DOT = 'rgba(255, 255, 255, 0.6)';
const LABEL_FONT = '600 12px Inter, -apple-system, sans-serif';
const LABEL_BACKGROUND = 'rgba(10, 10, 13, 0.82)';
const LABEL_PADDING = 10;
const LABEL_HEIGHT = 22;
const LABEL_GAP = 6;
const LABEL_RADIUS = 5;
// A selection at most this high (CSS pixels) carries its size label above it, not inside.
const LABEL_INSIDE_ABOVE = 60;
const CORNER = 8;
// Below this size (CSS pixels) a drag shows the centre guide instead of a frame.
const MIN_FRAME = 2;
// A selection needs this many device pixels in both directions to be sent.
const MIN_DEVICE_PIXELS = 10;
const ERROR_MS = 3000;

export function selectionRect(press, current) {
  return {
    left: Math.min(press.x, current.x),
    top: Math.min(press.y, current.y),
    width: Math.abs(current.x - press.x),
    height: Math.abs(current.y - press.y),
  };
}

export function isSendable(rect, ratio) {
  return rect.width * ratio >= MIN_DEVICE_PIXELS && rect.height * ratio >= MIN_DEVICE_PIXELS;
}

export function captureCommand(mode) {
  return mode === 'screenshot' ? 'take_screenshot' : 'start_capture';
}

export function captureArgs(rect, ratio) {
  return { x: rect.left, y: rect.top, w: rect.width, h: rect.height, dpr: ratio };
}

export function sizeText(rect, ratio) {
  return `${Math.round(rect.width * ratio)} × ${Math.round(rect.height * ratio)}`;
}

export function colours(mode) {
  return mode === 'screenshot'
    ? { line: '#4f8cff', glow: 'rgba(79,140,255,0.35)' }
    : { line: '#ff4d4d', glow: 'rgba(255,77,77,0.35)' };
}

// The size label's box: centred on the selection, inside it when the selection is tall enough,
// else just above it (even when that lies outside the view).
export function labelBox(rect, textWidth) {
  const width = textWidth + 2 * LABEL_PADDING;
  const y =
    rect.height > LABEL_INSIDE_ABOVE
      ? rect.top + rect.height / 2 - LABEL_HEIGHT / 2
      : rect.top - LABEL_GAP - LABEL_HEIGHT;
  return { x: rect.left + rect.width / 2 - width / 2, y, width, height: LABEL_HEIGHT };
}

// A message element that shows a text for `ms` and then hides itself. A newer text restarts the
// time, so that it is never hidden early by the timer of the one before it.
export function transientMessage(element, ms) {
  let timer;
  const hide = () => {
    clearTimeout(timer);
    element.classList.remove('visible');
  };
  const show = (text) => {
    clearTimeout(timer);
    element.textContent = text;
    element.classList.add('visible');
    timer = setTimeout(hide, ms);
  };
  return { show, hide };
}

export function clearCanvas(ctx) {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.restore();
}

function drawCentreGuide(ctx, view) {
  const cx = view.width / 2;
  const cy = view.height / 2;
  ctx.strokeStyle = GUIDE_LINE;
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  for (const [dx, dy] of [[-1, 0], [1, 0], [0, -1], [0, 1]]) {
    ctx.moveTo(cx + dx * 5, cy + dy * 5);
    ctx.lineTo(cx + dx * 20, cy + dy * 20);
  }
  ctx.stroke();
  ctx.fillStyle = GUIDE_DOT;
  ctx.beginPath();
  ctx.arc(cx, cy, 2, 0, Math.PI * 2);
  ctx.fill();
}

// A rectangle with rounded corners drawn as quadratic curves through the box's corners.
function roundedBoxPath(ctx, { x, y, width, height }) {
  const r = LABEL_RADIUS;
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.lineTo(x + width - r, y);
  ctx.quadraticCurveTo(x + width, y, x + width, y + r);
  ctx.lineTo(x + width, y + height - r);
  ctx.quadraticCurveTo(x + width, y + height, x + width - r, y + height);
  ctx.lineTo(x + r, y + height);
  ctx.quadraticCurveTo(x, y + height, x, y + height - r);
  ctx.lineTo(x, y + r);
  ctx.quadraticCurveTo(x, y, x + r, y);
  ctx.closePath();
}

function drawSizeLabel(ctx, rect, ratio, line) {
  const text = sizeText(rect, ratio);
  ctx.font = LABEL_FONT;
  const box = labelBox(rect, ctx.measureText(text).width);
  roundedBoxPath(ctx, box);
  ctx.fillStyle = LABEL_BACKGROUND;
  ctx.fill();
  ctx.strokeStyle = line;
  ctx.lineWidth = 1;
  ctx.stroke();
  ctx.fillStyle = '#fff';
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  ctx.fillText(text, box.x + LABEL_PADDING, box.y + box.height / 2);
}

// One frame: the dimmed view, and either the centre guide or the selection with its frame,
// corner marks and size label. `selection` is null while no drag is in progress.
export function drawOverlay(ctx, view, selection, mode, ratio) {
  clearCanvas(ctx);
  ctx.fillStyle = DIM;
  ctx.fillRect(0, 0, view.width, view.height);
  if (!selection || selection.width < MIN_FRAME || selection.height < MIN_FRAME) {
    drawCentreGuide(ctx, view);
    return;
  }
  const { left, top, width, height } = selection;
  ctx.clearRect(left, top, width, height);
  const { line, glow } = colours(mode);
  ctx.strokeStyle = glow;
  ctx.lineWidth = 6;
  ctx.strokeRect(left - 1, top - 1, width + 2, height + 2);
  ctx.strokeStyle = line;
  ctx.lineWidth = 1.5;
  ctx.strokeRect(left, top, width, height);
  ctx.fillStyle = line;
  ctx.fillRect(left, top, CORNER, CORNER);
  ctx.fillRect(left + width - CORNER, top, CORNER, CORNER);
  ctx.fillRect(left, top + height - CORNER, CORNER, CORNER);
  ctx.fillRect(left + width - CORNER, top + height - CORNER, CORNER, CORNER);
  drawSizeLabel(ctx, selection, ratio, line);
}

function start() {
  const canvas = document.getElementById('canvas');
  const ctx = canvas.getContext('2d');
  const modeBar = document.getElementById('mode-bar');
  const recordButton = document.getElementById('btn-record');
  const screenshotButton = document.getElementById('btn-screenshot');
  const errorMessage = transientMessage(document.getElementById('error-msg'), ERROR_MS);

  let press = { x: 0, y: 0 };
  let current = { x: 0, y: 0 };
  let dragging = false;
  const view = { width: 0, height: 0 };
  let ratio = window.devicePixelRatio || 1;
  let mode = 'record';

  const draw = () =>
    drawOverlay(ctx, view, dragging ? selectionRect(press, current) : null, mode, ratio);

  const size = () => {
    ratio = window.devicePixelRatio || 1;
    view.width = window.innerWidth;
    view.height = window.innerHeight;
    canvas.width = Math.round(view.width * ratio);
    canvas.height = Math.round(view.height * ratio);
    canvas.style.width = `${view.width}px`;
    canvas.style.height = `${view.height}px`;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    draw();
  };

  // A resolution query matches only the ratio it names, so it is renewed after every change.
  const watchRatio = () => {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener(
      'change',
      () => {
        size();
        watchRatio();
      },
      { once: true },
    );
  };

  const setMode = (next) => {
    mode = next;
    recordButton.classList.toggle('active', mode === 'record');
    screenshotButton.classList.toggle('active', mode === 'screenshot');
  };

  const cancel = () => {
    dragging = false;
    draw();
    getCurrentWindow()
      .hide()
      .catch(() => {});
  };

  window.addEventListener('pointerdown', (event) => {
    if (event.button === 2 || modeBar.contains(event.target)) return;
    event.preventDefault();
    errorMessage.hide();
    dragging = true;
    press = { x: event.clientX, y: event.clientY };
    current = press;
    draw();
  });
  window.addEventListener('pointermove', (event) => {
    if (!dragging) return;
    current = { x: event.clientX, y: event.clientY };
    draw();
  });
  window.addEventListener('pointerup', (event) => {
    if (event.button === 2 || !dragging) return;
    dragging = false;
    const rect = selectionRect(press, current);
    if (!isSendable(rect, ratio)) {
      draw();
      return;
    }
    // The desktop must show undimmed while the back end hides the window and captures.
    clearCanvas(ctx);
    invoke(captureCommand(mode), captureArgs(rect, ratio)).catch((error) =>
      errorMessage.show(`Error: ${error}`),
    );
  });
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') cancel();
  });
  window.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    cancel();
  });
  window.addEventListener('resize', size);
  recordButton.addEventListener('click', () => setMode('record'));
  screenshotButton.addEventListener('click', () => setMode('screenshot'));
  listen('capture-mode', ({ payload }) => setMode(payload?.mode));

  size();
  watchRatio();
}

if (globalThis.document) start();
