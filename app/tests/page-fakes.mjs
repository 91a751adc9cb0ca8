// Small stand-ins for the few DOM pieces that the main page's controllers touch, and a manual
// clock for their timers.
export function fakeElement(props = {}) {
  const classes = new Set(props.classes ?? []);
  const listeners = [];
  return {
    textContent: props.textContent ?? '',
    value: props.value ?? '',
    classList: {
      add: (...names) => names.forEach((name) => classes.add(name)),
      remove: (...names) => names.forEach((name) => classes.delete(name)),
      contains: (name) => classes.has(name),
    },
    get className() {
      return [...classes].join(' ');
    },
    listeners,
    addEventListener: (type, handler, capture = false) => listeners.push({ type, handler, capture }),
    removeEventListener: (type, handler, capture = false) => {
      const at = listeners.findIndex((l) => l.type === type && l.handler === handler && l.capture === capture);
      if (at >= 0) listeners.splice(at, 1);
    },
    dispatch(type, event = {}) {
      for (const { handler } of listeners.filter((l) => l.type === type)) handler(event);
    },
  };
}

export function manualClock() {
  let now = 0;
  let nextId = 1;
  const pending = new Map();
  return {
    setTimeout: (fn, ms) => {
      pending.set(nextId, { at: now + ms, fn });
      return nextId++;
    },
    clearTimeout: (id) => pending.delete(id),
    advance(ms) {
      now += ms;
      for (const [id, { at, fn }] of [...pending].sort((a, b) => a[1].at - b[1].at)) {
        if (at <= now && pending.delete(id)) fn();
      }
    },
    get pending() {
      return pending.size;
    },
  };
}

// A key press as the recorder sees it, noting whether its default and propagation were stopped.
export function keyPress(code, held = {}) {
  const event = { code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...held };
  event.prevented = false;
  event.stopped = false;
  event.preventDefault = () => (event.prevented = true);
  event.stopPropagation = () => (event.stopped = true);
  return event;
}

export const settle = () => new Promise((resolve) => setImmediate(resolve));
