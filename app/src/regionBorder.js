// The outline around the region being recorded: a glow, marching ants and corner brackets, drawn
// on a canvas that covers the whole desktop with its top-left corner at the desktop origin.
import { listen } from './lib/event.js';

const DASH = [8, 5];
const DASH_STEP = 0.4;
// Two whole periods of the dash pattern, so the phase wraps without a visible jump.
const DASH_WRAP = 26;
const BRACKET_LENGTH = 10;
const BRACKET_THICKNESS = 2;
const LINE_COLOUR = '#ff4d4d';
const GLOW_COLOUR = 'rgba(255, 60, 60, 0.2)';

export function pixelRatio(devicePixelRatio) {
  return devicePixelRatio || 1;
}

// The canvas's pixel size for a view in CSS pixels.
export function canvasSize(viewWidth, viewHeight, ratio) {
  return { width: Math.round(viewWidth * ratio), height: Math.round(viewHeight * ratio) };
}

// A "recording-region" payload; a missing origin is the desktop's own corner.
export function regionFromPayload(payload) {
  return {
    x: payload.x,
    y: payload.y,
    w: payload.w,
    h: payload.h,
    originX: payload.originX ?? 0,
    originY: payload.originY ?? 0,
  };
}

export function nextDashPhase(phase) {
  return (phase + DASH_STEP) % DASH_WRAP;
}

// The region in this window's CSS pixels.
export function outlineRect(region, ratio) {
  return {
    left: (region.x - region.originX) / ratio,
    top: (region.y - region.originY) / ratio,
    width: region.w / ratio,
    height: region.h / ratio,
  };
}

// The two bars of each corner bracket, flush with the rectangle's outer sides.
export function cornerBars({ left, top, width, height }) {
  const long = BRACKET_LENGTH;
  const thick = BRACKET_THICKNESS;
  const right = left + width;
  const bottom = top + height;
  return [
    [left, top, long, thick],
    [left, top, thick, long],
    [right - long, top, long, thick],
    [right - thick, top, thick, long],
    [left, bottom - thick, long, thick],
    [left, bottom - long, thick, long],
    [right - long, bottom - thick, long, thick],
    [right - thick, bottom - long, thick, long],
  ];
}

// Draws one frame on a context whose transform scales CSS pixels to the canvas's pixels.
export function drawOutline(ctx, region, ratio, dashPhase) {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.restore();
  if (!(region.w > 0 && region.h > 0)) return;

  const rect = outlineRect(region, ratio);
  ctx.setLineDash([]);
  ctx.strokeStyle = GLOW_COLOUR;
  ctx.lineWidth = 8;
  ctx.strokeRect(rect.left - 2, rect.top - 2, rect.width + 4, rect.height + 4);

  // strokeRect runs clockwise from the top-left corner; a negative offset moves the dashes along.
  ctx.setLineDash(DASH);
  ctx.lineDashOffset = -dashPhase;
  ctx.strokeStyle = LINE_COLOUR;
  ctx.lineWidth = 2;
  ctx.strokeRect(rect.left, rect.top, rect.width, rect.height);

  ctx.fillStyle = LINE_COLOUR;
  for (const bar of cornerBars(rect)) ctx.fillRect(...bar);
}

function start() {
  const canvas = document.getElementById('canvas');
  const ctx = canvas.getContext('2d');
  let region = { x: 0, y: 0, w: 0, h: 0, originX: 0, originY: 0 };
  let ratio = 1;
  let dashPhase = 0;

  const draw = () => drawOutline(ctx, region, ratio, dashPhase);

  const size = () => {
    ratio = pixelRatio(window.devicePixelRatio);
    const { width, height } = canvasSize(window.innerWidth, window.innerHeight, ratio);
    canvas.width = width;
    canvas.height = height;
    canvas.style.width = `${window.innerWidth}px`;
    canvas.style.height = `${window.innerHeight}px`;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  };

  const frame = () => {
    dashPhase = nextDashPhase(dashPhase);
    draw();
    requestAnimationFrame(frame);
  };

  size();
  window.addEventListener('resize', () => {
    size();
    draw();
  });
  listen('recording-region', ({ payload }) => {
    region = regionFromPayload(payload);
  });
  requestAnimationFrame(frame);
}

if (globalThis.document) start();
