// What one row of the upload list shows of an entry.
import { formatSize, formatDate } from './format.js';

export function entryKind(entry) {
  return entry.file_type === 'gif' ? 'gif' : 'mp4';
}

export function kindLabel(kind) {
  return kind === 'gif' ? 'GIF' : 'MP4';
}

export function metaText(entry, locales = undefined, timeZone = undefined) {
  return `${formatSize(entry.size)} · ${formatDate(entry.created_at, locales, timeZone)}`;
}

// The time an MP4 without a thumbnail shows as its still: 0.15 s in, or 5 % of a short video.
export function stillTime(duration) {
  return Math.min(0.15, duration * 0.05);
}
