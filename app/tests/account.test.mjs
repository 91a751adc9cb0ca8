import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SERVICE_URL } from '../src/main/service.js';
import {
  versionLabel,
  isSignedIn,
  credentials,
  signedInSettings,
  signedOutSettings,
} from '../src/main/account.js';

const stored = {
  server_url: 'https://other.example',
  api_key: 'key-1',
  audio_device: '0: Mic',
  fps: 60,
  hotkey: 'Ctrl+Shift+R',
  screenshot_hotkey: 'Ctrl+Shift+S',
  output_format: 'gif',
  quality: 70,
  show_cursor: false,
};

test('the version label is "v" and the version', () => {
  assert.equal(versionLabel('0.7.1'), 'v0.7.1');
});

test('the signed-in view needs both a key and a service address', () => {
  const cases = [
    ['both stored', { api_key: 'k', server_url: 'https://s' }, true],
    ['key without address', { api_key: 'k', server_url: '' }, false],
    ['address without key', { api_key: '', server_url: 'https://s' }, false],
    ['neither', { api_key: '', server_url: '' }, false],
    ['key not a text', { api_key: 5, server_url: 'https://s' }, false],
    ['address missing', { api_key: 'k' }, false],
    ['no settings', null, false],
  ];
  for (const [name, settings, signedIn] of cases) assert.equal(isSignedIn(settings), signedIn, name);
});

test('sign-in trims the e-mail and sends the password as typed', () => {
  const cases = [
    ['plain', 'a@b.c', 'secret', { email: 'a@b.c', password: 'secret' }],
    ['e-mail with blanks around', '  a@b.c\t', 'secret', { email: 'a@b.c', password: 'secret' }],
    ['password of blanks', 'a@b.c', '   ', { email: 'a@b.c', password: '   ' }],
    ['e-mail of blanks', '   ', 'secret', null],
    ['empty e-mail', '', 'secret', null],
    ['empty password', 'a@b.c', '', null],
  ];
  for (const [name, email, password, expected] of cases) {
    assert.deepEqual(credentials(email, password), expected, name);
  }
});

test('signing in stores the page service address and the new key, keeping the rest', () => {
  assert.deepEqual(signedInSettings(stored, 'key-2'), { ...stored, server_url: SERVICE_URL, api_key: 'key-2' });
  assert.deepEqual(Object.keys(signedInSettings(stored, 'key-2')), Object.keys(stored));
});

test('signing out stores the empty key and keeps every other setting', () => {
  assert.deepEqual(signedOutSettings(stored), { ...stored, api_key: '' });
});
