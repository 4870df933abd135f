// Durations: whole minutes, read from many text forms and written as "1d 4h 30m".
import { DEFAULT_MINUTES_PER_DAY } from './columnTypes';
import { textForm } from './textForm';

const NUM = String.raw`\d+(?:\.\d+)?`;
const PLAIN_MINUTES = new RegExp(`^${NUM}$`);
const HOURS_MINUTES = /^(\d+):(\d{1,2})$/;
const ISO_DURATION = new RegExp(`^p(?:(${NUM})d)?(?:t(?:(${NUM})h)?(?:(${NUM})m)?(?:(${NUM})s)?)?$`);
const UNIT_RUN = new RegExp(
  `(${NUM})\\s*(days|day|d|hours|hour|hrs|hr|h|minutes|minute|mins|min|m)(?![a-z])`,
  'g',
);

export function parseDuration(value: unknown, perDay: number = DEFAULT_MINUTES_PER_DAY): number | null {
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return null;
    return Math.max(0, Math.round(value));
  }
  const text = textForm(value).trim().toLowerCase();
  if (!text) return null;
  if (PLAIN_MINUTES.test(text)) return Math.round(Number(text));
  const hm = HOURS_MINUTES.exec(text);
  if (hm) return Number(hm[1]) * 60 + Number(hm[2]);
  const iso = ISO_DURATION.exec(text);
  if (iso && (iso[1] || iso[2] || iso[3] || iso[4])) {
    const n = (s: string | undefined) => (s ? Number(s) : 0);
    return Math.round(n(iso[1]) * perDay + n(iso[2]) * 60 + n(iso[3]) + n(iso[4]) / 60);
  }
  let total = 0;
  let found = false;
  for (const m of text.matchAll(UNIT_RUN)) {
    found = true;
    const amount = Number(m[1]);
    const unit = m[2];
    if (unit.startsWith('d')) total += amount * perDay;
    else if (unit.startsWith('h')) total += amount * 60;
    else total += amount;
  }
  return found ? Math.round(total) : null;
}

export function formatDuration(minutes: number, perDay: number = DEFAULT_MINUTES_PER_DAY): string {
  let total = Number.isFinite(minutes) ? Math.max(0, Math.round(minutes)) : 0;
  if (total === 0) return '0m';
  const day = perDay > 0 ? perDay : DEFAULT_MINUTES_PER_DAY;
  const days = Math.floor(total / day);
  total -= days * day;
  const hours = Math.floor(total / 60);
  const rest = total - hours * 60;
  const parts: string[] = [];
  if (days) parts.push(`${days}d`);
  if (hours) parts.push(`${hours}h`);
  if (rest) parts.push(`${rest}m`);
  return parts.join(' ');
}
