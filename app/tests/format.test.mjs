import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatSize, quotaPercent, quotaBackground, quotaText, formatDate } from '../src/main/format.js';

const BLUE = '#4f8cff';
const AMBER = 'linear-gradient(90deg, #f59e0b, #fbbf24)';
const RED = 'linear-gradient(90deg, #e5484d, #ff6b6b)';

test('sizes are bytes below 1 KiB, then KB and MB with one decimal, never larger', () => {
  const cases = [
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [200 * 1048576, '200.0 MB'],
    [5 * 1024 ** 3, '5120.0 MB'],
  ];
  for (const [bytes, text] of cases) assert.equal(formatSize(bytes), text, String(bytes));
});

test('the quota share picks blue up to 70 %, amber up to 90 %, red above', () => {
  const cases = [
    ['nothing of nothing', 0, 0, 0, BLUE],
    ['a used quota without limit', 5, 0, 0, BLUE],
    ['70 % exactly', 70, 100, 70, BLUE],
    ['just above 70 %', 701, 1000, 70.1, AMBER],
    ['90 % exactly', 90, 100, 90, AMBER],
    ['just above 90 %', 901, 1000, 90.1, RED],
    ['above the limit', 300, 200, 150, RED],
  ];
  for (const [name, used, limit, percent, background] of cases) {
    assert.ok(Math.abs(quotaPercent(used, limit) - percent) < 1e-9, name);
    assert.equal(quotaBackground(quotaPercent(used, limit)), background, name);
  }
});

test('the quota text is the used and the limit as sizes', () => {
  assert.equal(quotaText(0, 0), '0 B / 0 B');
  assert.equal(quotaText(0, 200 * 1048576), '0 B / 200.0 MB');
  assert.equal(quotaText(1536, 1048576), '1.5 KB / 1.0 MB');
});

test('a date is the local day and the time in two-digit hours and minutes', () => {
  assert.equal(formatDate(0, 'en-US', 'UTC'), '1/1/1970 12:00 AM');
  assert.equal(formatDate(Date.UTC(2026, 11, 16, 9, 5, 59), 'en-GB', 'UTC'), '16/12/2026 09:05');
  assert.equal(formatDate(Date.UTC(2026, 11, 16, 23, 30), 'de-DE', 'Europe/Berlin'), '17.12.2026 00:30');
  // Each locale and zone keeps formatters of its own.
  assert.equal(formatDate(Date.UTC(2026, 11, 16, 23, 30), 'en-GB', 'UTC'), '16/12/2026 23:30');
  const late = new Date(Date.UTC(2026, 11, 16, 23, 30));
  const own = `${late.toLocaleDateString()} ${late.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' })}`;
  assert.equal(formatDate(late.getTime()), own, "the web view's own locale and zone");
});
