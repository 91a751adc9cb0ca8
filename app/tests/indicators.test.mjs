import { test } from 'node:test';
import assert from 'node:assert/strict';
import { timeText, elapsedSeconds, startFromReset } from '../src/recording.js';
import { percentText, barWidth } from '../src/progress.js';
import {
  pixelRatio,
  canvasSize,
  regionFromPayload,
  nextDashPhase,
  drawOutline,
} from '../src/regionBorder.js';
import { recordingContext, callsOf } from './fake-context.mjs';

test('the pill reads the elapsed time as m:ss, then h:mm:ss', () => {
  const cases = [
    [0, '0:00'],
    [7, '0:07'],
    [59, '0:59'],
    [60, '1:00'],
    [754, '12:34'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [3909, '1:05:09'],
    [36000, '10:00:00'],
  ];
  for (const [seconds, text] of cases) assert.equal(timeText(seconds), text, `${seconds} s`);
});

test('elapsed seconds round down and never run below zero', () => {
  const now = 1_700_000_000_000;
  const cases = [
    ['no start time', null, 0],
    ['just started', now, 0],
    ['999 ms', now - 999, 0],
    ['1000 ms', now - 1000, 1],
    ['61.5 s', now - 61_500, 61],
    ['start in the future', now + 5000, 0],
  ];
  for (const [name, startMs, seconds] of cases) assert.equal(elapsedSeconds(startMs, now), seconds, name);
  assert.equal(timeText(elapsedSeconds(now + 5000, now)), '0:00');
});

test('a timer reset without a number starts the count now', () => {
  const now = 1_700_000_000_000;
  const cases = [
    [1_699_999_990_000, 1_699_999_990_000],
    [null, now],
    [undefined, now],
    ['1699999990000', now],
    [{ startedAt: 5 }, now],
  ];
  for (const [payload, startMs] of cases) assert.equal(startFromReset(payload, now), startMs, String(payload));
});

test('progress shows the rounded percentage and the exact bar width', () => {
  const cases = [
    [0, '0%', '0%'],
    [37.5, '38%', '37.5%'],
    [2.5, '3%', '2.5%'],
    [49.4, '49%', '49.4%'],
    [100, '100%', '100%'],
    [120, '120%', '120%'],
  ];
  for (const [percent, text, width] of cases) {
    assert.equal(percentText(percent), text, `text of ${percent}`);
    assert.equal(barWidth(percent), width, `width of ${percent}`);
  }
});

test('the outline canvas follows the view and the pixel ratio', () => {
  assert.equal(pixelRatio(2), 2);
  assert.equal(pixelRatio(0), 1);
  assert.equal(pixelRatio(undefined), 1);
  assert.deepEqual(canvasSize(1001, 601, 1.5), { width: 1502, height: 902 });
  assert.deepEqual(canvasSize(1920, 1080, 1), { width: 1920, height: 1080 });
});

test('the dash phase steps 0.4 per frame and wraps at 26', () => {
  assert.equal(nextDashPhase(0), 0.4);
  assert.ok(Math.abs(nextDashPhase(25.8) - 0.2) < 1e-9);
  let phase = 0;
  for (let frame = 0; frame < 1000; frame++) phase = nextDashPhase(phase);
  assert.ok(phase >= 0 && phase < 26);
});

// The calls that clear the whole canvas, whatever its transform.
const clearing = (width, height) => [
  ['save'],
  ['setTransform', 1, 0, 0, 1, 0, 0],
  ['clearRect', 0, 0, width, height],
  ['restore'],
];

// Every call that draws the outline of a rectangle in CSS pixels.
function outlineCalls({ left, top, width, height }, dashPhase) {
  const right = left + width;
  const bottom = top + height;
  return [
    ['setLineDash', []],
    ['strokeStyle=', 'rgba(255, 60, 60, 0.2)'],
    ['lineWidth=', 8],
    ['strokeRect', left - 2, top - 2, width + 4, height + 4],
    ['setLineDash', [8, 5]],
    ['lineDashOffset=', -dashPhase],
    ['strokeStyle=', '#ff4d4d'],
    ['lineWidth=', 2],
    ['strokeRect', left, top, width, height],
    ['fillStyle=', '#ff4d4d'],
    ['fillRect', left, top, 10, 2],
    ['fillRect', left, top, 2, 10],
    ['fillRect', right - 10, top, 10, 2],
    ['fillRect', right - 2, top, 2, 10],
    ['fillRect', left, bottom - 2, 10, 2],
    ['fillRect', left, bottom - 10, 2, 10],
    ['fillRect', right - 10, bottom - 2, 10, 2],
    ['fillRect', right - 2, bottom - 10, 2, 10],
  ];
}

test('the outline is drawn around the region in CSS pixels', () => {
  const cases = [
    {
      name: 'ratio 2, desktop origin left of the primary screen',
      payload: { x: -1440, y: 100, w: 800, h: 600, originX: -1440, originY: 0 },
      ratio: 2,
      phase: 3.2,
      rect: { left: 0, top: 50, width: 400, height: 300 },
    },
    {
      name: 'origin missing: taken as 0',
      payload: { x: 100, y: 40, w: 300, h: 200 },
      ratio: 1,
      phase: 0,
      rect: { left: 100, top: 40, width: 300, height: 200 },
    },
    {
      name: 'origin null: taken as 0',
      payload: { x: 100, y: 40, w: 300, h: 200, originX: null, originY: null },
      ratio: 2,
      phase: 0,
      rect: { left: 50, top: 20, width: 150, height: 100 },
    },
    {
      name: 'origin above and left',
      payload: { x: 0, y: 0, w: 10, h: 20, originX: -100, originY: -50 },
      ratio: 1,
      phase: 25.6,
      rect: { left: 100, top: 50, width: 10, height: 20 },
    },
  ];
  for (const { name, payload, ratio, phase, rect } of cases) {
    const { ctx, calls } = recordingContext({ width: 3000, height: 2000 });
    drawOutline(ctx, regionFromPayload(payload), ratio, phase);
    assert.deepEqual(calls, [...clearing(3000, 2000), ...outlineCalls(rect, phase)], name);
  }
});

test('a region without width or height only clears the canvas', () => {
  const regions = [
    { x: 10, y: 10, w: 0, h: 100 },
    { x: 10, y: 10, w: 100, h: 0 },
    { x: 0, y: 0, w: 0, h: 0 },
  ];
  for (const payload of regions) {
    const { ctx, calls } = recordingContext({ width: 800, height: 600 });
    drawOutline(ctx, regionFromPayload(payload), 1, 0);
    assert.deepEqual(calls, clearing(800, 600), JSON.stringify(payload));
    assert.equal(callsOf(calls, 'strokeRect').length, 0);
  }
});
