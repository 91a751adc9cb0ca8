// The recorder of one shortcut row: a click on its button listens for the next key combination on
// the whole document, for at most 10 s; the combination goes to the back end for validation and
// its normalised text into the row's input.
import { shortcutText, isCancel, SUPER_CODES } from './shortcut.js';

export const LISTEN_MS = 10000;

// `validate(text)` resolves with the normalised text or rejects with the error text, which goes to
// `showError`. `timers` stands in for the window's timer functions in tests.
export function shortcutRecorder({ button, hint, input, target, validate, showError, timers = globalThis }) {
  let timer = null;
  const superDown = new Set();

  const onKeyUp = (event) => superDown.delete(event.code);

  const onKey = (event) => {
    event.preventDefault();
    event.stopPropagation();
    if (SUPER_CODES.has(event.code)) superDown.add(event.code);
    if (isCancel(event) && superDown.size === 0) {
      stop();
      return;
    }
    const text = shortcutText(event, superDown.size > 0);
    if (text === null) return;
    stop();
    validate(text).then(
      (normalised) => {
        input.value = normalised;
      },
      (error) => showError(String(error)),
    );
  };

  function stop() {
    button.textContent = 'Record';
    hint.classList.add('hidden');
    target.removeEventListener('keydown', onKey, true);
    target.removeEventListener('keyup', onKeyUp, true);
    superDown.clear();
    timers.clearTimeout(timer);
    timer = null;
  }

  function start() {
    button.textContent = 'Listening...';
    hint.classList.remove('hidden');
    target.addEventListener('keydown', onKey, true);
    target.addEventListener('keyup', onKeyUp, true);
    timer = timers.setTimeout(stop, LISTEN_MS);
  }

  const listening = () => timer !== null;
  button.addEventListener('click', () => (listening() ? stop() : start()));
  return { listening };
}
