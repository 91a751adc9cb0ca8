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
  'OSLeft',
  'OSRight',
]);

// The Command key. WebKitGTK names the Super key by the older codes OSLeft and OSRight and does not
// report it as held (metaKey stays false), so the recorder follows its presses itself.
export const SUPER_CODES = new Set(['MetaLeft', 'MetaRight', 'OSLeft', 'OSRight']);

// The text of a press, or null for a press of a modifier key by itself. `superHeld` says that a
// Super key is down although the event does not say so.
export function shortcutText(event, superHeld = false) {
  if (MODIFIER_CODES.has(event.code)) return null;
  const parts = [];
  if (event.ctrlKey) parts.push('Ctrl');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  if (event.metaKey || superHeld) parts.push('Super');
  parts.push(event.code.replace(/^(Key|Digit)/, ''));
  return parts.join('+');
}

// Escape with no modifier held cancels the recording.
export function isCancel(event) {
  return event.code === 'Escape' && !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey;
}
