// The main window: the sign-in view and the signed-in view with its header and the tabs
// "Settings" and "Uploads". Everything it knows comes from the back end's commands and events.
import { invoke, listen, listenForKeys } from './lib/event.js';
import { SERVICE_URL } from './main/service.js';
import { versionLabel, isSignedIn, credentials, signedInSettings, signedOutSettings } from './main/account.js';
import { statusLine } from './main/status.js';
import { settingsTab } from './main/settings-tab.js';
import { uploadsTab } from './main/uploads-tab.js';
import { dangerZone } from './main/danger-zone.js';
import { checkForUpdate, relaunch } from './main/updater.js';
import { startUpdates } from './main/updates.js';

// The dialog service's message dialog, as a question (resolves true only for OK) and as a box
// that nobody waits for.
const ask = (message) =>
  invoke('plugin:dialog|message', { message, kind: 'warning', buttons: 'OkCancel' }).then(
    (answer) => answer === 'Ok',
    () => false, // a question that cannot be asked counts as declined
  );
const tell = (message) => {
  invoke('plugin:dialog|message', { message, kind: 'error' }).catch(() => {}); // nothing to do if it fails
};
const writeClipboard = (text) => {
  navigator.clipboard?.writeText(text).catch(() => {}); // a failed copy is not reported
};

function start() {
  const byId = (id) => document.getElementById(id);
  const authView = byId('auth-view');
  const appView = byId('app-view');
  const authError = byId('auth-error');
  const emailInput = byId('auth-email');
  const passwordInput = byId('auth-password');
  const tabButtons = [...document.querySelectorAll('.tab-btn')];
  const tabPanels = [...document.querySelectorAll('.tab-content')];

  // What is shown: "auth", "settings" or "history".
  let currentView = 'auth';

  const showStatus = statusLine(byId('status-message'));
  const settings = settingsTab(document, { invoke, showStatus, listenForKeys });
  const uploads = uploadsTab(document, { invoke, ask, tell, writeClipboard });

  const clearAuthError = () => {
    authError.textContent = '';
    authError.classList.remove('error');
  };

  const showAuthError = (text) => {
    authError.textContent = text;
    authError.classList.add('error');
  };

  const showAuthView = () => {
    currentView = 'auth';
    authView.classList.remove('hidden');
    appView.classList.add('hidden');
    clearAuthError();
  };

  const switchTab = (tab) => {
    currentView = tab;
    for (const button of tabButtons) button.classList.toggle('active', button.dataset.tab === tab);
    for (const panel of tabPanels) panel.classList.toggle('active', panel.id === `tab-${tab}`);
    if (tab === 'history') uploads.load();
  };

  const showAppView = () => {
    currentView = 'settings';
    authView.classList.add('hidden');
    appView.classList.remove('hidden');
    switchTab('settings');
    uploads.prepare();
  };

  const danger = dangerZone(document, { invoke, onDeleted: showAuthView });

  // The view is chosen only once the form, and with it the device list, is filled.
  const chooseView = async () => {
    let stored;
    try {
      stored = await invoke('load_settings');
    } catch {
      showAuthView();
      return;
    }
    await settings.fill(stored);
    if (isSignedIn(stored)) showAppView();
    else showAuthView();
  };

  const showVersion = async () => {
    try {
      byId('app-version').textContent = versionLabel(await invoke('get_app_version'));
    } catch (error) {
      console.error('Failed to load app version:', error);
    }
  };

  // Sign-in and registration differ only in the command; the key they answer is stored with the
  // page's own service address.
  const authenticate = async (command) => {
    clearAuthError();
    const given = credentials(emailInput.value, passwordInput.value);
    if (!given) {
      showAuthError('All fields are required');
      return;
    }
    try {
      const answer = await invoke(command, { serverUrl: SERVICE_URL, ...given });
      const stored = await invoke('load_settings');
      await invoke('save_settings', { settings: signedInSettings(stored, answer.api_key) });
    } catch (error) {
      showAuthError(String(error));
      return;
    }
    showAppView();
    invoke('check_quota').then(
      ({ used, limit }) => uploads.setQuota(used, limit),
      () => {}, // the bar keeps what it shows
    );
  };

  const signOut = async () => {
    try {
      const stored = await invoke('load_settings');
      await invoke('save_settings', { settings: signedOutSettings(stored) });
    } catch {
      return;
    }
    showAuthView();
  };

  // Started in this order, the first three running side by side.
  chooseView();
  showVersion();
  startUpdates(document, { check: checkForUpdate, relaunch, showStatus }, { listen });
  settings.attachSave();
  settings.attachDevices();
  settings.attachQuality();
  settings.attachHotkeyRecorder();
  uploads.attachRefresh();
  settings.attachScreenshotRecorder();
  byId('btn-login').addEventListener('click', () => authenticate('login_account'));
  byId('btn-register').addEventListener('click', () => authenticate('register_account'));
  byId('btn-logout').addEventListener('click', signOut);
  danger.attach();
  for (const button of tabButtons) {
    button.addEventListener('click', () => switchTab(button.dataset.tab));
  }
  listen('upload-complete', () => {
    if (currentView === 'history') uploads.load();
  });
}

// The typeface's style sheet waits, disabled, in the head until the page has loaded: fetched
// earlier, the page's load would wait on the font host, which offline fails only after a while.
function askForTypefaceOnLoad() {
  const enable = () => {
    const link = document.getElementById('web-font');
    if (link) link.disabled = false;
  };
  if (document.readyState === 'complete') enable();
  else window.addEventListener('load', enable, { once: true });
}

if (globalThis.document) {
  start();
  askForTypefaceOnLoad();
}
