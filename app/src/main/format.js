// How the uploads tab writes sizes, dates and the quota.

const KB = 1024;
const MB = 1024 * 1024;

export function formatSize(bytes) {
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`;
  return `${(bytes / MB).toFixed(1)} MB`;
}

// The used share of the quota in per cent, unbounded; 0 without a limit.
export function quotaPercent(used, limit) {
  return limit > 0 ? (used / limit) * 100 : 0;
}

export function quotaBackground(percent) {
  if (percent > 90) return 'linear-gradient(90deg, #e5484d, #ff6b6b)';
  if (percent > 70) return 'linear-gradient(90deg, #f59e0b, #fbbf24)';
  return '#4f8cff';
}

export function quotaText(used, limit) {
  return `${formatSize(used)} / ${formatSize(limit)}`;
}

// Milliseconds since the epoch as the local date and the time in hours and minutes. The locale and
// time zone are the web view's own unless given. The formatters are made once for each locale and
// zone: making one costs far more than formatting, and a list formats two dates per row.
const formatters = new Map();

function dateFormatters(locales, timeZone) {
  const key = `${locales}|${timeZone}`;
  let made = formatters.get(key);
  if (!made) {
    made = {
      day: new Intl.DateTimeFormat(locales, { timeZone, year: 'numeric', month: 'numeric', day: 'numeric' }),
      time: new Intl.DateTimeFormat(locales, { timeZone, hour: '2-digit', minute: '2-digit' }),
    };
    formatters.set(key, made);
  }
  return made;
}

export function formatDate(ms, locales = undefined, timeZone = undefined) {
  const { day, time } = dateFormatters(locales, timeZone);
  return `${day.format(ms)} ${time.format(ms)}`;
}
