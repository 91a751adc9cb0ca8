// The tab "Settings": the form filled from the stored record, the audio devices, the two shortcut
// recorders and the save.
import { formFromSettings, settingsFromForm, savedHotkeys } from './settings-form.js';
import { shortcutRecorder } from './recorder.js';

export function settingsTab(document, { invoke, showStatus, listenForKeys }) {
  const byId = (id) => document.getElementById(id);
  const hotkey = byId('hotkey');
  const screenshotHotkey = byId('screenshot-hotkey');
  const devices = byId('audio-device');
  const fps = byId('fps');
  const quality = byId('quality');
  const qualityValue = byId('quality-value');
  const showCursor = byId('show-cursor');
  const formats = [...document.querySelectorAll('input[name="output_format"]')];

  // Lists the devices; a device to select that is no longer listed leaves no option chosen.
  async function loadDevices(select) {
    let listed;
    try {
      listed = await invoke('list_audio_devices');
    } catch {
      return; // the select keeps what it has
    }
    const none = document.createElement('option');
    none.value = '';
    none.textContent = 'No audio';
    const options = [none];
    for (const device of listed) {
      const option = document.createElement('option');
      option.value = device;
      option.textContent = device;
      options.push(option);
    }
    devices.replaceChildren(...options);
    if (select) devices.value = select;
  }

  async function fill(settings) {
    const form = formFromSettings(settings);
    fps.value = form.fps;
    hotkey.value = form.hotkey;
    screenshotHotkey.value = form.screenshotHotkey;
    quality.value = String(form.quality);
    qualityValue.textContent = String(form.quality);
    showCursor.checked = form.showCursor;
    const format = formats.find((radio) => radio.value === form.outputFormat);
    if (format) format.checked = true;
    await loadDevices(form.audioDevice);
  }

  const current = () => ({
    fps: fps.value,
    hotkey: hotkey.value,
    screenshotHotkey: screenshotHotkey.value,
    quality: quality.value,
    showCursor: showCursor.checked,
    outputFormat: formats.find((radio) => radio.checked)?.value ?? null,
    audioDevice: devices.value,
  });

  async function save() {
    const form = current();
    try {
      const settings = settingsFromForm(await invoke('load_settings'), form);
      await invoke('register_hotkey', savedHotkeys(form));
      await invoke('save_settings', { settings });
    } catch (error) {
      showStatus(`Failed to save: ${error}`, 'error');
      return;
    }
    showStatus('Settings saved!', 'success');
  }

  const recorder = (button, hint, input) =>
    shortcutRecorder({
      button: byId(button),
      hint: byId(hint),
      input,
      target: document,
      validate: (text) => invoke('validate_hotkey', { hotkey: text }),
      showError: (text) => showStatus(text, 'error'),
      listenForKeys,
    });

  return {
    fill,
    attachSave: () => byId('save-settings').addEventListener('click', save),
    attachDevices: () => byId('refresh-devices').addEventListener('click', () => loadDevices('')),
    attachQuality: () => quality.addEventListener('input', () => (qualityValue.textContent = quality.value)),
    attachHotkeyRecorder: () => recorder('record-hotkey', 'hotkey-listening', hotkey),
    attachScreenshotRecorder: () => recorder('record-screenshot-hotkey', 'screenshot-hotkey-listening', screenshotHotkey),
  };
}
