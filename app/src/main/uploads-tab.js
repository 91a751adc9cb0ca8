// The tab "Uploads": the quota bar and the list of the user's uploads with their thumbnails, copy
// and delete buttons. Texts of the service go into the page as text only; its media addresses only
// become sources of image and video elements.
import { quotaPercent, quotaBackground, quotaText } from './format.js';
import { entryKind, kindLabel, metaText, stillTime } from './uploads.js';
import { icon } from './icons.js';

const COPIED_MS = 1500;
const NO_UPLOADS = 'No uploads yet';
// How far below and above the view a row starts loading its media.
const NEAR_VIEW_PX = 300;
const NEAR_VIEW = `${NEAR_VIEW_PX}px 0px`;
// The rows of a list go into the page a lot at a time, so that a long list never holds the page
// for long: building, styling, laying out and painting 200 rows at once held it for a good part of
// a second. The first lot fills the view. Each lot waits for the frame that shows what came before
// it (the tab itself, for the first) and then for a task of its own, behind whatever else the page
// has to do. Every frame costs a little for each row already in the list, so past the first
// hundred rows the lots grow with the list: a list of thousands takes a few dozen lots, not
// hundreds. A hidden page paints no frames; its lots follow one another at a slower pace.
const FIRST_ROWS = 8;
const ROWS_AT_ONCE = 25;
const lotSize = (listed) => (listed === 0 ? FIRST_ROWS : Math.max(ROWS_AT_ONCE, Math.floor(listed / 4)));
const HIDDEN_PACE_MS = 100;
const taskTurn = () =>
  new Promise((resume) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resume;
    channel.port2.postMessage(null);
  });
const nextLotTime = async () => {
  await new Promise((resume) => {
    requestAnimationFrame(resume);
    setTimeout(resume, HIDDEN_PACE_MS);
  });
  await taskTurn();
};

// `invoke` calls a command; `ask(text)` resolves true only for OK; `tell(text)` shows a message box.
export function uploadsTab(document, { invoke, ask, tell, writeClipboard }) {
  const byId = (id) => document.getElementById(id);
  const list = byId('history-list');
  const empty = byId('history-empty');
  const quotaFill = byId('quota-fill');
  const quota = byId('quota-text');

  const element = (tag, className, text) => {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  };

  // A row asks the service for its media only when it comes near the view, so that a long list
  // loads the few pictures that are seen and not all of them at once.
  const pending = new Map();
  const watcher = new IntersectionObserver(
    (changes) => {
      for (const { target, isIntersecting } of changes) {
        const start = pending.get(target);
        if (!isIntersecting || !start) continue; // a row of an earlier list may still be reported
        watcher.unobserve(target);
        pending.delete(target);
        start();
      }
    },
    { rootMargin: NEAR_VIEW },
  );
  // Rows of the first lot already near the view start at once instead of a frame later; the
  // others are watched. (Asking every lot where its rows are would lay out the whole list again
  // for each lot.)
  const watchRows = (rows, first) => {
    for (const row of rows) {
      const start = pending.get(row);
      if (!start) continue;
      const place = first && row.getBoundingClientRect();
      if (place && place.height > 0 && place.top < innerHeight + NEAR_VIEW_PX && place.bottom > -NEAR_VIEW_PX) {
        pending.delete(row);
        start();
      } else {
        watcher.observe(row);
      }
    }
  };
  // Every emptying of the list ends the putting in of the rows that a load was still adding.
  let emptied = 0;
  const clearList = () => {
    emptied += 1;
    watcher.disconnect();
    list.replaceChildren();
  };
  // How many rows of the list shown are still to be put in.
  let rowsToCome = 0;
  // The rows of the last list shown, by everything their entry says. A reload keeps the row of an
  // entry that has not changed, with its loaded media, instead of building it again: rows that
  // are let go stay in memory until the script heap is next collected, so rebuilding 200 rows at
  // every opening of the tab would make the page grow with every opening.
  let shownRows = new Map();

  const showEmpty = (text) => {
    empty.textContent = text;
    empty.classList.remove('hidden');
  };

  function setQuota(used, limit) {
    const percent = quotaPercent(used, limit);
    quotaFill.style.width = `${percent}%`;
    quotaFill.style.background = quotaBackground(percent);
    quota.textContent = quotaText(used, limit);
  }

  const mediaLayer = (tag, className) => {
    const layer = element(tag, className);
    if (tag === 'video') {
      layer.muted = true;
      layer.loop = true;
      layer.playsInline = true;
    }
    return layer;
  };

  const play = (video) => {
    video.currentTime = 0;
    video.play()?.catch(() => {}); // a refused play is of no consequence
  };

  // The media of a thumbnail box, and what starts loading them.
  function thumbnail(box, entry, kind) {
    const placeholder = box.firstChild;

    // An image that covers the box once it has loaded and is decoded, off the script thread; a
    // failed load leaves the placeholder.
    const image = () => {
      const picture = mediaLayer('img', 'thumb-media');
      picture.alt = '';
      picture.decoding = 'async';
      picture.addEventListener('load', () => {
        picture.decode().then(
          () => {
            placeholder.classList.add('hidden');
            if (!picture.isConnected) box.append(picture);
          },
          () => {}, // a picture that cannot be decoded leaves the placeholder too
        );
      });
      return picture;
    };

    if (entry.thumb_url) {
      const picture = image();
      const start = () => (picture.src = entry.thumb_url);
      if (kind === 'gif') {
        box.addEventListener('mouseenter', () => (picture.src = entry.url));
        box.addEventListener('mouseleave', () => (picture.src = entry.thumb_url));
        return start;
      }
      let video = null;
      box.addEventListener('mouseenter', () => {
        if (!video) {
          video = mediaLayer('video', 'thumb-media thumb-video');
          video.addEventListener('playing', () => video.classList.add('shown'));
          video.src = entry.url;
          box.append(video);
        }
        play(video);
      });
      box.addEventListener('mouseleave', () => {
        if (!video) return;
        video.pause();
        video.classList.remove('shown');
      });
      return start;
    }

    if (kind === 'gif') {
      const picture = image();
      return () => (picture.src = entry.url);
    }
    const video = mediaLayer('video', 'thumb-media thumb-video');
    video.preload = 'metadata';
    let still = 0;
    video.addEventListener('loadedmetadata', () => {
      still = stillTime(video.duration);
      video.currentTime = still;
    });
    video.addEventListener('seeked', () => {
      placeholder.classList.add('hidden');
      video.classList.add('shown');
    }, { once: true });
    box.append(video);
    box.addEventListener('mouseenter', () => {
      if (video.classList.contains('shown')) play(video);
    });
    box.addEventListener('mouseleave', () => {
      video.pause();
      video.currentTime = still;
    });
    return () => (video.src = entry.url);
  }

  function copyButton(button, entry) {
    button.addEventListener('click', () => {
      writeClipboard(entry.page_url);
      button.replaceChildren(icon(document, 'check'));
      button.classList.add('copied');
      setTimeout(() => {
        button.replaceChildren(icon(document, 'copy'));
        button.classList.remove('copied');
      }, COPIED_MS);
    });
  }

  function deleteButton(button, entry, row) {
    button.addEventListener('click', async () => {
      if (!(await ask('Delete this file permanently?'))) return;
      let answer;
      try {
        answer = await invoke('delete_upload', { fileId: entry.id });
      } catch (error) {
        tell(`Delete failed: ${error}`);
        return;
      }
      row.remove();
      pending.delete(row);
      for (const [key, shown] of shownRows) if (shown === row) shownRows.delete(key);
      setQuota(answer.used, answer.limit);
      if (!list.firstChild && rowsToCome === 0) showEmpty(NO_UPLOADS);
    });
  }

  const iconButton = (className, title, name) => {
    const button = element('button', className);
    button.type = 'button';
    button.title = title;
    button.append(icon(document, name));
    return button;
  };

  // A row of each kind without its entry's texts and handlers; every row is a copy of one.
  function rowOfKind(kind) {
    const item = element('div', 'history-item');
    const box = element('div', `history-thumb thumb-${kind}`);
    const placeholder = element('div', 'history-thumb-placeholder');
    placeholder.append(icon(document, kind === 'gif' ? 'film' : 'video'), element('span', 'thumb-type-label', kindLabel(kind)));
    box.append(placeholder);
    const info = element('div', 'history-info');
    const typeRow = element('div', 'history-type-row');
    typeRow.append(element('span', `history-type type-${kind}`, kindLabel(kind)));
    info.append(typeRow, element('div', 'history-url'), element('div', 'history-meta'));
    const actions = element('div', 'history-actions');
    actions.append(iconButton('btn-icon copy-btn', 'Copy link', 'copy'), iconButton('btn-icon danger delete-btn', 'Delete', 'trash'));
    item.append(box, info, actions);
    return item;
  }
  const rowsOfKind = { gif: rowOfKind('gif'), mp4: rowOfKind('mp4') };

  // Lays out the parts of the tab and a row once out of sight and makes the date formats, one a
  // task, so that the tab's first opening finds the typefaces of its texts and the formats ready.
  // Each face the page names before the one it finds costs a slow lookup of its own for every size
  // and weight of text, and the first date format loads the locale's data: together they held the
  // first opening for tens of milliseconds. Nothing of it stays in the page.
  let prepared = false;
  const layOutOfSight = (piece) => {
    const outOfSight = element('div', 'out-of-sight');
    outOfSight.append(piece);
    document.body.append(outOfSight);
    void outOfSight.offsetHeight; // lays it out now
    outOfSight.remove();
  };
  const sampleRow = () => {
    const sample = rowsOfKind.mp4.cloneNode(true);
    const [url, meta] = [...sample.children[1].children].slice(1);
    // Long enough to be cut short with an ellipsis, as long addresses are.
    url.textContent = `https://localhost/v/${'long'.repeat(40)}`;
    meta.textContent = metaText({ size: 1, created_at: 0 });
    return sample;
  };
  async function prepare() {
    if (prepared) return;
    prepared = true;
    await nextLotTime();
    const tab = byId('tab-history').cloneNode(true);
    for (const named of [tab, ...tab.querySelectorAll('[id]')]) named.removeAttribute('id');
    const steps = [
      ...[...tab.children].map((part) => () => layOutOfSight(part)),
      () => metaText({ size: 1, created_at: 0 }), // makes the date formats
      () => layOutOfSight(sampleRow()),
    ];
    for (const step of steps) {
      await taskTurn();
      step();
    }
  }

  function row(entry) {
    const kind = entryKind(entry);
    const item = rowsOfKind[kind].cloneNode(true);
    const [box, info, actions] = item.children;
    const [, url, meta] = info.children;
    url.textContent = entry.page_url;
    meta.textContent = metaText(entry);
    const [copy, remove] = actions.children;
    copyButton(copy, entry);
    deleteButton(remove, entry, item);
    pending.set(item, thumbnail(box, entry, kind));
    return item;
  }

  // Overlapping loads each empty the list when they complete, so the last to complete is shown.
  async function load() {
    clearList();
    let answer;
    try {
      answer = await invoke('list_uploads');
    } catch (error) {
      clearList();
      rowsToCome = 0;
      shownRows = new Map();
      pending.clear();
      showEmpty(`Failed to load uploads: ${error}`);
      return;
    }
    clearList();
    const mine = emptied;
    setQuota(answer.used, answer.limit);
    const earlier = shownRows;
    shownRows = new Map();
    const planned = answer.uploads.map((entry) => {
      const key = JSON.stringify(entry);
      const item = earlier.get(key);
      if (!item) return { entry, key };
      earlier.delete(key); // an entry listed twice gets a row of its own each time
      shownRows.set(key, item);
      return { entry, key, item };
    });
    // Rows no longer listed load nothing more.
    for (const gone of earlier.values()) pending.delete(gone);
    rowsToCome = planned.length;
    if (planned.length === 0) {
      showEmpty(NO_UPLOADS);
      return;
    }
    empty.classList.add('hidden');
    for (let next = 0; next < planned.length; ) {
      await nextLotTime();
      if (emptied !== mine) return;
      const lot = planned.slice(next, next + lotSize(next)).map((plan) => {
        if (!plan.item) {
          plan.item = row(plan.entry);
          shownRows.set(plan.key, plan.item);
        }
        return plan.item;
      });
      list.append(...lot);
      watchRows(lot, next === 0);
      next += lot.length;
      rowsToCome = planned.length - next;
    }
  }

  return { load, setQuota, prepare, attachRefresh: () => byId('refresh-history').addEventListener('click', load) };
}
