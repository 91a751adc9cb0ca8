// A stand-in for a canvas 2D context that records every method call and property assignment in
// order, so that tests can compare a drawing with the exact calls expected.
export function recordingContext({ width = 0, height = 0, textWidth = (text) => text.length * 7 } = {}) {
  const calls = [];
  const own = {
    canvas: { width, height },
    measureText: (text) => {
      calls.push(['measureText', text]);
      return { width: textWidth(text) };
    },
  };
  const ctx = new Proxy(own, {
    get(target, name) {
      if (name in target) return target[name];
      return (...args) => calls.push([name, ...args]);
    },
    set(target, name, value) {
      calls.push([`${name}=`, value]);
      return true;
    },
  });
  return { ctx, calls };
}

// The calls of one kind, without the method name.
export function callsOf(calls, name) {
  return calls.filter(([called]) => called === name).map(([, ...args]) => args);
}

// setTimeout and clearTimeout on a clock that moves only when the test ticks it; put back at the
// end of the test. (The runner's own mock timers take different arguments on Node 18 and 20.)
export function fakeClock(t) {
  let now = 0;
  let nextId = 1;
  const pending = new Map();
  t.mock.method(globalThis, 'setTimeout', (callback, ms = 0) => {
    pending.set(nextId, { at: now + ms, callback });
    return nextId++;
  });
  t.mock.method(globalThis, 'clearTimeout', (id) => pending.delete(id));
  const tick = (ms) => {
    const until = now + ms;
    for (;;) {
      const due = [...pending].filter(([, timer]) => timer.at <= until).sort(([, a], [, b]) => a.at - b.at);
      if (due.length === 0) break;
      const [id, timer] = due[0];
      pending.delete(id);
      now = timer.at;
      timer.callback();
    }
    now = until;
  };
  return { tick };
}
