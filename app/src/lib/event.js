// The page interface shared by every page: command calls, events, channels and the calling
// window's own commands. It talks to the back end by posting to the bridge's address among the
// program's own pages; the page itself gets no global object from the shell.

const ORIGIN = 'tovalin://localhost';
const BRIDGE = `${ORIGIN}/__bridge`;
const inside = globalThis.location?.origin === ORIGIN;

// Calls a command by name with named arguments. Resolves with the JSON answer, rejects with the
// error text.
export async function invoke(cmd, args = {}) {
  if (!inside) throw 'the page is not running inside Tovalin';
  // The answer arrives as JSON text, {ok: value} or {err: text}, so that objects keep the
  // order of their members.
  let text;
  try {
    const response = await fetch(BRIDGE, { method: 'POST', body: JSON.stringify({ cmd, args: args ?? {} }) });
    text = await response.text();
  } catch (error) {
    throw `the back end cannot be reached: ${error}`;
  }
  const answer = JSON.parse(text);
  if (answer && Object.hasOwn(answer, 'err')) throw answer.err;
  return answer?.ok ?? null;
}

// Listeners by the id that the back end gave them, and channels by their own id.
const listeners = new Map();
const channels = new Map();
let nextChannelId = 1;
let pumping = false;

// Event and channel messages wait in the back end until the page fetches them; one fetch is kept
// outstanding while anything listens.
async function pump() {
  if (pumping) return;
  pumping = true;
  try {
    while (listeners.size || channels.size) {
      let batch;
      try {
        batch = await invoke('plugin:channel|fetch');
      } catch {
        // The back end could not answer this time; ask again shortly.
        await new Promise((resume) => setTimeout(resume, 500));
        continue;
      }
      for (const item of batch ?? []) {
        try {
          deliver(item);
        } catch (error) {
          // A listener's failure stays its own: logged, and the page keeps getting its events.
          console.error(`[event] a listener of ${describe(item)} failed:`, error);
        }
      }
    }
  } finally {
    pumping = false;
  }
}

const describe = (item) => (item.kind === 'event' ? `"${item.event}"` : `channel ${item.id}`);

function deliver(item) {
  if (item.kind === 'event') {
    const listener = listeners.get(item.id);
    if (listener) listener.handler({ event: item.event, id: item.id, payload: item.payload });
  } else if (item.kind === 'channel') {
    channels.get(item.id)?.onmessage?.(item.message);
  }
}

// Calls `handler` with {event, id, payload} for every `event` the back end sends; resolves with
// the function that stops listening.
export async function listen(event, handler) {
  const id = await invoke('plugin:event|listen', { event });
  listeners.set(id, { event, handler });
  pump();
  return () => unlisten(event, id);
}

export async function once(event, handler) {
  const stop = await listen(event, (message) => {
    stop();
    handler(message);
  });
  return stop;
}

export async function unlisten(event, id) {
  if (!listeners.delete(id)) return;
  await invoke('plugin:event|unlisten', { event, eventId: id });
}

export async function emit(event, payload) {
  await invoke('plugin:event|emit', { event, payload });
}

export async function emitTo(target, event, payload) {
  await invoke('plugin:event|emit_to', { target, event, payload });
}

// A channel that a command can stream messages into (the updater reports its download on one).
// Pass the channel itself as a command argument; it travels as its id.
export class Channel {
  constructor(onmessage) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    channels.set(this.id, this);
    pump();
  }
  close() {
    channels.delete(this.id);
  }
  toJSON() {
    return `__CHANNEL__:${this.id}`;
  }
}

// While a page records a key combination of its own, the program's global shortcuts let go of
// their keys, so that every combination reaches the page and none of them acts. Each call starts
// a hold and returns the function that ends it (a second call of that function does nothing);
// the shortcuts take their keys again when the last hold ends, and by themselves when the window
// is hidden or closed or its page loads anew. The requests go out one at a time, in order.
let keyHolds = 0;
let keysAsked = false;
let keyRequests = Promise.resolve();

function askForKeys() {
  keyRequests = keyRequests.then(async () => {
    const wanted = keyHolds > 0;
    if (wanted === keysAsked) return;
    keysAsked = wanted;
    try {
      await invoke('plugin:global-shortcut|set_listening', { listening: wanted });
    } catch {
      // Refused (the window is hidden): the shortcuts keep their keys, and the page still listens.
    }
  });
}

export function listenForKeys() {
  keyHolds += 1;
  askForKeys();
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    keyHolds -= 1;
    askForKeys();
  };
}

// The window whose page this is. Window commands always act on the calling window.
export function getCurrentWindow() {
  const call = (command, args) => invoke(`plugin:window|${command}`, args);
  return {
    hide: () => call('hide'),
    isVisible: () => call('is_visible'),
    scaleFactor: () => call('scale_factor'),
    innerPosition: () => call('inner_position'),
    outerPosition: () => call('outer_position'),
    innerSize: () => call('inner_size'),
    outerSize: () => call('outer_size'),
    title: () => call('title'),
    currentMonitor: () => call('current_monitor'),
    availableMonitors: () => call('available_monitors'),
  };
}
