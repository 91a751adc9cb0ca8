import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formFromSettings, settingsFromForm, savedHotkeys } from '../src/main/settings-form.js';
import { statusLine, STATUS_MS } from '../src/main/status.js';
import { fakeElement, manualClock } from './page-fakes.mjs';

const stored = {
  server_url: 'https://service.example',
  api_key: 'key-1',
  audio_device: '0: Mic',
  fps: 60,
  hotkey: 'Ctrl+Shift+R',
  screenshot_hotkey: 'Alt+F5',
  output_format: 'gif',
  quality: 70,
  show_cursor: false,
};

test('the form shows the stored record, with defaults for empty shortcuts and format', () => {
  assert.deepEqual(formFromSettings(stored), {
    fps: '60',
    hotkey: 'Ctrl+Shift+R',
    screenshotHotkey: 'Alt+F5',
    quality: 70,
    showCursor: false,
    outputFormat: 'gif',
    audioDevice: '0: Mic',
  });
  const sparse = formFromSettings({ ...stored, hotkey: '', screenshot_hotkey: '', output_format: '', quality: undefined, show_cursor: undefined });
  assert.equal(sparse.hotkey, 'Ctrl+Shift+G');
  assert.equal(sparse.screenshotHotkey, 'Ctrl+Shift+S');
  assert.equal(sparse.outputFormat, 'both');
  assert.equal(sparse.quality, 50);
  assert.equal(sparse.showCursor, true);
  assert.equal(formFromSettings({ ...stored, quality: 0 }).quality, 0, 'a stored 0 is shown as stored');
  assert.equal(formFromSettings({ ...stored, output_format: 'webm' }).outputFormat, 'webm');
});

test('a save puts the form into the loaded record and keeps the service and key', () => {
  const form = {
    fps: '15',
    hotkey: 'Alt+Super+4',
    screenshotHotkey: 'Shift+F2',
    quality: '88',
    showCursor: true,
    outputFormat: 'mp4',
    audioDevice: '',
  };
  const saved = settingsFromForm(stored, form);
  assert.deepEqual(saved, {
    ...stored,
    audio_device: '',
    fps: 15,
    hotkey: 'Alt+Super+4',
    screenshot_hotkey: 'Shift+F2',
    output_format: 'mp4',
    quality: 88,
    show_cursor: true,
  });
  assert.deepEqual(Object.keys(saved), Object.keys(stored), 'the record keeps its member order');
});

test('empty fields fall back to the defaults, a frame rate without a choice stays invalid', () => {
  const form = { fps: '', hotkey: '', screenshotHotkey: '', quality: '0', showCursor: false, outputFormat: null, audioDevice: '' };
  const saved = settingsFromForm(stored, form);
  assert.equal(saved.hotkey, 'Ctrl+Shift+G');
  assert.equal(saved.screenshot_hotkey, 'Ctrl+Shift+S');
  assert.equal(saved.output_format, 'both');
  assert.equal(saved.quality, 50);
  assert.equal(JSON.parse(JSON.stringify(saved)).fps, null, 'sent as null, which the back end refuses');
  assert.deepEqual(savedHotkeys(form), { hotkey: 'Ctrl+Shift+G', screenshotHotkey: 'Ctrl+Shift+S' });
  assert.equal(settingsFromForm(stored, { ...form, quality: 'x' }).quality, 50);
});

test('each status message is cleared 3 s after it was shown, by its own timer', () => {
  const line = fakeElement();
  const clock = manualClock();
  const show = statusLine(line, clock.setTimeout);
  show('Settings saved!', 'success');
  assert.equal(line.textContent, 'Settings saved!');
  assert.equal(line.className, 'success');
  clock.advance(2000);
  show('Failed to save: no', 'error');
  assert.equal(line.className, 'error', 'one kind at a time');
  clock.advance(STATUS_MS - 2000);
  assert.equal(line.textContent, '', "the first message's timer clears the second");
  assert.equal(line.className, '');
});
