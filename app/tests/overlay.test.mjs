import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  selectionRect,
  isSendable,
  captureCommand,
  captureArgs,
  sizeText,
  labelBox,
  drawOverlay,
  transientMessage,
} from '../src/overlay.js';
import { recordingContext, callsOf, fakeClock } from './fake-context.mjs';

test('the selection spans the two points whichever way the drag went', () => {
  const cases = [
    [{ x: 10, y: 20 }, { x: 110, y: 70 }, { left: 10, top: 20, width: 100, height: 50 }],
    [{ x: 110, y: 70 }, { x: 10, y: 20 }, { left: 10, top: 20, width: 100, height: 50 }],
    [{ x: 100, y: 50 }, { x: 40.5, y: 80.25 }, { left: 40.5, top: 50, width: 59.5, height: 30.25 }],
    [{ x: 5, y: 5 }, { x: 5, y: 5 }, { left: 5, top: 5, width: 0, height: 0 }],
  ];
  for (const [press, current, rect] of cases) assert.deepEqual(selectionRect(press, current), rect);
});

test('a selection is sent only with 10 device pixels each way', () => {
  const cases = [
    ['click without movement', 0, 0, 1, false],
    ['5 x 40 at ratio 2', 5, 40, 2, true],
    ['4.5 x 40 at ratio 2', 4.5, 40, 2, false],
    ['40 x 4.5 at ratio 2', 40, 4.5, 2, false],
    ['10 x 10 at ratio 1', 10, 10, 1, true],
    ['9.9 x 500 at ratio 1', 9.9, 500, 1, false],
    ['7 x 7 at ratio 1.5', 7, 7, 1.5, true],
  ];
  for (const [name, width, height, ratio, sent] of cases) {
    assert.equal(isSendable({ left: 0, top: 0, width, height }, ratio), sent, name);
  }
});

test('the mode chooses the command; the arguments stay unrounded CSS pixels', () => {
  assert.equal(captureCommand('screenshot'), 'take_screenshot');
  assert.equal(captureCommand('record'), 'start_capture');
  assert.equal(captureCommand('video'), 'start_capture');
  assert.equal(captureCommand(undefined), 'start_capture');
  assert.deepEqual(captureArgs({ left: 10.5, top: 20.25, width: 300.75, height: 200 }, 1.25), {
    x: 10.5,
    y: 20.25,
    w: 300.75,
    h: 200,
    dpr: 1.25,
  });
});

test('the size label reads device pixels', () => {
  assert.equal(sizeText({ width: 300, height: 200 }, 2), '600 × 400');
  assert.equal(sizeText({ width: 1280, height: 720 }, 1), '1280 × 720');
  assert.equal(sizeText({ width: 100.4, height: 100.5 }, 1), '100 × 101');
});

test('the size label stands above a low selection and inside a tall one', () => {
  const cases = [
    ['60 high: above', { left: 100, top: 200, width: 300, height: 60 }, { x: 200, y: 172 }],
    ['61 high: inside', { left: 100, top: 200, width: 300, height: 61 }, { x: 200, y: 219.5 }],
    ['at the top edge: above, outside the view', { left: 0, top: 0, width: 100, height: 20 }, { x: 0, y: -28 }],
  ];
  for (const [name, rect, at] of cases) {
    assert.deepEqual(labelBox(rect, 80), { ...at, width: 100, height: 22 }, name);
  }
});

const VIEW = { width: 800, height: 600 };

const clearing = [['save'], ['setTransform', 1, 0, 0, 1, 0, 0], ['clearRect', 0, 0, 1600, 1200], ['restore']];

const centreGuide = [
  ['strokeStyle=', 'rgba(255, 255, 255, 0.4)'],
  ['lineWidth=', 1.5],
  ['beginPath'],
  ['moveTo', 395, 300],
  ['lineTo', 380, 300],
  ['moveTo', 405, 300],
  ['lineTo', 420, 300],
  ['moveTo', 400, 295],
  ['lineTo', 400, 280],
  ['moveTo', 400, 305],
  ['lineTo', 400, 320],
  ['stroke'],
  ['fillStyle=', 'rgba(255, 255, 255, 0.6)'],
  ['beginPath'],
  ['arc', 400, 300, 2, 0, Math.PI * 2],
  ['fill'],
];

test('without a frame-sized selection the dimmed view shows the centre guide', () => {
  const cases = [
    ['no drag', null],
    ['1.5 wide', { left: 10, top: 10, width: 1.5, height: 100 }],
    ['1.9 high', { left: 10, top: 10, width: 100, height: 1.9 }],
  ];
  for (const [name, selection] of cases) {
    const { ctx, calls } = recordingContext({ width: 1600, height: 1200 });
    drawOverlay(ctx, VIEW, selection, 'record', 2);
    assert.deepEqual(
      calls,
      [...clearing, ['fillStyle=', 'rgba(0, 0, 0, 0.55)'], ['fillRect', 0, 0, 800, 600], ...centreGuide],
      name,
    );
  }
});

test('a selection is cut out of the dimming and framed in the colours of the mode', () => {
  const selection = { left: 100, top: 150, width: 300, height: 200 };
  const { ctx, calls } = recordingContext({ width: 1600, height: 1200, textWidth: () => 64 });
  drawOverlay(ctx, VIEW, selection, 'record', 2);
  assert.deepEqual(calls, [
    ...clearing,
    ['fillStyle=', 'rgba(0, 0, 0, 0.55)'],
    ['fillRect', 0, 0, 800, 600],
    ['clearRect', 100, 150, 300, 200],
    ['strokeStyle=', 'rgba(255,77,77,0.35)'],
    ['lineWidth=', 6],
    ['strokeRect', 99, 149, 302, 202],
    ['strokeStyle=', '#ff4d4d'],
    ['lineWidth=', 1.5],
    ['strokeRect', 100, 150, 300, 200],
    ['fillStyle=', '#ff4d4d'],
    ['fillRect', 100, 150, 8, 8],
    ['fillRect', 392, 150, 8, 8],
    ['fillRect', 100, 342, 8, 8],
    ['fillRect', 392, 342, 8, 8],
    ['font=', '600 12px Inter, -apple-system, sans-serif'],
    ['measureText', '600 × 400'],
    ['beginPath'],
    ['moveTo', 213, 239],
    ['lineTo', 287, 239],
    ['quadraticCurveTo', 292, 239, 292, 244],
    ['lineTo', 292, 256],
    ['quadraticCurveTo', 292, 261, 287, 261],
    ['lineTo', 213, 261],
    ['quadraticCurveTo', 208, 261, 208, 256],
    ['lineTo', 208, 244],
    ['quadraticCurveTo', 208, 239, 213, 239],
    ['closePath'],
    ['fillStyle=', 'rgba(10, 10, 13, 0.82)'],
    ['fill'],
    ['strokeStyle=', '#ff4d4d'],
    ['lineWidth=', 1],
    ['stroke'],
    ['fillStyle=', '#fff'],
    ['textAlign=', 'left'],
    ['textBaseline=', 'middle'],
    ['fillText', '600 × 400', 218, 250],
  ]);
});

test('screenshot mode frames in blue, every other mode in red', () => {
  const cases = [
    ['screenshot', '#4f8cff', 'rgba(79,140,255,0.35)'],
    ['record', '#ff4d4d', 'rgba(255,77,77,0.35)'],
    [undefined, '#ff4d4d', 'rgba(255,77,77,0.35)'],
  ];
  for (const [mode, line, glow] of cases) {
    const { ctx, calls } = recordingContext({ width: 800, height: 600 });
    drawOverlay(ctx, VIEW, { left: 10, top: 10, width: 50, height: 50 }, mode, 1);
    const strokes = calls.filter(([name]) => name === 'strokeStyle=').map(([, value]) => value);
    assert.deepEqual(strokes, [glow, line, line], String(mode));
    assert.equal(callsOf(calls, 'fillText')[0][0], '50 × 50');
  }
});

test('an error shows for 3 s from its own arrival, or until hidden', (t) => {
  const clock = fakeClock(t);
  const classes = new Set();
  const element = { textContent: '', classList: { add: (c) => classes.add(c), remove: (c) => classes.delete(c) } };
  const message = transientMessage(element, 3000);

  message.show('Error: first');
  clock.tick(2999);
  assert.ok(classes.has('visible'), 'first error before 3 s');
  clock.tick(1);
  assert.ok(!classes.has('visible'), 'first error after 3 s');

  message.show('Error: second');
  clock.tick(2000);
  message.show('Error: third');
  clock.tick(2000);
  assert.equal(element.textContent, 'Error: third');
  assert.ok(classes.has('visible'), 'a later error is not hidden by the earlier timer');
  clock.tick(1000);
  assert.ok(!classes.has('visible'), 'the later error after its own 3 s');

  message.show('Error: fourth');
  message.hide();
  assert.ok(!classes.has('visible'), 'a press hides the error at once');
});
