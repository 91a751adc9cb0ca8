import { test } from 'node:test';
import assert from 'node:assert/strict';
import { updateFlow, startUpdates, CHECK_INTERVAL_MS } from '../src/main/updates.js';

function element(classes = []) {
  const list = new Set(classes);
  const handlers = {};
  return {
    textContent: '',
    disabled: false,
    style: { width: '0%' },
    classList: {
      add: (name) => list.add(name),
      remove: (name) => list.delete(name),
      contains: (name) => list.has(name),
    },
    addEventListener: (name, handler) => {
      handlers[name] = handler;
    },
    fire: (name) => handlers[name]?.(),
  };
}

// The header's elements as the page holds them at load, and the services the flow calls, with
// what it said to the status line and the console.
function harness({ updates = [], events = [], installError = null, relaunchError = null, gate = null } = {}) {
  const elements = {
    button: element(['btn-update', 'hidden']),
    label: Object.assign(element(), { textContent: 'Update available' }),
    track: element(['update-progress-track', 'hidden']),
    fill: element(['update-progress-fill']),
  };
  const said = { status: [], console: [], checks: 0, installs: 0, relaunches: 0, timers: [] };
  const answers = [...updates];
  const update = (version) => ({
    version,
    async downloadAndInstall(onEvent) {
      said.installs += 1;
      await gate;
      for (const event of events) {
        onEvent(event);
        said.widths = [...(said.widths ?? []), elements.fill.style.width];
      }
      if (installError) throw installError;
    },
  });
  const services = {
    check: async () => {
      said.checks += 1;
      const next = answers.shift();
      if (next?.error) throw next.error;
      if (next?.then) return next.then((version) => (version ? update(version) : null));
      return next ? update(next) : null;
    },
    relaunch: async () => {
      said.relaunches += 1;
      if (relaunchError) throw relaunchError;
    },
    showStatus: (text, kind) => said.status.push([text, kind]),
    log: { error: (...args) => said.console.push(args) },
    schedule: (callback, ms) => said.timers.push({ callback, ms }),
  };
  return { elements, said, flow: updateFlow(elements, services) };
}

test('a reported check that finds 0.8.0 says so and shows the button', async () => {
  const { elements, said, flow } = harness({ updates: ['0.8.0'] });
  await flow.check(true);
  assert.deepEqual(said.status, [['Version 0.8.0 is available', 'success']]);
  assert.equal(elements.button.classList.contains('hidden'), false);
});

test('checks that find nothing: silent ones say nothing and keep a shown button', async () => {
  const { elements, said, flow } = harness({ updates: ['0.8.0', null, null] });
  await flow.check(false);
  assert.deepEqual(said.status, [], 'a silent check that finds an update only shows the button');
  await flow.check(false);
  assert.equal(elements.button.classList.contains('hidden'), false);
  assert.deepEqual(said.status, []);
  await flow.check(true);
  assert.deepEqual(said.status, [["You're on the latest version", 'success']]);
});

test('failed checks go to the console, and to the status line when reported', async () => {
  const { elements, said, flow } = harness({ updates: [{ error: 'network down' }, { error: 'network down' }] });
  await flow.check(false);
  assert.deepEqual(said.status, []);
  await flow.check(true);
  assert.deepEqual(said.status, [["Couldn't check for updates: network down", 'error']]);
  assert.deepEqual(said.console, [
    ['Update check failed:', 'network down'],
    ['Update check failed:', 'network down'],
  ]);
  assert.equal(elements.button.classList.contains('hidden'), true);
});

test('installing: the label, the fill and the relaunch', async () => {
  const cases = [
    {
      name: 'with a total',
      events: [
        { event: 'Started', data: { contentLength: 1000 } },
        { event: 'Progress', data: { chunkLength: 250 } },
        { event: 'Progress', data: { chunkLength: 500 } },
        { event: 'Finished' },
      ],
      widths: ['0%', '25%', '75%', '100%'],
    },
    {
      name: 'no total announced',
      events: [
        { event: 'Started', data: { contentLength: null } },
        { event: 'Progress', data: { chunkLength: 400 } },
        { event: 'Finished' },
      ],
      widths: ['0%', '0%', '100%'],
    },
    {
      name: 'more than announced',
      events: [
        { event: 'Started', data: { contentLength: 100 } },
        { event: 'Progress', data: { chunkLength: 90 } },
        { event: 'Progress', data: { chunkLength: 90 } },
        { event: 'Finished' },
      ],
      widths: ['0%', '90%', '100%', '100%'],
    },
  ];
  for (const { name, events, widths } of cases) {
    const { elements, said, flow } = harness({ updates: ['0.8.0'], events });
    await flow.check(false);
    const installing = flow.install();
    assert.equal(elements.label.textContent, 'Downloading…', name);
    assert.equal(elements.button.disabled, true, name);
    assert.equal(elements.track.classList.contains('hidden'), false, name);
    await installing;
    assert.deepEqual(said.widths, widths, name);
    assert.equal(elements.label.textContent, 'Restarting…', name);
    assert.equal(said.relaunches, 1, name);
    assert.deepEqual(said.status, [], name);
  }
});

test('a failed install or relaunch says so and brings the button back after 3 s', async () => {
  for (const failure of [{ installError: 'bad signature' }, { relaunchError: 'bad signature' }]) {
    const events = [
      { event: 'Started', data: { contentLength: 10 } },
      { event: 'Progress', data: { chunkLength: 5 } },
    ];
    const { elements, said, flow } = harness({ updates: ['0.8.0'], events, ...failure });
    await flow.check(false);
    await flow.install();
    assert.equal(elements.label.textContent, 'Update failed');
    assert.deepEqual(said.status, [['Update failed: bad signature', 'error']]);
    assert.deepEqual(said.console, [['Update install failed:', 'bad signature']]);
    assert.equal(elements.button.disabled, true, 'until the 3 s have passed');
    assert.deepEqual(said.timers.map((timer) => timer.ms), [3000]);
    said.timers[0].callback();
    assert.equal(elements.button.disabled, false);
    assert.equal(elements.label.textContent, 'Update available');
    assert.equal(elements.track.classList.contains('hidden'), true);
    assert.equal(elements.fill.style.width, '0%');
    await flow.install();
    assert.equal(said.installs, 2, 'the pending update stays for another try');
  }
});

test('no check runs while an installation runs, and a click without an update does nothing', async () => {
  let release;
  const gate = new Promise((resolve) => {
    release = resolve;
  });
  const { elements, said, flow } = harness({ updates: ['0.8.0', '0.9.0'], gate });
  await flow.install();
  assert.equal(said.installs, 0);
  assert.equal(elements.label.textContent, 'Update available');

  await flow.check(false);
  const installing = flow.install();
  await flow.check(true);
  await flow.check(false);
  assert.equal(said.checks, 1, 'no check reaches the updater');
  assert.deepEqual(said.status, [], 'a reported check says nothing either');
  await flow.install();
  assert.equal(said.installs, 1, 'a second click does nothing');
  release();
  await installing;
  assert.equal(said.relaunches, 1);
});

test('a check that ends after the click changes nothing', async () => {
  let answer;
  const late = new Promise((resolve) => {
    answer = resolve;
  });
  let release;
  const gate = new Promise((resolve) => {
    release = resolve;
  });
  const { said, flow } = harness({ updates: ['0.8.0', late], gate });
  await flow.check(false);
  const checking = flow.check(true);
  const installing = flow.install();
  answer('0.9.0');
  await checking;
  assert.deepEqual(said.status, [], 'the reported check found 0.9.0 but says nothing');
  release();
  await installing;
  assert.equal(said.installs, 1);
});

test('start-up: a silent check at once, one every 6 hours and a reported one on request', async () => {
  const ids = ['btn-update', 'update-btn-label', 'update-progress-track', 'update-progress-fill'];
  const elements = Object.fromEntries(ids.map((id) => [id, element(id === 'btn-update' ? ['hidden'] : [])]));
  const document = { getElementById: (id) => elements[id] };
  const reported = [];
  const repeats = [];
  const listeners = {};
  let checks = 0;
  startUpdates(
    document,
    {
      check: async () => {
        checks += 1;
        return { version: '0.8.0', downloadAndInstall: async () => {} };
      },
      relaunch: async () => {},
      showStatus: (text) => reported.push(text),
    },
    {
      listen: (event, handler) => {
        listeners[event] = handler;
      },
      repeat: (callback, ms) => repeats.push({ callback, ms }),
    },
  );
  await Promise.resolve();
  assert.equal(checks, 1);
  assert.deepEqual(reported, []);
  assert.deepEqual(repeats.map((r) => r.ms), [CHECK_INTERVAL_MS]);
  assert.equal(CHECK_INTERVAL_MS, 21_600_000);
  repeats[0].callback();
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(checks, 2);
  assert.deepEqual(reported, []);
  assert.deepEqual(Object.keys(listeners), ['check-for-updates']);
  listeners['check-for-updates']({ event: 'check-for-updates', payload: null });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(reported, ['Version 0.8.0 is available']);
  assert.equal(elements['btn-update'].classList.contains('hidden'), false);
});
