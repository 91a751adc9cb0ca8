// The main window: the sign-in view and the signed-in view with its header and tabs.
import { invoke } from './lib/event.js';
import { SERVICE_URL } from './main/service.js';
import { versionLabel, isSignedIn, credentials, signedInSettings, signedOutSettings } from './main/account.js';

function start() {
  const byId = (id) => document.getElementById(id);
  const authView = byId('auth-view');
  const appView = byId('app-view');
  const authError = byId('auth-error');
  const emailInput = byId('auth-email');
  const passwordInput = byId('auth-password');
  const tabButtons = [...document.querySelectorAll('.tab-btn')];
  const tabPanels = [...document.querySelectorAll('.tab-content')];

  const clearAuthError = () => {
    authError.textContent = '';
    authError.classList.remove('error');
  };

  const showAuthError = (text) => {
    authError.textContent = text;
    authError.classList.add('error');
  };

  const showAuthView = () => {
    authView.classList.remove('hidden');
    appView.classList.add('hidden');
    clearAuthError();
  };

  const switchTab = (tab) => {
    for (const button of tabButtons) button.classList.toggle('active', button.dataset.tab === tab);
    for (const panel of tabPanels) panel.classList.toggle('active', panel.id === `tab-${tab}`);
  };

  const showAppView = () => {
    authView.classList.add('hidden');
    appView.classList.remove('hidden');
    switchTab('settings');
  };

  const chooseView = async () => {
    let settings;
    try {
      settings = await invoke('load_settings');
    } catch {
      showAuthView();
      return;
    }
    if (isSignedIn(settings)) showAppView();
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
      const settings = await invoke('load_settings');
      await invoke('save_settings', { settings: signedInSettings(settings, answer.api_key) });
    } catch (error) {
      showAuthError(String(error));
      return;
    }
    showAppView();
  };

  const signOut = async () => {
    try {
      const settings = await invoke('load_settings');
      await invoke('save_settings', { settings: signedOutSettings(settings) });
    } catch {
      return;
    }
    showAuthView();
  };

  chooseView();
  showVersion();
  byId('btn-login').addEventListener('click', () => authenticate('login_account'));
  byId('btn-register').addEventListener('click', () => authenticate('register_account'));
  byId('btn-logout').addEventListener('click', signOut);
  for (const button of tabButtons) {
    button.addEventListener('click', () => switchTab(button.dataset.tab));
  }
}

if (globalThis.document) start();
