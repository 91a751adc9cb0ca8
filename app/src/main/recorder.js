// The recorder of one shortcut row: a click on its button listens for the next key combination on
// the whole document, for at most 10 s; the combination goes to the back end for validation and
// its normalised text into the row's input. While it listens, the program's global shortcuts let
// go of their keys (`listenForKeys`, which returns the function that ends that), and a page that
// is hidden stops listening.
import { shortcutText, isCancel, SUPER_CODES } from './shortcut.js';

export const LISTEN_MS = 10000;

// `validate(text)` resolves with the normalised text or rejects with the error text, which goes to
// `showError`. `timers` stands in for the window's timer functions in tests.
export function shortcutRecorder({
  button,
  hint,
  input,
  target,
  validate,
  showError,
  listenForKeys = () => () => {},
  timers = globalThis,
}) {
  let timer = null;
  let endKeys = () => {};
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

  const onVisibility = () => {
    if (target.visibilityState === 'hidden') stop();
  };

  function stop() {
    button.textContent = 'Record';
    hint.classList.add('hidden');
    target.removeEventListener('keydown', onKey, true);
    target.removeEventListener('keyup', onKeyUp, true);
    target.removeEventListener('visibilitychange', onVisibility);
    superDown.clear();
    timers.clearTimeout(timer);
    timer = null;
    endKeys();
    endKeys = () => {};
  }

  function start() {
    button.textContent = 'Listening...';
    hint.classList.remove('hidden');
    target.addEventListener('keydown', onKey, true);
    target.addEventListener('keyup', onKeyUp, true);
    target.addEventListener('visibilitychange', onVisibility);
    timer = timers.setTimeout(stop, LISTEN_MS);
    endKeys = listenForKeys();
  }

  const listening = () => timer !== null;
  button.addEventListener('click', () => (listening() ? stop() : start()));
  return { listening };
}
