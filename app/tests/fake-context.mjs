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
