// The shortcut recorder's reading of a key press: the physical key (its code, by its place on a US
// layout) and the modifiers held, in the text form that the shortcut commands take.

const MODIFIER_CODES = new Set([
  'ControlLeft',
  'ControlRight',
  'AltLeft',
  'AltRight',
  'ShiftLeft',
  'ShiftRight',
  'MetaLeft',
  'MetaRight',
]);

// The text of a press, or null for a press of a modifier key by itself.
export function shortcutText(event) {
  if (MODIFIER_CODES.has(event.code)) return null;
  const parts = [];
  if (event.ctrlKey) parts.push('Ctrl');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  if (event.metaKey) parts.push('Super');
  parts.push(event.code.replace(/^(Key|Digit)/, ''));
  return parts.join('+');
}

// Escape with no modifier held cancels the recording.
export function isCancel(event) {
  return event.code === 'Escape' && !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey;
}
