// The recording pill: the elapsed time of the running recording and its stop button.
import { invoke, listen } from './lib/event.js';

const TICK_MS = 250;

// "m:ss" below an hour, "h:mm:ss" from an hour on.
export function timeText(totalSeconds) {
  const hours = Math.floor(totalSeconds / 3600);
  const minutes = Math.floor((totalSeconds % 3600) / 60);
  const seconds = String(totalSeconds % 60).padStart(2, '0');
  if (hours > 0) return `${hours}:${String(minutes).padStart(2, '0')}:${seconds}`;
  return `${minutes}:${seconds}`;
}

// Whole seconds since `startMs`; 0 without a start time and while the start lies ahead.
export function elapsedSeconds(startMs, nowMs) {
  if (startMs == null) return 0;
  return Math.max(0, Math.floor((nowMs - startMs) / 1000));
}

// The reset event names the start time; anything else means "from now".
export function startFromReset(payload, nowMs) {
  return typeof payload === 'number' && Number.isFinite(payload) ? payload : nowMs;
}

function start() {
  const timer = document.getElementById('timer');
  let startMs = null;

  const tick = () => {
    timer.textContent = timeText(elapsedSeconds(startMs, Date.now()));
  };

  // The back end's start time wins over whatever the page had; a failed call keeps it.
  const sync = async () => {
    try {
      const answer = await invoke('recording_started_at');
      startMs = typeof answer === 'number' ? answer : null;
    } catch {
      // The pill keeps counting from the start time it already has.
    }
    tick();
  };

  setInterval(tick, TICK_MS);
  tick();
  sync();
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) sync();
  });
  window.addEventListener('focus', sync);
  listen('recording-timer-reset', ({ payload }) => {
    startMs = startFromReset(payload, Date.now());
    tick();
  });
  document.getElementById('stop-btn').addEventListener('click', () => {
    invoke('stop_capture').catch(() => {});
  });
}

if (globalThis.document) start();
