// The settings form's values: what a stored record shows, and the record that a save stores.

export const DEFAULT_HOTKEY = 'Ctrl+Shift+G';
export const DEFAULT_SCREENSHOT_HOTKEY = 'Ctrl+Shift+S';
const DEFAULT_QUALITY = 50;
const DEFAULT_FORMAT = 'both';

// The form's fields for a stored record. A format that has no tile is left to the form (null).
export function formFromSettings(settings) {
  return {
    fps: String(settings.fps),
    hotkey: settings.hotkey || DEFAULT_HOTKEY,
    screenshotHotkey: settings.screenshot_hotkey || DEFAULT_SCREENSHOT_HOTKEY,
    quality: settings.quality ?? DEFAULT_QUALITY,
    showCursor: settings.show_cursor !== false,
    outputFormat: settings.output_format || DEFAULT_FORMAT,
    audioDevice: settings.audio_device,
  };
}

// The two shortcuts that a save registers.
export function savedHotkeys(form) {
  return {
    hotkey: form.hotkey || DEFAULT_HOTKEY,
    screenshotHotkey: form.screenshotHotkey || DEFAULT_SCREENSHOT_HOTKEY,
  };
}

// The record to store: the loaded one with the form's fields put in; server_url and api_key stay.
// A frame rate that reads as no number stays no number, so that the back end refuses the record.
export function settingsFromForm(loaded, form) {
  const { hotkey, screenshotHotkey } = savedHotkeys(form);
  return {
    ...loaded,
    audio_device: form.audioDevice,
    fps: Number.parseInt(form.fps, 10),
    hotkey,
    screenshot_hotkey: screenshotHotkey,
    output_format: form.outputFormat ?? DEFAULT_FORMAT,
    quality: Number.parseInt(form.quality, 10) || DEFAULT_QUALITY,
    show_cursor: form.showCursor,
  };
}
