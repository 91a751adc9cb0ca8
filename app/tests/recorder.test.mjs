import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shortcutRecorder, LISTEN_MS } from '../src/main/recorder.js';
import { fakeElement, manualClock, keyPress, settle } from './page-fakes.mjs';

// One recorder row with a validator that answers as the back end would.
function row({ validate = async (text) => text.toLowerCase() } = {}) {
  const parts = {
    button: fakeElement({ textContent: 'Record' }),
    hint: fakeElement({ classes: ['hidden'] }),
    input: fakeElement({ value: 'Ctrl+Shift+G' }),
    target: fakeElement(),
    clock: manualClock(),
    validated: [],
    errors: [],
    keys: { held: 0 },
  };
  const recorder = shortcutRecorder({
    ...parts,
    timers: parts.clock,
    listenForKeys: () => {
      parts.keys.held += 1;
      let ended = false;
      return () => {
        assert.equal(ended, false, 'each hold ends once');
        ended = true;
        parts.keys.held -= 1;
      };
    },
    validate: (text) => {
      parts.validated.push(text);
      return validate(text);
    },
    showError: (text) => parts.errors.push(text),
  });
  return { ...parts, recorder, click: () => parts.button.dispatch('click') };
}

const idle = (r) => {
  assert.equal(r.recorder.listening(), false);
  assert.equal(r.button.textContent, 'Record');
  assert.ok(r.hint.classList.contains('hidden'));
  assert.deepEqual(r.target.listeners, []);
  assert.equal(r.clock.pending, 0, 'no timer left');
  assert.equal(r.keys.held, 0, 'the global shortcuts have their keys again');
};

test('a click listens on the whole document, capturing, until a combination is pressed', async () => {
  const r = row();
  r.click();
  assert.equal(r.button.textContent, 'Listening...');
  assert.ok(!r.hint.classList.contains('hidden'));
  assert.equal(r.keys.held, 1, 'every key is asked for while listening');
  assert.deepEqual(
    r.target.listeners.map(({ type, capture }) => [type, capture]),
    [['keydown', true], ['keyup', true], ['visibilitychange', false]],
  );

  const control = keyPress('ControlLeft', { ctrlKey: true });
  r.target.dispatch('keydown', control);
  assert.ok(control.prevented && control.stopped, 'a modifier press is swallowed too');
  assert.equal(r.recorder.listening(), true, 'a modifier alone keeps listening');

  const combination = keyPress('KeyG', { ctrlKey: true, shiftKey: true });
  r.target.dispatch('keydown', combination);
  assert.ok(combination.prevented && combination.stopped);
  idle(r);
  await settle();
  assert.deepEqual(r.validated, ['Ctrl+Shift+G']);
  assert.equal(r.input.value, 'ctrl+shift+g', 'the validated text goes into the input');
});

test('Escape alone, a second click, 10 s of silence and a hidden page stop without a change', () => {
  const stops = [
    ['hidden page', (r) => {
      r.target.visibilityState = 'visible';
      r.target.dispatch('visibilitychange');
      assert.equal(r.recorder.listening(), true, 'a page shown again goes on listening');
      r.target.visibilityState = 'hidden';
      r.target.dispatch('visibilitychange');
    }],
    ['Escape', (r) => r.target.dispatch('keydown', keyPress('Escape'))],
    ['second click', (r) => r.click()],
    ['time-out', (r) => {
      r.clock.advance(LISTEN_MS - 1);
      assert.equal(r.recorder.listening(), true, 'still listening just before 10 s');
      r.clock.advance(1);
    }],
  ];
  for (const [name, stop] of stops) {
    const r = row();
    r.click();
    stop(r);
    idle(r);
    assert.deepEqual(r.validated, [], name);
    assert.equal(r.input.value, 'Ctrl+Shift+G', name);
  }
});

test('Escape with a modifier is a combination like any other', async () => {
  const r = row();
  r.click();
  r.target.dispatch('keydown', keyPress('Escape', { shiftKey: true }));
  idle(r);
  await settle();
  assert.deepEqual(r.validated, ['Shift+Escape']);
});

test('a refused combination shows the back end text and keeps the input', async () => {
  const r = row({ validate: async (text) => Promise.reject(`"${text}" needs a modifier key`) });
  r.click();
  r.target.dispatch('keydown', keyPress('Space'));
  await settle();
  assert.deepEqual(r.errors, ['"Space" needs a modifier key']);
  assert.equal(r.input.value, 'Ctrl+Shift+G');
  r.click();
  assert.equal(r.recorder.listening(), true, 'a new recording can start');
});

test('a Super key that the event does not report as held still counts while it is down', async () => {
  const r = row({ validate: async (text) => text });
  r.click();
  r.target.dispatch('keydown', keyPress('OSLeft'));
  r.target.dispatch('keydown', keyPress('AltLeft', { altKey: true }));
  assert.equal(r.recorder.listening(), true, 'Super and Alt alone keep listening');
  r.target.dispatch('keydown', keyPress('Digit4', { altKey: true }));
  await settle();
  assert.deepEqual(r.validated, ['Alt+Super+4']);

  r.click();
  r.target.dispatch('keydown', keyPress('OSRight'));
  r.target.dispatch('keyup', keyPress('OSRight'));
  r.target.dispatch('keydown', keyPress('KeyK', { ctrlKey: true }));
  await settle();
  assert.deepEqual(r.validated, ['Alt+Super+4', 'Ctrl+K'], 'a released Super no longer counts');

  r.click();
  r.target.dispatch('keydown', keyPress('MetaLeft', { metaKey: true }));
  r.target.dispatch('keydown', keyPress('Escape', { metaKey: true }));
  await settle();
  assert.deepEqual(r.validated.at(-1), 'Super+Escape', 'Super with Escape is no cancel');
});
