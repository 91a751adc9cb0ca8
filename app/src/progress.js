// The progress window: the phase of the running capture upload, a bar and its percentage.
import { listen } from './lib/event.js';

// Rounded to the nearest whole number, halves upward; not clamped.
export function percentText(percent) {
  return `${Math.round(percent)}%`;
}

export function barWidth(percent) {
  return `${percent}%`;
}

function start() {
  const status = document.getElementById('status');
  const bar = document.getElementById('bar');
  const percentLabel = document.getElementById('percent');
  listen('upload-progress', ({ payload }) => {
    status.textContent = payload.phase;
    bar.style.width = barWidth(payload.percent);
    percentLabel.textContent = percentText(payload.percent);
  });
}

if (globalThis.document) start();
