// Importing a note into a workbook with the images it shows. Only image files (by extension) that
// lie inside the source's base folder are copied; a link that climbs out of the note's folder gets
// a flat name under "assets/" and is rewritten; anything else stays a link and is reported.
import { mimeTypeForPath } from '../notes/imageTypes';
import type { InvokeFn } from './sessionManager';

const IMAGE_LINK = /!\[[^\]]*\]\(([^)\s]+)\)/g;
const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;

export interface ImageCopy {
  // The link as written in the note.
  target: string;
  // The file to read, relative to the base folder.
  from: string;
  // Where it goes, relative to the new note's folder in the session.
  to: string;
}

export interface ImportPlan {
  markdown: string;
  copies: ImageCopy[];
  // Local links that are not copied (not an image, or outside the base folder).
  leftAsLinks: string[];
}

function decoded(target: string): string {
  try {
    return decodeURIComponent(target);
  } catch {
    return target;
  }
}

const segmentsOf = (path: string) => path.split(/[\\/]/);

// `folder` (relative to the base, "" for the base itself) joined with `path`; null when the result
// would leave the base or the path is rooted.
export function resolveInside(folder: string, path: string): string | null {
  if (/^[\\/]/.test(path) || /^[A-Za-z]:/.test(path)) return null;
  const kept = folder === '' ? [] : segmentsOf(folder).filter((s) => s !== '');
  for (const segment of segmentsOf(path)) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      if (kept.length === 0) return null;
      kept.pop();
    } else {
      kept.push(segment);
    }
  }
  return kept.length === 0 ? null : kept.join('/');
}

const encodePath = (path: string) => path.split('/').map(encodeURIComponent).join('/');

// `noteFolder` is the note's folder relative to the base ("" when the note sits in the base).
export function planNoteImport(markdown: string, noteFolder: string): ImportPlan {
  const copies: ImageCopy[] = [];
  const leftAsLinks: string[] = [];
  const used = new Set<string>();
  const rewritten = new Map<string, string>();
  const seen = new Set<string>();
  for (const match of markdown.matchAll(IMAGE_LINK)) {
    const target = match[1];
    if (seen.has(target) || rewritten.has(target)) continue;
    seen.add(target);
    if (SCHEME.test(target) || /^[/\\#]/.test(target)) continue;
    if ([...rewritten.values()].includes(target)) continue;
    const local = decoded(target);
    const from = resolveInside(noteFolder, local);
    if (from === null || mimeTypeForPath(local) === undefined) {
      leftAsLinks.push(target);
      continue;
    }
    const segments = segmentsOf(local);
    if (segments.includes('..')) {
      const leaf = segments[segments.length - 1] || 'image';
      let to = `assets/${leaf}`;
      for (let n = 2; used.has(to); n++) to = `assets/${n}-${leaf}`;
      used.add(to);
      copies.push({ target, from, to });
      rewritten.set(target, encodePath(to));
    } else {
      const to = local.replace(/^\.[\\/]/, '').replace(/\\/g, '/');
      used.add(to);
      copies.push({ target, from, to });
    }
  }
  let text = markdown;
  for (const [old, next] of rewritten) text = text.split(`](${old})`).join(`](${next})`);
  return { markdown: text, copies, leftAsLinks };
}

// Copies the planned images; a copy that fails is skipped and its link reported with the others.
export async function copyImages(
  invoke: InvokeFn,
  plan: ImportPlan,
  sourceBase: string,
  noteDir: string,
): Promise<{ markdown: string; leftAsLinks: string[] }> {
  let markdown = plan.markdown;
  const leftAsLinks = [...plan.leftAsLinks];
  for (const copy of plan.copies) {
    try {
      const bytes = await invoke<number[]>('vorn_read_asset', { baseDir: sourceBase, relativePath: copy.from });
      await invoke('vorn_write_asset', { baseDir: noteDir, relativePath: copy.to, bytes });
    } catch {
      const written = encodePath(copy.to);
      if (written !== copy.target) markdown = markdown.split(`](${written})`).join(`](${copy.target})`);
      leftAsLinks.push(copy.target);
    }
  }
  return { markdown, leftAsLinks };
}

export function leftAsLinksText(name: string, links: readonly string[]): string {
  return `Imported "${name}". These images were left as links because they are not image files inside the note's library: ${links.join(', ')}`;
}
