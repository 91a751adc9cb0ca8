import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { shortcutText, isCancel } from '../src/main/shortcut.js';

const keyCodes = JSON.parse(readFileSync(new URL('./fixtures/key-codes.json', import.meta.url), 'utf8'));
const press = (code, held = {}) => ({ code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...held });

test('modifiers come first, in the order Ctrl, Alt, Shift, Super', () => {
  const cases = [
    [press('KeyG', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+G'],
    [press('Digit4', { metaKey: true, altKey: true }), 'Alt+Super+4'],
    [press('F5'), 'F5'],
    [press('Space', { shiftKey: true }), 'Shift+Space'],
    [press('Escape', { shiftKey: true }), 'Shift+Escape'],
    [press('KeyA', { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }), 'Ctrl+Alt+Shift+Super+A'],
    [press('Numpad7', { ctrlKey: true }), 'Ctrl+Numpad7'],
    [press('ArrowLeft', { altKey: true }), 'Alt+ArrowLeft'],
  ];
  for (const [event, text] of cases) assert.equal(shortcutText(event), text, text);
  assert.equal(shortcutText(press('Digit4', { altKey: true }), true), 'Alt+Super+4', 'Super held, unreported');
});

test('a modifier key by itself gives no shortcut, whatever else is held', () => {
  for (const side of ['Left', 'Right']) {
    for (const key of ['Control', 'Alt', 'Shift', 'Meta', 'OS']) {
      const code = `${key}${side}`;
      assert.equal(shortcutText(press(code)), null, code);
      assert.equal(shortcutText(press(code, { ctrlKey: true, shiftKey: true, altKey: true, metaKey: true })), null, code);
    }
  }
});

test('every key code is named by the key name of the shortcut texts', () => {
  for (const table of [keyCodes.accepted, keyCodes.refused]) {
    for (const [code, name] of Object.entries(table)) {
      assert.equal(shortcutText(press(code, { ctrlKey: true })), `Ctrl+${name}`, code);
    }
  }
});

test('only Escape with no modifier cancels', () => {
  assert.equal(isCancel(press('Escape')), true);
  for (const held of ['ctrlKey', 'altKey', 'shiftKey', 'metaKey']) {
    assert.equal(isCancel(press('Escape', { [held]: true })), false, held);
  }
  assert.equal(isCancel(press('KeyE')), false);
});
