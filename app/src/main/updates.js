// The header's update button: silent checks at start and every 6 hours, a reported check on
// request, and the download, install and relaunch of a found update with the button's progress.
export const CHECK_INTERVAL_MS = 21_600_000;
export const FAILURE_SHOWN_MS = 3000;

// `elements`: the button, its label, the progress track and its fill. `services`: check() (null
// or an update with version and downloadAndInstall(onEvent)), relaunch(), showStatus(text,
// kind), and the console and timer to use.
export function updateFlow(elements, services) {
  const { button, label, track, fill } = elements;
  const { check, relaunch, showStatus, log = console, schedule = setTimeout } = services;
  let pending = null;
  let installing = false;
  let received = 0;
  let total = 0;

  const runCheck = async (reported) => {
    if (installing) return;
    let update;
    try {
      update = await check();
    } catch (error) {
      log.error('Update check failed:', error);
      if (reported) showStatus(`Couldn't check for updates: ${error}`, 'error');
      return;
    }
    // An installation that began meanwhile keeps its update and hears nothing of this check.
    if (installing) return;
    if (update) {
      pending = update;
      button.classList.remove('hidden');
      if (reported) showStatus(`Version ${update.version} is available`, 'success');
    } else if (reported) {
      showStatus("You're on the latest version", 'success');
    }
  };

  const onEvent = (message) => {
    if (message.event === 'Started') {
      total = message.data?.contentLength ?? 0;
    } else if (message.event === 'Progress') {
      received += message.data?.chunkLength ?? 0;
      if (total > 0) fill.style.width = `${Math.min(100, (received / total) * 100)}%`;
    } else if (message.event === 'Finished') {
      fill.style.width = '100%';
      label.textContent = 'Restarting…';
    }
  };

  const install = async () => {
    if (!pending || installing) return;
    installing = true;
    button.disabled = true;
    label.textContent = 'Downloading…';
    track.classList.remove('hidden');
    received = 0;
    total = 0;
    try {
      await pending.downloadAndInstall(onEvent);
      await relaunch();
    } catch (error) {
      log.error('Update install failed:', error);
      installing = false;
      label.textContent = 'Update failed';
      showStatus(`Update failed: ${error}`, 'error');
      schedule(() => {
        button.disabled = false;
        label.textContent = 'Update available';
        track.classList.add('hidden');
        fill.style.width = '0%';
      }, FAILURE_SHOWN_MS);
    }
  };

  return { check: runCheck, install };
}

// Wires the flow into the page: the button, the silent checks and the reported one on
// "check-for-updates".
export function startUpdates(document, services, { listen, repeat = setInterval }) {
  const byId = (id) => document.getElementById(id);
  const flow = updateFlow(
    {
      button: byId('btn-update'),
      label: byId('update-btn-label'),
      track: byId('update-progress-track'),
      fill: byId('update-progress-fill'),
    },
    services,
  );
  byId('btn-update').addEventListener('click', () => flow.install());
  flow.check(false);
  repeat(() => flow.check(false), CHECK_INTERVAL_MS);
  listen('check-for-updates', () => flow.check(true));
  return flow;
}
