// The workspace's view of the documents inside open workbooks: per workbook its documents, the
// repositories of its session and the name it was opened under. Every change to a document is
// written into the session folder, marks the workbook changed and saves the file at once, so the
// file on disk follows every edit. A refresh of a workbook's documents keeps its answer only while
// no newer change happened (the generation counter).
import type { DocumentPayload, LibraryItem } from '../libraries';
import { spreadsheetToList } from '../lists/interchange';
import { parseWorkbookTabId, requireWorkbookTabId, workbookTabId } from '../tabs';
import { WorkbookConflictError } from './errors';
import { copyImages, planNoteImport } from './noteImport';
import { repositoriesForSession, type WorkbookDocumentKind, type WorkbookRepositories } from './repositories';
import { reorderById, type CloseOutcome, type InvokeFn, type WorkbookSessionManager } from './sessionManager';
import { SESSION_NOT_OPEN } from './creation';

interface WorkbookEntry {
  items: LibraryItem[];
  repositories: WorkbookRepositories;
  name: string;
  generation: number;
}

export interface NoteSource {
  // The folder the note's image links are read against, and the note's folder relative to it.
  base: string;
  noteFolder: string;
}

export interface ImportedNote {
  item: LibraryItem;
  // Local image links that were not copied.
  leftAsLinks: string[];
}

export type DocumentChange =
  | { change: 'renamed'; tabId: string; kind: string; name: string }
  | { change: 'deleted'; tabId: string; kind: string };

export class WorkbookSessionsState {
  private readonly books = new Map<string, WorkbookEntry>();
  private readonly generations = new Map<string, number>();
  private readonly listeners = new Set<() => void>();
  private readonly documentListeners = new Set<(change: DocumentChange) => void>();
  private version = 0;
  // One item with its tab id per document version, so that unchanged documents keep their identity.
  private readonly namespacedItems = new WeakMap<LibraryItem, LibraryItem>();

  constructor(
    readonly sessions: WorkbookSessionManager,
    private readonly invoke: InvokeFn,
    private readonly warn: (message: string, error: unknown) => void = (m, e) => console.warn(m, e),
  ) {}

  // ---- the store ----

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getVersion = (): number => this.version;

  // Renamed and deleted documents, for what refers to them by tab id (the task and workflow files).
  onDocumentChange(listener: (change: DocumentChange) => void): () => void {
    this.documentListeners.add(listener);
    return () => this.documentListeners.delete(listener);
  }

  private documentChanged(change: DocumentChange): void {
    for (const listener of this.documentListeners) listener(change);
  }

  private changed(): void {
    this.version++;
    for (const listener of this.listeners) listener();
  }

  private raise(address: string): number {
    const next = (this.generations.get(address) ?? 0) + 1;
    this.generations.set(address, next);
    const book = this.books.get(address);
    if (book) book.generation = next;
    return next;
  }

  private book(address: string): WorkbookEntry {
    const book = this.books.get(address);
    if (!book) throw new Error(SESSION_NOT_OPEN + address);
    return book;
  }

  private setItems(address: string, items: LibraryItem[]): void {
    const book = this.books.get(address);
    if (!book) return;
    book.items = items;
    this.changed();
  }

  // ---- reading ----

  openAddresses(): string[] {
    return [...this.books.keys()];
  }

  private namespaced(address: string, item: LibraryItem): LibraryItem {
    const id = workbookTabId(address, item.id);
    const known = this.namespacedItems.get(item);
    if (known?.id === id) return known;
    const made = { ...item, id };
    this.namespacedItems.set(item, made);
    return made;
  }

  resolveWorkbookItem(tabId: string): LibraryItem | undefined {
    const parsed = parseWorkbookTabId(tabId);
    if (!parsed) return undefined;
    const item = this.books.get(parsed.workbookPath)?.items.find((i) => i.id === parsed.docId);
    return item && this.namespaced(parsed.workbookPath, item);
  }

  getNamespacedItems(address: string): LibraryItem[] {
    return (this.books.get(address)?.items ?? []).map((i) => this.namespaced(address, i));
  }

  // The session folder of a document (its content, its images), or none.
  documentFolderOf(tabId: string): string | null {
    const parsed = parseWorkbookTabId(tabId);
    const book = parsed && this.books.get(parsed.workbookPath);
    return book && parsed ? `${book.repositories.notesRepository.contentDir}/${parsed.docId}` : null;
  }

  getRepositoriesForWorkbook(address: string): WorkbookRepositories | undefined {
    return this.books.get(address)?.repositories;
  }

  workbookNameForTab = (tabId: string): string | null => {
    const parsed = parseWorkbookTabId(tabId);
    return (parsed && this.books.get(parsed.workbookPath)?.name) ?? null;
  };

  renameWorkbookSession(address: string, name: string): void {
    const book = this.books.get(address);
    if (!book) return;
    book.name = name;
    this.changed();
  }

  // The workbook file was renamed or moved: its session, documents and tab ids follow.
  moveWorkbookSession(from: string, to: string): void {
    const book = this.books.get(from);
    this.sessions.renameSessionAddress(from, to);
    if (!book || from === to) return;
    this.books.delete(from);
    this.books.set(to, book);
    this.generations.set(to, this.generations.get(from) ?? 0);
    this.changed();
  }

  // ---- opening ----

  async openWorkbookTabs(address: string, name: string, password?: string | null): Promise<LibraryItem[]> {
    const session = this.sessions.findSession(address) ?? (await this.sessions.getOrOpenSession(address, password));
    // Schema and views writes persist the workbook under its current address (it may be renamed).
    const repositories =
      this.books.get(address)?.repositories ??
      repositoriesForSession(this.invoke, session.contentDir, async () => {
        const current = this.sessions.workbookPathForContentDir(session.contentDir);
        if (current) await this.persistWorkbookChange(current);
      });
    const items = await repositories.notesRepository.list();
    const generation = this.raise(address);
    this.books.set(address, { items, repositories, name, generation });
    this.changed();
    return this.getNamespacedItems(address);
  }

  // ---- persisting ----

  // Marks the workbook changed and saves it. Documents the file changed meanwhile are filed for
  // review and reported; the session stays changed and the next save writes.
  async persistWorkbookChange(address: string): Promise<void> {
    this.sessions.markSessionDirty(address);
    const conflicted = await this.sessions.saveSession(address);
    if (conflicted.length > 0) {
      const items = this.books.get(address)?.items ?? [];
      throw new WorkbookConflictError(
        conflicted.map((id) => items.find((i) => i.id === id)?.name ?? id),
        conflicted.map((id) => workbookTabId(address, id)),
      );
    }
  }

  // The end of every document operation: save, then relist without waiting.
  private async persist(address: string): Promise<void> {
    try {
      await this.persistWorkbookChange(address);
    } finally {
      this.refresh(address);
    }
  }

  // Lists the workbook's documents again (after documents were added to its session elsewhere).
  refreshDocuments(address: string): void {
    this.raise(address);
    this.refresh(address);
  }

  private refresh(address: string): void {
    const book = this.books.get(address);
    if (!book) return;
    const started = book.generation;
    book.repositories.notesRepository
      .list()
      .then((items) => {
        if (this.books.get(address)?.generation === started) this.setItems(address, items);
      })
      .catch((error) => this.warn('Could not list the documents of the workbook:', error));
  }

  private replaceItem(address: string, item: LibraryItem): void {
    const book = this.book(address);
    const items = book.items.some((i) => i.id === item.id)
      ? book.items.map((i) => (i.id === item.id ? item : i))
      : [...book.items, item];
    this.raise(address);
    this.setItems(address, items);
  }

  // ---- document operations ----

  async saveWorkbookDocument(tabId: string, document: DocumentPayload): Promise<void> {
    const { workbookPath, docId } = requireWorkbookTabId(tabId);
    const book = this.book(workbookPath);
    await book.repositories.notesRepository.updateDocument(docId, document);
    const item = book.items.find((i) => i.id === docId);
    if (item) this.replaceItem(workbookPath, { ...item, document });
    else this.raise(workbookPath);
    await this.persist(workbookPath);
  }

  async saveWorkbookForm(tabId: string, data: unknown): Promise<void> {
    const { workbookPath, docId } = requireWorkbookTabId(tabId);
    const book = this.book(workbookPath);
    await this.invoke('vorn_write_workbook_form', { contentDir: book.repositories.notesRepository.contentDir, docId, data });
    this.raise(workbookPath);
    await this.persist(workbookPath);
  }

  async createWorkbookDocument(address: string, kind: WorkbookDocumentKind): Promise<LibraryItem> {
    const { repositories } = this.book(address);
    const item = await repositories.notesRepository.create(kind);
    if (kind === 'list') await repositories.tableRepository.ensureTable(item.id, item.document?.rows ?? []);
    this.replaceItem(address, item);
    await this.persist(address);
    return { ...item, id: workbookTabId(address, item.id) };
  }

  async importWorkbookNote(address: string, name: string, markdown: string, source?: NoteSource): Promise<ImportedNote> {
    const { repositories } = this.book(address);
    const notes = repositories.notesRepository;
    const created = await notes.create('note');
    await notes.rename(created.id, name);
    let text = markdown;
    let leftAsLinks: string[] = [];
    if (source) {
      const plan = planNoteImport(markdown, source.noteFolder);
      ({ markdown: text, leftAsLinks } = await copyImages(this.invoke, plan, source.base, `${notes.contentDir}/${created.id}`));
    }
    const document: DocumentPayload = { rows: [], ...created.document, markdown: text };
    await notes.updateDocument(created.id, document);
    const item = { ...created, name, document };
    this.replaceItem(address, item);
    await this.persist(address);
    return { item: { ...item, id: workbookTabId(address, item.id) }, leftAsLinks };
  }

  // A copy of a document of a template workbook; the template is closed again unless it was open.
  async copyDocumentFromTemplateWorkbook(address: string, templateAddress: string, docId: string): Promise<LibraryItem> {
    const { repositories } = this.book(address);
    const wasOpen = this.sessions.isSessionOpen(templateAddress);
    try {
      const template = await this.sessions.getOrOpenSession(templateAddress);
      const copy = await this.invoke<LibraryItem>('vorn_copy_document_between_workbooks', {
        sourceContentDir: template.contentDir,
        sourceDocId: docId,
        destContentDir: repositories.notesRepository.contentDir,
        newName: null,
      });
      this.replaceItem(address, copy);
      await this.persist(address);
      return { ...copy, id: workbookTabId(address, copy.id) };
    } finally {
      if (!wasOpen) await this.sessions.closeSession(templateAddress).catch(() => undefined);
    }
  }

  async importWorkbookList(address: string, fileName: string, table: string[][], hasHeaders: boolean): Promise<LibraryItem> {
    const { repositories } = this.book(address);
    const list = spreadsheetToList(table, fileName, hasHeaders);
    const created = await repositories.notesRepository.create('list');
    await repositories.notesRepository.rename(created.id, list.name);
    await repositories.tableSchemaRepository.saveForDocument(created.id, list.schema);
    const document = { ...created.document, rows: list.rows };
    await repositories.notesRepository.updateDocument(created.id, document);
    const item = { ...created, name: list.name, document };
    this.replaceItem(address, item);
    await this.persist(address);
    return { ...item, id: workbookTabId(address, item.id) };
  }

  async renameWorkbookDocument(tabId: string, name: string): Promise<string> {
    const { workbookPath, docId } = requireWorkbookTabId(tabId);
    const { repositories } = this.book(workbookPath);
    await repositories.notesRepository.rename(docId, name);
    const items = await repositories.notesRepository.list();
    this.raise(workbookPath);
    this.setItems(workbookPath, items);
    await this.persistWorkbookChange(workbookPath);
    const kind = items.find((i) => i.id === docId)?.kind ?? '';
    this.documentChanged({ change: 'renamed', tabId, kind, name });
    return tabId;
  }

  async deleteWorkbookDocument(tabId: string): Promise<void> {
    const { workbookPath, docId } = requireWorkbookTabId(tabId);
    const book = this.book(workbookPath);
    const kind = book.items.find((i) => i.id === docId)?.kind ?? '';
    await book.repositories.notesRepository.delete(docId);
    this.raise(workbookPath);
    this.setItems(
      workbookPath,
      book.items.filter((i) => i.id !== docId),
    );
    await this.persist(workbookPath);
    this.documentChanged({ change: 'deleted', tabId, kind });
  }

  validateWorkbookListRows(item: LibraryItem, rows: DocumentPayload['rows']): Promise<{ valid: boolean; errors: string[] }> {
    const parsed = parseWorkbookTabId(item.id);
    const repositories = parsed && this.books.get(parsed.workbookPath)?.repositories;
    if (!parsed || !repositories) return Promise.resolve({ valid: true, errors: [] });
    return repositories.tableRepository.validateRows(parsed.docId, Array.isArray(rows) ? rows : []);
  }

  async reorderWorkbookTabs(address: string, docIds: readonly string[]): Promise<void> {
    await this.sessions.reorderManifestDocuments(address, docIds);
    const book = this.books.get(address);
    if (!book) return;
    this.raise(address);
    this.setItems(address, reorderById(book.items, docIds));
  }

  // ---- closing ----

  async closeWorkbookSession(address: string, options: { discard?: boolean } = {}): Promise<CloseOutcome> {
    if (options.discard) await this.sessions.discardSession(address);
    else if ((await this.sessions.closeSession(address)) === 'conflictStaged') return 'conflictStaged';
    this.raise(address);
    this.books.delete(address);
    this.changed();
    return 'closed';
  }

  saveAllWorkbookSessions(): Promise<string[]> {
    return this.sessions.saveAllSessions();
  }

  async closeAllWorkbookSessions(): Promise<void> {
    try {
      await this.sessions.closeAllSessions();
    } finally {
      for (const address of this.books.keys()) this.raise(address);
      this.books.clear();
      this.changed();
    }
  }
}

// The save routing's view of workbook documents.
export function workbookSaving(state: WorkbookSessionsState) {
  return {
    isWorkbookTab: (id: string) => parseWorkbookTabId(id) !== null,
    saveDocument: (id: string, document: DocumentPayload) => state.saveWorkbookDocument(id, document),
    saveForm: (id: string, data: unknown) => state.saveWorkbookForm(id, data),
    validateRows: (item: LibraryItem, rows: DocumentPayload['rows']) => state.validateWorkbookListRows(item, rows),
  };
}
