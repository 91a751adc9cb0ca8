// The status line under the settings form: one message at a time, each cleared 3 s after it was
// shown. No timer is cancelled, so an earlier message's timer also clears a later message.
export const STATUS_MS = 3000;

export function statusLine(element, schedule = setTimeout) {
  return (text, kind) => {
    element.textContent = text;
    element.classList.remove('success', 'error');
    element.classList.add(kind);
    schedule(() => {
      element.textContent = '';
      element.classList.remove('success', 'error');
    }, STATUS_MS);
  };
}
