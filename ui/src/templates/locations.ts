// Where templates live and how they are named: the two template folders, the tab ids of template
// notes, template workbook addresses, names of new workbook templates and what an import takes.
import type { Library, RemoteLibraryInfo } from '../foundation';
import { remoteWorkbookAddress } from '../workbooks/addresses';

export type TemplateScope = 'personal' | 'library';

export const DEFAULT_TEMPLATES_LOCATION = '.vorn/Templates';
export const TEMPLATE_TAB_PREFIX = 'template::';

const slashes = (p: string) => p.replace(/\\/g, '/');
const isAbsolute = (p: string) => /^[A-Za-z]:\//.test(p) || p.startsWith('/');

/** A library's templates folder relative to it; anything that could leave the library is ignored. */
export function templatesLocationOf(library: Pick<Library, 'templatesLocation'> | null | undefined): string {
  const trimmed = slashes((library?.templatesLocation ?? '').trim());
  if (trimmed === '' || isAbsolute(trimmed)) return DEFAULT_TEMPLATES_LOCATION;
  const location = trimmed.replace(/^\/+|\/+$/g, '');
  if (location === '' || location.split('/').includes('..')) return DEFAULT_TEMPLATES_LOCATION;
  return location;
}

function trimmedPath(p: string): string {
  return slashes(p).replace(/\/+$/, '');
}

// Drive paths and network paths compare without regard to case.
function comparable(p: string): string {
  return /^[A-Za-z]:\//.test(p + '/') || p.startsWith('//') ? p.toLowerCase() : p;
}

/** The path below `base`, "" for the base itself, null for anything outside it. */
export function relativePathInside(base: string, path: string): string | null {
  const b = trimmedPath(base);
  const p = trimmedPath(path);
  if (comparable(p) === comparable(b)) return '';
  if (!comparable(p).startsWith(`${comparable(b)}/`)) return null;
  const rest = p.slice(b.length + 1);
  return rest.split('/').includes('..') ? null : rest;
}

export function personalTemplateFolder(appDir: string): string {
  return `${slashes(appDir)}/Templates`;
}

export function libraryTemplateFolder(libraryPath: string, location: string): string {
  return `${slashes(libraryPath).replace(/\/+$/, '')}/${location}`;
}

/** The library's remote record, rooted at its templates folder. */
export function templatesRootedRemote(remote: RemoteLibraryInfo, location: string): RemoteLibraryInfo {
  const oldRoot = (remote.config?.root ?? '').replace(/^\/+|\/+$/g, '');
  const parts = [oldRoot, location].filter((p) => p !== '');
  return { ...remote, config: { ...remote.config, root: `/${parts.join('/')}` } };
}

export interface ParsedTemplateTabId {
  scope: TemplateScope;
  libraryId: string | null;
  itemId: string;
}

export function templateTabId(scope: TemplateScope, libraryId: string | null, itemId: string): string {
  const part = scope === 'personal' ? 'personal' : `lib:${libraryId ?? ''}`;
  return `${TEMPLATE_TAB_PREFIX}${part}::${itemId}`;
}

export function parseTemplateTabId(id: string): ParsedTemplateTabId | null {
  if (!id.startsWith(TEMPLATE_TAB_PREFIX)) return null;
  const rest = id.slice(TEMPLATE_TAB_PREFIX.length);
  // The scope part ends at the first "::" after "lib:", whose own colon does not count.
  const from = rest.startsWith('lib:') ? 4 : 0;
  const at = rest.indexOf('::', from);
  if (at < 0) return null;
  const part = rest.slice(0, at);
  const itemId = rest.slice(at + 2);
  if (part === 'personal') return { scope: 'personal', libraryId: null, itemId };
  if (part.startsWith('lib:')) return { scope: 'library', libraryId: part.slice(4) || null, itemId };
  return null;
}

export function isTemplateTabId(id: string): boolean {
  return parseTemplateTabId(id) !== null;
}

export interface TemplateFolders {
  personal: string | null;
  // The library's local template folder (none for a remote library).
  library: string | null;
  remoteLibraryId: string | null;
  location: string;
}

/** The address a template workbook opens under. */
export function templateWorkbookOpenPath(folders: TemplateFolders, scope: TemplateScope, itemId: string): string {
  if (scope === 'personal') return `${folders.personal ?? ''}/${itemId}`;
  if (folders.remoteLibraryId) return remoteWorkbookAddress(folders.remoteLibraryId, `${folders.location}/${itemId}`);
  return `${folders.library ?? ''}/${itemId}`;
}

/** "New Workbook", else the first "New Workbook N" (N = 1, 2, ...) that no template uses. */
export function nextWorkbookTemplateName(used: readonly string[]): string {
  const taken = new Set(used);
  if (!taken.has('New Workbook')) return 'New Workbook';
  for (let n = 1; ; n++) if (!taken.has(`New Workbook ${n}`)) return `New Workbook ${n}`;
}

/** The file name of a path that can be imported as a template (".md" or ".vorn", any case), else null. */
export function importableTemplateName(path: string): string | null {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  return /\.(md|vorn)$/i.test(name) ? name : null;
}

/** `name` ("Plan.md") when no file of `taken` has it (in any letter case), else "Plan 1.md", "Plan 2.md", ... */
export function freeTemplateName(name: string, taken: readonly string[]): string {
  const used = new Set(taken.map((t) => t.toLowerCase()));
  if (!used.has(name.toLowerCase())) return name;
  const dot = name.lastIndexOf('.');
  const [stem, extension] = [name.slice(0, dot), name.slice(dot)];
  for (let n = 1; ; n++) if (!used.has(`${stem} ${n}${extension}`.toLowerCase())) return `${stem} ${n}${extension}`;
}

// A template imported under another name than its file's, because that one was taken.
export interface RenamedTemplate {
  from: string;
  to: string;
}

const stemOf = (name: string) => name.replace(/\.(md|vorn)$/i, '');

export function importedTemplatesMessage(count: number, renamed: readonly RenamedTemplate[] = []): string {
  const kept = renamed.map((r) => ` "${stemOf(r.from)}" was already a template, so both are kept: the imported one is "${stemOf(r.to)}".`);
  return `Imported ${count} template${count === 1 ? '' : 's'}.${kept.join('')}`;
}
