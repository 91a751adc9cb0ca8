import { test } from 'node:test';
import assert from 'node:assert/strict';

// The page interface over a stand-in for the bridge's address: listening answers with a new id,
// and each fetch of events waits for the next batch that the test hands out.
const batches = [];
let handOut = null;
let nextId = 0;
const keyRequests = [];
// The first request waits for the test's word, so that a later one could overtake it if they
// were not queued.
let answerFirstKeyRequest;
const firstKeyRequestAnswered = new Promise((resolve) => (answerFirstKeyRequest = resolve));
async function answer({ cmd, args }) {
  if (cmd === 'plugin:global-shortcut|set_listening') {
    keyRequests.push(args.listening);
    if (keyRequests.length === 1) await firstKeyRequestAnswered;
    return keyRequests.length === 3 ? { err: 'the window is hidden' } : { ok: null };
  }
  if (cmd === 'plugin:event|listen') return { ok: (nextId += 1) };
  if (cmd !== 'plugin:channel|fetch') return { ok: null };
  if (batches.length === 0) await new Promise((resolve) => (handOut = resolve));
  return { ok: batches.shift() };
}
globalThis.location = { origin: 'tovalin://localhost' };
globalThis.fetch = async (address, { method, body }) => {
  assert.equal(address, 'tovalin://localhost/__bridge');
  assert.equal(method, 'POST');
  const text = JSON.stringify(await answer(JSON.parse(body)));
  return { text: async () => text };
};
const { listen, Channel, listenForKeys } = await import('../src/lib/event.js');

function send(batch) {
  batches.push(batch);
  handOut?.();
  handOut = null;
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

test('a throwing listener is logged and every later event still arrives', async (t) => {
  const logged = t.mock.method(console, 'error', () => {});
  const progress = [];
  const phases = [];
  await listen('upload-progress', ({ payload }) => progress.push(payload.percent));
  await listen('upload-progress', ({ payload }) => phases.push(payload?.phase ?? 'none'));
  const messages = [];
  const channel = new Channel((message) => {
    if (message === 'bad') throw new TypeError('bad message');
    messages.push(message);
  });

  send([
    { kind: 'event', id: 1, event: 'upload-progress', payload: null },
    { kind: 'event', id: 2, event: 'upload-progress', payload: null },
    { kind: 'channel', id: channel.id, message: 'bad' },
    { kind: 'channel', id: channel.id, message: 'first' },
  ]);
  await settle();
  send([
    { kind: 'event', id: 1, event: 'upload-progress', payload: { phase: 'Uploading', percent: 42 } },
    { kind: 'event', id: 2, event: 'upload-progress', payload: { phase: 'Uploading', percent: 42 } },
  ]);
  await settle();

  assert.deepEqual(progress, [42]);
  assert.deepEqual(phases, ['none', 'Uploading']);
  assert.deepEqual(messages, ['first']);
  const lines = logged.mock.calls.map(({ arguments: [text, error] }) => [text, error.constructor.name]);
  assert.deepEqual(lines, [
    ['[event] a listener of "upload-progress" failed:', 'TypeError'],
    [`[event] a listener of channel ${channel.id} failed:`, 'TypeError'],
  ]);
  channel.close();
});

test('holds of the keys reach the shell one at a time, only when the first starts or the last ends', async () => {
  const first = listenForKeys();
  const second = listenForKeys();
  first();
  first();
  await settle();
  assert.deepEqual(keyRequests, [true], 'one request for two overlapping holds');
  second();
  await settle();
  assert.deepEqual(keyRequests, [true], 'the end waits until the start has been answered');
  answerFirstKeyRequest();
  await settle();
  assert.deepEqual(keyRequests, [true, false]);

  const refused = listenForKeys();
  await settle();
  refused();
  await settle();
  assert.deepEqual(keyRequests, [true, false, true, false], 'a refusal is no reason to stop asking');
});
