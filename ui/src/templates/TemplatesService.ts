// Templates: notes and workbooks kept in the personal template folder of the application directory
// and in the active library's template folder. The service lists both scopes, offers the choices
// of the New menus, serves template notes as tabs, and carries out the templates panel's
// operations.
import type { Library, RemoteLibraryInfo } from '../foundation';
import { LibraryRepository, type DocumentPayload, type FolderEntry, type LibraryItem } from '../libraries';
import type { InvokeFn, OpenWorkbookSession } from '../workbooks/sessionManager';
import {
  freeTemplateName,
  importableTemplateName,
  libraryTemplateFolder,
  nextWorkbookTemplateName,
  parseTemplateTabId,
  personalTemplateFolder,
  templateTabId,
  templateWorkbookOpenPath,
  templatesLocationOf,
  templatesRootedRemote,
  type RenamedTemplate,
  type TemplateFolders,
  type TemplateScope,
} from './locations';

const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export const listTemplateLabel = (list: string, workbook: string) => `${list} (${workbook})`;

export const TEMPLATE_LIBRARY_UNAVAILABLE = 'The template library is unavailable.';
export const NOT_A_TEMPLATE_TAB = 'Not a template tab id: ';

export interface ScopeState {
  items: LibraryItem[];
  folders: FolderEntry[];
}

export interface NoteTemplateChoice {
  workbookPath: '';
  doc: LibraryItem;
  source: TemplateScope;
  sourceLibraryId: string;
}

export interface WorkbookTemplateChoice {
  workbook: { path: string; name: string; isWorkbook: true; updatedAt: string };
  source: TemplateScope;
  sourceLibraryId: string;
}

export interface ListTemplateChoice {
  workbookPath: string;
  doc: { id: string; name: string };
  source: TemplateScope;
}

export interface TemplatesSnapshot {
  personal: ScopeState;
  library: ScopeState;
  noteTemplateChoices: NoteTemplateChoice[];
  workbookTemplateChoices: WorkbookTemplateChoice[];
  listDocTemplateChoices: ListTemplateChoice[];
}

export interface TemplatesInputs {
  desktop: boolean;
  appDir: string | null;
  activeLibrary: Library | null;
  libraries: readonly Library[];
}

export interface TemplateSessions {
  isSessionOpen(address: string): boolean;
  getOrOpenSession(address: string, password?: string | null): Promise<OpenWorkbookSession>;
  closeSession(address: string): Promise<unknown>;
}

export interface TemplatesDeps {
  invoke: InvokeFn;
  requireAppDir(): Promise<string>;
  sessions: TemplateSessions;
  createTemplateWorkbook(address: string, name: string, templatesRemote?: RemoteLibraryInfo): Promise<string>;
  makeRepository(options: { libraryPath: string | null; remote: RemoteLibraryInfo | null }): LibraryRepository;
  warn(message: string, error: unknown): void;
}

const EMPTY_SCOPE: ScopeState = { items: [], folders: [] };
const isTemplateItem = (i: LibraryItem) => i.kind === 'note' || i.kind === 'workbook';

export class TemplatesService {
  private inputs: TemplatesInputs = { desktop: false, appDir: null, activeLibrary: null, libraries: [] };
  private repositories: Record<TemplateScope, LibraryRepository | null> = { personal: null, library: null };
  private snapshot: TemplatesSnapshot = {
    personal: EMPTY_SCOPE,
    library: EMPTY_SCOPE,
    noteTemplateChoices: [],
    workbookTemplateChoices: [],
    listDocTemplateChoices: [],
  };
  private readonly listeners = new Set<() => void>();
  private generation = 0;

  constructor(private readonly deps: TemplatesDeps) {}

  // ---- the store ----

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): TemplatesSnapshot => this.snapshot;

  private publish(next: Partial<TemplatesSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...next };
    for (const listener of this.listeners) listener();
  }

  // ---- inputs and scopes ----

  /** New inputs rebuild the repositories and relist. */
  setInputs(inputs: TemplatesInputs): Promise<void> {
    this.inputs = inputs;
    this.repositories = { personal: this.buildRepository('personal'), library: this.buildRepository('library') };
    return this.refresh();
  }

  get enabled(): boolean {
    return this.inputs.desktop;
  }
  get personalEnabled(): boolean {
    return this.inputs.desktop && Boolean(this.inputs.appDir);
  }
  get libraryEnabled(): boolean {
    return this.inputs.desktop && this.inputs.activeLibrary !== null;
  }
  get libraryScopeLabel(): string {
    return this.inputs.activeLibrary ? `${this.inputs.activeLibrary.name} templates` : 'This library';
  }

  private scopeEnabled(scope: TemplateScope): boolean {
    return scope === 'personal' ? this.personalEnabled : this.libraryEnabled;
  }

  private folders(library: Library | null = this.inputs.activeLibrary): TemplateFolders {
    const location = templatesLocationOf(library);
    const remote = library?.kind === 'remote';
    return {
      personal: this.inputs.appDir ? personalTemplateFolder(this.inputs.appDir) : null,
      library: library && !remote && library.path ? libraryTemplateFolder(library.path, location) : null,
      remoteLibraryId: library && remote ? library.id : null,
      location,
    };
  }

  private templatesRemote(library: Library | null = this.inputs.activeLibrary): RemoteLibraryInfo | null {
    return library?.kind === 'remote' && library.remote ? templatesRootedRemote(library.remote, templatesLocationOf(library)) : null;
  }

  private repositoryFor(scope: TemplateScope, library: Library | null): LibraryRepository | null {
    if (scope === 'personal') {
      const folder = this.folders(library).personal;
      return this.personalEnabled && folder ? this.deps.makeRepository({ libraryPath: folder, remote: null }) : null;
    }
    if (!this.inputs.desktop || !library) return null;
    const remote = this.templatesRemote(library);
    if (remote) return this.deps.makeRepository({ libraryPath: null, remote });
    const folder = this.folders(library).library;
    return folder ? this.deps.makeRepository({ libraryPath: folder, remote: null }) : null;
  }

  private buildRepository(scope: TemplateScope): LibraryRepository | null {
    return this.repositoryFor(scope, this.inputs.activeLibrary);
  }

  private repository(scope: TemplateScope): LibraryRepository {
    const repository = this.repositories[scope];
    if (!repository) throw new Error(TEMPLATE_LIBRARY_UNAVAILABLE);
    return repository;
  }

  canRestructure(scope: TemplateScope): boolean {
    const repository = this.repositories[scope];
    return repository !== null && !repository.isRemoteBacked;
  }

  templateWorkbookOpenPath(scope: TemplateScope, itemId: string): string {
    return templateWorkbookOpenPath(this.folders(), scope, itemId);
  }

  private sourceLibraryId(scope: TemplateScope): string {
    return scope === 'personal' ? 'personal' : (this.inputs.activeLibrary?.id ?? '');
  }

  // ---- listing ----

  private async listScope(scope: TemplateScope): Promise<ScopeState> {
    const repository = this.scopeEnabled(scope) ? this.repositories[scope] : null;
    if (!repository) return EMPTY_SCOPE;
    try {
      const [items, folders] = await Promise.all([repository.list(), repository.listFolders()]);
      return { items: items.filter(isTemplateItem), folders };
    } catch (error) {
      this.deps.warn("Couldn't read a template folder:", error);
      return EMPTY_SCOPE;
    }
  }

  // The lists of a template workbook, from its manifest; the workbook stays as open as it was.
  private async listsOf(address: string, name: string, source: TemplateScope): Promise<ListTemplateChoice[]> {
    const { sessions } = this.deps;
    const wasOpen = sessions.isSessionOpen(address);
    try {
      const session = await sessions.getOrOpenSession(address, null);
      return session.manifest.documents
        .filter((d) => d.kind === 'list')
        // Named with their workbook: lists of several templates often share a name ("Sheet 1").
        .map((d) => ({ workbookPath: address, doc: { id: d.id, name: listTemplateLabel(d.name, name) }, source }));
    } catch (error) {
      this.deps.warn(`Couldn't read template workbook "${name}":`, error);
      return [];
    } finally {
      if (!wasOpen) await sessions.closeSession(address).catch(() => undefined);
    }
  }

  async refresh(): Promise<void> {
    const generation = ++this.generation;
    const [personal, library] = await Promise.all([this.listScope('personal'), this.listScope('library')]);
    if (generation !== this.generation) return;
    // Menus show each source's templates by name, numbers in order ("New Workbook" before "New Workbook 1").
    const scoped = (scope: TemplateScope, state: ScopeState) =>
      [...state.items].sort((a, b) => byName.compare(a.name, b.name)).map((item) => ({ scope, item }));
    const all = [...scoped('personal', personal), ...scoped('library', library)];
    const noteTemplateChoices: NoteTemplateChoice[] = all
      .filter(({ item }) => item.kind === 'note')
      .map(({ scope, item }) => ({ workbookPath: '', doc: item, source: scope, sourceLibraryId: this.sourceLibraryId(scope) }));
    const workbookTemplateChoices: WorkbookTemplateChoice[] = all
      .filter(({ item }) => item.kind === 'workbook')
      .map(({ scope, item }) => ({
        workbook: { path: this.templateWorkbookOpenPath(scope, item.id), name: item.name, isWorkbook: true, updatedAt: item.updatedAt },
        source: scope,
        sourceLibraryId: this.sourceLibraryId(scope),
      }));
    this.publish({ personal, library, noteTemplateChoices, workbookTemplateChoices });
    const lists: ListTemplateChoice[] = [];
    for (const choice of workbookTemplateChoices) lists.push(...(await this.listsOf(choice.workbook.path, choice.workbook.name, choice.source)));
    if (generation !== this.generation) return;
    this.publish({ listDocTemplateChoices: lists });
    await this.ensureRemoteFolder();
  }

  private async ensureRemoteFolder(): Promise<void> {
    const library = this.inputs.activeLibrary;
    if (!this.libraryEnabled || library?.kind !== 'remote' || !library.remote) return;
    try {
      await this.deps.invoke('vorn_remote_ensure_dir', {
        appDir: await this.deps.requireAppDir(),
        remote: library.remote,
        path: templatesLocationOf(library),
      });
    } catch (error) {
      this.deps.warn("Couldn't ensure the remote templates folder:", error);
    }
  }

  async loadFolderContents(scope: TemplateScope, folder: string): Promise<void> {
    const repository = this.scopeEnabled(scope) ? this.repositories[scope] : null;
    if (!repository) return;
    try {
      const { items, subfolders } = await repository.listFolderContents(folder);
      const state = this.snapshot[scope];
      const byId = new Map(state.items.map((i) => [i.id, i]));
      for (const item of items.filter(isTemplateItem)) byId.set(item.id, item);
      const byPath = new Map(state.folders.map((f) => [f.path, f]));
      for (const raw of subfolders) {
        const path = raw.replace(/\\/g, '/');
        byPath.set(path, { path, name: path.split('/').pop() ?? path });
      }
      this.publish({ [scope]: { items: [...byId.values()], folders: [...byPath.values()] } });
    } catch (error) {
      this.deps.warn(`Couldn't read template folder "${folder}":`, error);
    }
  }

  // ---- template notes as tabs ----

  tabIdFor(scope: TemplateScope, itemId: string): string {
    return templateTabId(scope, this.inputs.activeLibrary?.id ?? null, itemId);
  }

  resolveTemplateItem(tabId: string): LibraryItem | undefined {
    const parsed = parseTemplateTabId(tabId);
    if (!parsed) return undefined;
    const item = this.snapshot[parsed.scope].items.find((i) => i.id === parsed.itemId && i.kind === 'note');
    return item && { ...item, id: tabId };
  }

  // The repository a template tab's note lives in: the active library's templates, or those of the
  // library the tab id names.
  private repositoryForTab(tabId: string): { repository: LibraryRepository; itemId: string } {
    const parsed = parseTemplateTabId(tabId);
    if (!parsed) throw new Error(NOT_A_TEMPLATE_TAB + tabId);
    const active = this.inputs.activeLibrary;
    let repository: LibraryRepository | null;
    if (parsed.scope === 'personal' || !parsed.libraryId || parsed.libraryId === active?.id) repository = this.repositories[parsed.scope];
    else repository = this.repositoryFor('library', this.inputs.libraries.find((l) => l.id === parsed.libraryId) ?? null);
    if (!repository) throw new Error(TEMPLATE_LIBRARY_UNAVAILABLE);
    return { repository, itemId: parsed.itemId };
  }

  async ensureTemplateContentLoaded(item: LibraryItem): Promise<LibraryItem> {
    if (item.kind !== 'note' || (item.document?.markdown ?? '') !== '' || !parseTemplateTabId(item.id)) return item;
    const { repository, itemId } = this.repositoryForTab(item.id);
    const loaded = await repository.ensureContentLoaded({ ...item, id: itemId });
    return { ...loaded, id: item.id };
  }

  async saveTemplateDocument(tabId: string, document: DocumentPayload): Promise<void> {
    if (!parseTemplateTabId(tabId)) throw new Error(NOT_A_TEMPLATE_TAB + tabId);
    const { repository, itemId } = this.repositoryForTab(tabId);
    if (repository.isRemoteBacked) await repository.saveNoteContent(itemId, document);
    else await repository.updateDocument(itemId, document);
    await this.refresh();
  }

  validateTemplateListRows(): Promise<{ valid: boolean; errors: string[] }> {
    return Promise.resolve({ valid: true, errors: [] });
  }

  getNamespacedTemplateItems(tabId: string): LibraryItem[] {
    const parsed = parseTemplateTabId(tabId);
    if (!parsed) return [];
    const libraryId = parsed.libraryId ?? this.inputs.activeLibrary?.id ?? null;
    return this.snapshot[parsed.scope].items.map((i) => ({ ...i, id: templateTabId(parsed.scope, libraryId, i.id) }));
  }

  async loadNoteMarkdown(choice: { doc: LibraryItem; source?: string }): Promise<string> {
    const own = choice.doc.document?.markdown ?? '';
    if (own !== '') return own;
    const repository = this.repositories[choice.source === 'library' ? 'library' : 'personal'];
    if (!repository) return '';
    const loaded = await repository.ensureContentLoaded(choice.doc);
    return loaded.document?.markdown ?? '';
  }

  // ---- panel operations ----

  async createNote(scope: TemplateScope): Promise<LibraryItem> {
    // Made at the top of the folder under the first free name; a plain create would first fill
    // an empty folder with a new library's starter documents.
    const item = await this.repository(scope).createInFolder('note', '');
    await this.refresh();
    return item;
  }

  async createWorkbook(scope: TemplateScope): Promise<string> {
    const used = this.snapshot[scope].items.filter((i) => i.kind === 'workbook').map((i) => i.name);
    const name = nextWorkbookTemplateName(used);
    const address = this.templateWorkbookOpenPath(scope, `${name}.vorn`);
    const remote = scope === 'library' ? (this.templatesRemote() ?? undefined) : undefined;
    await this.deps.createTemplateWorkbook(address, name, remote);
    await this.refresh();
    return address;
  }

  async renameItem(scope: TemplateScope, id: string, name: string): Promise<void> {
    await this.repository(scope).rename(id, name);
    await this.refresh();
  }

  async deleteItem(scope: TemplateScope, id: string): Promise<void> {
    await this.repository(scope).delete(id);
    await this.refresh();
  }

  async moveItem(scope: TemplateScope, id: string, targetFolder: string): Promise<void> {
    await this.repository(scope).moveDocument(id, targetFolder);
    await this.refresh();
  }

  async copyItem(scope: TemplateScope, id: string, targetFolder: string): Promise<void> {
    await this.repository(scope).copyDocument(id, targetFolder);
    await this.refresh();
  }

  async createFolder(scope: TemplateScope, parent = ''): Promise<string | null> {
    const path = await this.repository(scope).createFolder('New Folder', parent);
    await this.refresh();
    return path;
  }

  async renameFolder(scope: TemplateScope, path: string, name: string): Promise<string | null> {
    const next = await this.repository(scope).renameFolder(path, name);
    await this.refresh();
    return next;
  }

  async deleteFolder(scope: TemplateScope, path: string): Promise<void> {
    await this.repository(scope).deleteFolder(path);
    await this.refresh();
  }

  async moveFolder(scope: TemplateScope, path: string, targetParent: string): Promise<string | null> {
    const next = await this.repository(scope).moveFolder(path, targetParent);
    await this.refresh();
    return next;
  }

  /**
   * Copies the ".md" and ".vorn" files among `paths` into the scope's folder; a name already taken
   * there gives the copy the next free name, so that no template is replaced. Answers how many were
   * copied and which under another name.
   */
  async importTemplates(scope: TemplateScope, paths: readonly string[]): Promise<{ copied: number; renamed: RenamedTemplate[] }> {
    const folders = this.folders();
    const folder = scope === 'personal' ? folders.personal : folders.library;
    const remote = scope === 'library' && !folder ? this.templatesRemote() : null;
    if (!folder && !remote) throw new Error(TEMPLATE_LIBRARY_UNAVAILABLE);
    // The names at the top of the folder, documents of every kind among them.
    const taken = (await this.repository(scope).listItems()).map((i) => i.id).filter((id) => !id.includes('/'));
    const renamed: RenamedTemplate[] = [];
    let copied = 0;
    for (const path of paths) {
      const original = importableTemplateName(path);
      if (!original) continue;
      const name = freeTemplateName(original, taken);
      if (folder) {
        await this.deps.invoke('vorn_copy_file', { source: path, destination: `${folder}/${name}` });
      } else {
        const bytes = await this.deps.invoke<number[]>('vorn_read_binary_file', { path });
        await this.deps.invoke('vorn_remote_write_bytes', { appDir: await this.deps.requireAppDir(), remote, folderPath: '', name, bytes });
      }
      taken.push(name);
      if (name !== original) renamed.push({ from: original, to: name });
      copied++;
    }
    if (copied > 0) await this.refresh();
    return { copied, renamed };
  }

  async exportTemplate(scope: TemplateScope, item: LibraryItem, destination: string): Promise<void> {
    const { invoke } = this.deps;
    const remoteRepository = this.repositories[scope]?.isRemoteBacked === true;
    if (item.kind === 'workbook') {
      if (scope === 'library' && remoteRepository) {
        const remote = this.templatesRemote();
        if (!remote) throw new Error(TEMPLATE_LIBRARY_UNAVAILABLE);
        const bytes = await invoke<number[]>('vorn_remote_read_bytes', { appDir: await this.deps.requireAppDir(), remote, path: item.id });
        await invoke('vorn_write_binary_file', { path: destination, bytes });
        return;
      }
      await invoke('vorn_copy_file', { source: this.templateWorkbookOpenPath(scope, item.id), destination });
      return;
    }
    if (remoteRepository) {
      const contents = await this.loadNoteMarkdown({ doc: item, source: scope });
      await invoke('vorn_write_text_file', { path: destination, contents });
      return;
    }
    const folders = this.folders();
    const folder = scope === 'personal' ? folders.personal : folders.library;
    if (!folder) throw new Error(TEMPLATE_LIBRARY_UNAVAILABLE);
    await invoke('vorn_copy_file', { source: `${folder}/${item.id}`, destination });
  }
}
