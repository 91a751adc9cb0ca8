// The window shell's updater and process services, as the main page calls them.
import { invoke, Channel } from '../lib/event.js';

// Asks the updater service for a newer version: null when there is none, else the update with
// its version text and a way to download and install it.
export async function checkForUpdate() {
  const found = await invoke('plugin:updater|check');
  if (!found) return null;
  return {
    version: found.version,
    // Resolves once the update is downloaded, its signature checked and the program replaced;
    // `onEvent` gets {event: 'Started', data: {contentLength}}, {event: 'Progress', data:
    // {chunkLength}} and {event: 'Finished'} in that order.
    async downloadAndInstall(onEvent) {
      let finished;
      const sawFinished = new Promise((resolve) => {
        finished = resolve;
      });
      const channel = new Channel((message) => {
        onEvent(message);
        if (message?.event === 'Finished') finished();
      });
      try {
        await invoke('plugin:updater|download_and_install', { rid: found.rid, onEvent: channel });
        // The answer may overtake the channel's last message; the service sent it before answering.
        await sawFinished;
      } finally {
        channel.close();
      }
    },
  };
}

export const relaunch = () => invoke('plugin:process|restart');
