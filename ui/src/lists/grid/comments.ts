// Texts of the row-actions column: the comment bubble's name, count and tooltip lines.
import type { Participant } from '../model';

/** A row comment as the grid reads it. */
export interface RowComment {
  targetId: string;
  author?: string;
  content?: string;
  createdAt?: string;
  [extra: string]: unknown;
}

export function commentsLabel(count: number): string {
  return `${count} comment${count === 1 ? '' : 's'}, open`;
}

export function commentCountBadge(count: number): string {
  return count > 9 ? '9+' : String(count);
}

const SHOWN = 4;
const LONGEST = 140;

/** The four newest comments, one line each, and "+n more…" for the rest. */
export function commentTooltipLines(comments: readonly RowComment[], participants?: readonly Participant[]): string[] {
  const names = new Map((participants ?? []).map((p) => [p.id, p.name]));
  const newest = [...comments].sort((a, b) => {
    const x = String(a.createdAt ?? '');
    const y = String(b.createdAt ?? '');
    return x < y ? 1 : x > y ? -1 : 0;
  });
  const lines = newest.slice(0, SHOWN).map((c) => {
    const author = String(c.author ?? '');
    const text = String(c.content ?? '').replace(/\s+/g, ' ').trim();
    return `${names.get(author) ?? author}: ${text.length > LONGEST ? `${text.slice(0, LONGEST - 1)}…` : text}`;
  });
  if (newest.length > SHOWN) lines.push(`+${newest.length - SHOWN} more…`);
  return lines;
}

export function groupCommentsByRow(comments: readonly RowComment[] | undefined): Record<string, RowComment[]> {
  const out: Record<string, RowComment[]> = {};
  for (const c of comments ?? []) {
    if (!c || typeof c.targetId !== 'string') continue;
    (out[c.targetId] ??= []).push(c);
  }
  return out;
}
