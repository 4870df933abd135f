// Images of a note: stored as files of the note's attachment folder, linked from the Markdown by a
// relative path, and shown in the reading view as object URLs.

import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { randomId } from '../foundation/ids';

export type InvokeCommand = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

export const INVALID_FILE_PATH = 'Invalid file path';

export { IMAGE_MIME_TYPES, mimeTypeForPath } from './imageTypes';

export function safeAttachmentName(name: string): string {
  // eslint-disable-next-line no-control-regex
  const safe = name.replace(/[<>:"/\\|?*\u0000-\u001f]/g, '_').trim();
  return safe === '' ? 'file' : safe;
}

export function attachmentFileName(fileName: string, id: string = randomId(8)): string {
  return `${id}-${safeAttachmentName(fileName === '' ? 'pasted-image' : fileName)}`;
}

// A path taken from a document stays inside its base folder: no absolute, rooted or
// drive-prefixed paths and no ".." segments, with "\" also taken as a separator.
export function isSafeRelativePath(path: string): boolean {
  if (path === '' || path.startsWith('/') || path.startsWith('\\') || /^[A-Za-z]:/.test(path)) return false;
  return !path.split(/[\\/]/).some((segment) => segment === '..');
}

const encodePath = (path: string): string => path.split('/').map(encodeURIComponent).join('/');

export interface AttachmentFile {
  name: string;
  type?: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export async function saveAttachment(
  invoke: InvokeCommand,
  baseDir: string,
  file: AttachmentFile,
  noteName?: string,
): Promise<string> {
  const bytes = Array.from(new Uint8Array(await file.arrayBuffer()));
  const fileName = attachmentFileName(file.name);
  // A note named only with dots would otherwise make a ".." folder segment.
  const folder = noteName !== undefined ? safeAttachmentName(noteName).replace(/^\.+$/, (dots) => '_'.repeat(dots.length)) : null;
  const relativePath = folder !== null ? `assets/${folder}/${fileName}` : `assets/${fileName}`;
  await invoke('vorn_write_asset', { baseDir, relativePath, bytes });
  return encodePath(relativePath);
}

export async function loadAttachmentUrl(
  invoke: InvokeCommand,
  baseDir: string,
  relativePath: string,
  mimeType?: string,
): Promise<string> {
  if (!isSafeRelativePath(relativePath)) throw new Error(INVALID_FILE_PATH);
  const bytes = await invoke<number[]>('vorn_read_asset', { baseDir, relativePath });
  const blob = new Blob([new Uint8Array(bytes)], mimeType ? { type: mimeType } : {});
  return URL.createObjectURL(blob);
}

export type SaveImage = (file: File) => Promise<string | null | undefined>;

function insertImageLink(view: EditorView, name: string, link: string, suffix = ''): void {
  const at = view.state.selection.main.from;
  const text = `![${name}](${link})${suffix}`;
  view.dispatch({
    changes: { from: at, insert: text },
    selection: EditorSelection.cursor(at + text.length),
    scrollIntoView: true,
    userEvent: 'input.paste',
  });
}

export async function insertPastedImage(view: EditorView, save: SaveImage, file: File): Promise<void> {
  const link = await save(file);
  if (link) insertImageLink(view, file.name, link);
}

export function pickAndInsertImages(view: EditorView, save: SaveImage): Promise<void> {
  return new Promise((resolve, reject) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = 'image/*';
    input.multiple = true;
    input.addEventListener('change', () => {
      const files = Array.from(input.files ?? []);
      (async () => {
        for (let i = 0; i < files.length; i++) {
          const link = await save(files[i]);
          if (!link) continue;
          insertImageLink(view, files[i].name, link, i < files.length - 1 ? '\n' : '');
        }
        view.focus();
      })().then(resolve, reject);
    });
    input.click();
  });
}

// Image links of a note: "![alt](target)". Local targets are decoded and kept when they stay
// inside the note's folder; web addresses and rooted paths are left alone.
const IMAGE_LINK = /!\[([^\]]*)\]\(([^)\s]+)\)/g;

export function localImageTargets(markdown: string): string[] {
  const seen = new Set<string>();
  for (const m of markdown.matchAll(IMAGE_LINK)) {
    const target = m[2];
    if (/^[a-z][a-z0-9+.-]*:/i.test(target) || /^[/\\#]/.test(target)) continue;
    let decoded = target;
    try {
      decoded = decodeURIComponent(target);
    } catch {
      // A target that does not decode stays as written.
    }
    if (isSafeRelativePath(decoded)) seen.add(decoded);
  }
  return [...seen];
}

// Replaces the targets of loaded images (keyed by decoded target) by their object URLs.
export function replaceImageTargets(markdown: string, urls: ReadonlyMap<string, string>): string {
  if (urls.size === 0) return markdown;
  return markdown.replace(IMAGE_LINK, (all, alt: string, target: string) => {
    let decoded = target;
    try {
      decoded = decodeURIComponent(target);
    } catch {
      // keep as written
    }
    const url = urls.get(decoded);
    return url ? `![${alt}](${url})` : all;
  });
}
