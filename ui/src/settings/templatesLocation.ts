// Where a library keeps its templates, as the storage-locations page shows and stores it.
export const DEFAULT_TEMPLATES_LOCATION = '.vorn/Templates';

const slashes = (path: string) => path.replace(/\\/g, '/');

/** The effective location: the stored one when it stays inside the library, else the default. */
export function templatesLocationOf(templatesLocation: string | undefined | null): string {
  const trimmed = (templatesLocation ?? '').trim();
  if (!trimmed) return DEFAULT_TEMPLATES_LOCATION;
  const forward = slashes(trimmed);
  const location = forward.replace(/^\/+|\/+$/g, '');
  if (!location || /^[A-Za-z]:\//.test(forward) || forward.startsWith('/') || location.split('/').includes('..')) {
    return DEFAULT_TEMPLATES_LOCATION;
  }
  return location;
}

function comparable(path: string): string {
  const p = slashes(path).replace(/\/+$/, '');
  return /^[A-Za-z]:\//.test(p) || p.startsWith('//') ? p.toLowerCase() : p;
}

/** `path` relative to `base`: "" for the base itself, null outside it or through "..". */
export function relativePathInside(base: string, path: string): string | null {
  const b = comparable(base);
  const p = comparable(path);
  if (p === b) return '';
  if (!p.startsWith(`${b}/`)) return null;
  const rest = p.slice(b.length + 1);
  return rest.split('/').includes('..') ? null : rest;
}

/** The library folder with "/" separators and no trailing one. */
export function libraryFolderText(path: string): string {
  return slashes(path).replace(/\/+$/, '');
}
