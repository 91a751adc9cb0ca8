// Sign-in, registration and sign-out: which view a stored record opens, and the records they store.
import { SERVICE_URL } from './service.js';

export function versionLabel(version) {
  return `v${version}`;
}

const isFilledText = (value) => typeof value === 'string' && value !== '';

// Signed in means a stored key for a stored service.
export function isSignedIn(settings) {
  return isFilledText(settings?.api_key) && isFilledText(settings?.server_url);
}

// The e-mail is trimmed, the password taken as typed; null when either is empty.
export function credentials(emailText, passwordText) {
  const email = emailText.trim();
  if (email === '' || passwordText === '') return null;
  return { email, password: passwordText };
}

export function signedInSettings(settings, apiKey) {
  return { ...settings, server_url: SERVICE_URL, api_key: apiKey };
}

export function signedOutSettings(settings) {
  return { ...settings, api_key: '' };
}
