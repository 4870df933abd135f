// Creating whole workbooks: one with welcome content, one made of converted lists (with the
// relations between them), lists added to an open workbook, lists kept in sync. These talk to the
// workbook commands directly (create, open, fill, save, close) without entering the page's session
// register; a creation that fails after the file exists removes the file and its session again.
import { createSchemaFromTemplate, type FieldSchema, type ListRow, type ListSchema } from '../lists/model';
import { WorkbookTableSchemaRepository } from '../lists/schema';
import type { RemoteLibraryInfo } from '../foundation';
import { isRemoteAddress } from './addresses';
import { WorkbookNotesRepository } from './repositories';
import type { InvokeFn, WorkbookSessionManager } from './sessionManager';
import { NEEDS_DESKTOP } from './sessionManager';

export const WELCOME_MARKDOWN = [
  '# Welcome to this workbook',
  '',
  'This workbook can hold any number of notes and lists together in one file.',
  '',
  '- Notes are Markdown, like this one.',
  '- Lists (like **Tasks** below) are structured tables with their own schema.',
  '- Everything in a workbook travels together in a single `.vorn` file.',
  '',
  'Use the **+** button in the tab bar to add more documents to this workbook.',
]
  .map((line) => `${line}\n`)
  .join('');

export const WELCOME_TASK_ROWS: ListRow[] = [
  { id: 'row-1', name: 'First task', status: 'todo' },
  { id: 'row-2', name: 'Second task', status: 'todo' },
];

// The default list schema under the title "Tasks", with the name as its primary field.
export function tasksSchema(): ListSchema {
  return { ...createSchemaFromTemplate('Tasks'), primaryField: 'name' };
}

export interface ListLink {
  columnKey: string;
  targetListName: string;
}

export interface NewList {
  name: string;
  rows: ListRow[];
  markdown: string;
  schema: ListSchema;
  sync?: unknown;
  links?: ListLink[];
}

export type FilledHook = (contentDir: string, listIds: ReadonlyMap<string, string>) => Promise<void>;

export const CLEANUP_FAILED = 'Failed to clean up after a failed workbook creation (';
export const SESSION_NOT_OPEN = 'Workbook session not open: ';
export const REMOTE_TEMPLATE_INFO_MISSING = 'A remote template workbook needs its templates-rooted RemoteLibraryInfo';

export interface CreationDeps {
  invoke: InvokeFn;
  isDesktop(): boolean;
  requireAppDir(): Promise<string>;
  sessions: WorkbookSessionManager;
  warn(message: string, error: unknown): void;
}

const emptyDocument = (rows: ListRow[], markdown: string) => ({ tags: [], rows, markdown });

export class WorkbookCreation {
  constructor(private readonly deps: CreationDeps) {}

  private requireDesktop(): void {
    if (!this.deps.isDesktop()) throw new Error(NEEDS_DESKTOP);
  }

  private parts(contentDir: string) {
    return {
      notes: new WorkbookNotesRepository(this.deps.invoke, contentDir),
      schemas: new WorkbookTableSchemaRepository(this.deps.invoke, contentDir),
    };
  }

  async writeWelcomeContent(contentDir: string): Promise<void> {
    const { notes, schemas } = this.parts(contentDir);
    const welcome = await notes.create('note', 'Welcome');
    await notes.updateDocument(welcome.id, emptyDocument([], WELCOME_MARKDOWN));
    const tasks = await notes.create('list', 'Tasks');
    await notes.updateDocument(tasks.id, emptyDocument(WELCOME_TASK_ROWS, ''));
    await schemas.saveForDocument(tasks.id, tasksSchema());
  }

  async writeBlankTemplateContent(contentDir: string): Promise<void> {
    const { notes, schemas } = this.parts(contentDir);
    const sheet = await notes.create('list', 'Sheet 1');
    await notes.updateDocument(sheet.id, emptyDocument([], ''));
    await schemas.saveForDocument(sheet.id, { ...tasksSchema() });
  }

  // A new workbook file with welcome content; answers the path the back end created.
  createWorkbookWithWelcome(path: string, name: string): Promise<string> {
    return this.fillNewWorkbook(path, name, (contentDir) => this.writeWelcomeContent(contentDir));
  }

  // An existing, empty workbook (a remote one the library just created) gets the welcome content.
  async seedWelcomeWorkbook(address: string): Promise<void> {
    const { sessions } = this.deps;
    try {
      const session = await sessions.getOrOpenSession(address);
      await this.writeWelcomeContent(session.contentDir);
      sessions.markSessionDirty(address);
      await sessions.saveSession(address);
    } finally {
      await sessions.closeSession(address);
    }
  }

  // A blank workbook template (one empty list "Sheet 1"). Remote templates are created by the
  // library, then filled through a session.
  async createTemplateWorkbook(address: string, name: string, templatesRemote?: RemoteLibraryInfo): Promise<string> {
    if (!isRemoteAddress(address)) {
      return this.fillNewWorkbook(address, name, (contentDir) => this.writeBlankTemplateContent(contentDir));
    }
    this.requireDesktop();
    if (!templatesRemote) throw new Error(REMOTE_TEMPLATE_INFO_MISSING);
    const { invoke, sessions, requireAppDir } = this.deps;
    await invoke('vorn_remote_create_workbook', { appDir: await requireAppDir(), remote: templatesRemote, folderPath: '', name });
    try {
      const session = await sessions.getOrOpenSession(address);
      await this.writeBlankTemplateContent(session.contentDir);
      sessions.markSessionDirty(address);
      await sessions.saveSession(address);
    } finally {
      await sessions.closeSession(address);
    }
    return address;
  }

  async copyWorkbookFile(source: string, destination: string): Promise<string> {
    this.requireDesktop();
    await this.deps.invoke('vorn_copy_file', { source, destination });
    return destination;
  }

  // `onFilled` sees the session folder and the new lists' ids (by name) before the file is saved.
  async createWorkbookFromLists(path: string, name: string, lists: readonly NewList[], report?: string, onFilled?: FilledHook): Promise<string> {
    return this.fillNewWorkbook(path, name, async (contentDir) => {
      if (report !== undefined) await this.createNote(contentDir, 'Welcome', report);
      const ids = await this.createListsWithLinks(contentDir, lists);
      await onFilled?.(contentDir, ids);
    });
  }

  async createWorkbookWithSyncedList(
    path: string,
    name: string,
    listName: string,
    config: unknown,
    onFilled?: FilledHook,
  ): Promise<{ workbookPath: string; docId: string }> {
    let docId = '';
    const workbookPath = await this.fillNewWorkbook(path, name, async (contentDir) => {
      docId = await this.createListWithConfig(contentDir, listName, config);
      await onFilled?.(contentDir, new Map([[listName, docId]]));
    });
    return { workbookPath, docId };
  }

  async importListsIntoWorkbook(address: string, lists: readonly NewList[], report?: string): Promise<Map<string, string>> {
    const session = this.openSession(address);
    if (report !== undefined) await this.createNote(session.contentDir, 'Welcome', report);
    const ids = await this.createListsWithLinks(session.contentDir, lists);
    await this.persist(address);
    return ids;
  }

  async setListSyncConfig(address: string, docId: string, config: unknown): Promise<void> {
    const session = this.openSession(address);
    await this.deps.invoke('vorn_write_workbook_sync_config', { contentDir: session.contentDir, docId, config });
    await this.persist(address);
  }

  async createSyncedList(address: string, listName: string, config: unknown): Promise<string> {
    const session = this.openSession(address);
    const docId = await this.createListWithConfig(session.contentDir, listName, config);
    await this.persist(address);
    return docId;
  }

  // Each list with its rows and schema, then the relations between them: a link of one list's
  // column to another list of the batch becomes a relation column pointing at it, with a reverse
  // column on the target (the target's own link back, or a new one titled after the source).
  async createListsWithLinks(contentDir: string, lists: readonly NewList[]): Promise<Map<string, string>> {
    const { notes, schemas } = this.parts(contentDir);
    const ids = new Map<string, string>();
    for (const spec of lists) {
      const created = await notes.create('list', spec.name);
      await notes.updateDocument(created.id, emptyDocument(spec.rows, spec.markdown));
      await schemas.saveForDocument(created.id, spec.schema);
      ids.set(spec.name, created.id);
      if (spec.sync !== undefined) {
        await this.deps.invoke('vorn_write_workbook_sync_config', { contentDir, docId: created.id, config: spec.sync });
      }
    }
    for (const source of lists) {
      const sourceId = ids.get(source.name)!;
      for (const link of source.links ?? []) {
        const targetId = ids.get(link.targetListName);
        if (targetId === undefined) continue;
        const sourceSchema = await schemas.getForDocument(sourceId);
        const targetSchema = await schemas.getForDocument(targetId);
        if (!sourceSchema || !targetSchema || !sourceSchema.properties[link.columnKey]) continue;
        const self = sourceId === targetId;
        const targetSpec = lists.find((l) => l.name === link.targetListName);
        const reciprocal = self ? undefined : targetSpec?.links?.find((l) => l.targetListName === source.name);
        const reverseKey = reciprocal
          ? reciprocal.columnKey
          : self
            ? link.columnKey
            : schemas.generateColumnKey(source.name, Object.keys(targetSchema.properties));
        const withRelation = (schema: ListSchema, key: string, relation: FieldSchema['relation']): ListSchema => ({
          ...schema,
          properties: { ...schema.properties, [key]: { ...schema.properties[key], type: 'relation', relation } },
        });
        const nextSource = withRelation(sourceSchema, link.columnKey, {
          targetDocumentId: targetId,
          cardinality: 'many',
          reverseFieldKey: reverseKey,
        });
        if (reciprocal) {
          if (!targetSchema.properties[reciprocal.columnKey]) continue;
          await schemas.saveForDocument(sourceId, nextSource);
          await schemas.saveForDocument(
            targetId,
            withRelation(targetSchema, reciprocal.columnKey, { targetDocumentId: sourceId, cardinality: 'many', reverseFieldKey: link.columnKey }),
          );
        } else if (self) {
          await schemas.saveForDocument(sourceId, nextSource);
        } else {
          await schemas.saveForDocument(sourceId, nextSource);
          await schemas.saveForDocument(targetId, {
            ...targetSchema,
            properties: {
              ...targetSchema.properties,
              [reverseKey]: {
                type: 'relation',
                title: source.name,
                relation: { targetDocumentId: sourceId, cardinality: 'many', reverseFieldKey: link.columnKey, isReverse: true },
              },
            },
          });
        }
      }
    }
    return ids;
  }

  // ---- helpers ----

  private openSession(address: string) {
    this.requireDesktop();
    const session = this.deps.sessions.findSession(address);
    if (!session) throw new Error(SESSION_NOT_OPEN + address);
    return session;
  }

  private async persist(address: string): Promise<void> {
    this.deps.sessions.markSessionDirty(address);
    await this.deps.sessions.saveSession(address);
  }

  private async createNote(contentDir: string, name: string, markdown: string): Promise<void> {
    const notes = new WorkbookNotesRepository(this.deps.invoke, contentDir);
    const note = await notes.create('note', name);
    await notes.updateDocument(note.id, emptyDocument([], markdown));
  }

  // A blank list for a synchronisation to fill: no sample rows, a schema named after the list.
  private async createListWithConfig(contentDir: string, listName: string, config: unknown): Promise<string> {
    const { notes, schemas } = this.parts(contentDir);
    const list = await notes.create('list', listName);
    await notes.updateDocument(list.id, emptyDocument([], ''));
    await schemas.saveForDocument(list.id, createSchemaFromTemplate(list.name));
    await this.deps.invoke('vorn_write_workbook_sync_config', { contentDir, docId: list.id, config });
    return list.id;
  }

  // Create, open without a password, fill, save, close. A failure after the file exists closes the
  // session and removes the file; the failure of the step reaches the caller either way.
  private async fillNewWorkbook(path: string, name: string, fill: (contentDir: string) => Promise<void>): Promise<string> {
    this.requireDesktop();
    const { invoke } = this.deps;
    const created = await invoke<string>('vorn_create_workbook', { path, name });
    let contentDir: string | null = null;
    try {
      contentDir = await invoke<string>('vorn_open_workbook', { path: created, password: null });
      await fill(contentDir);
      await invoke('vorn_save_workbook', { tempPath: contentDir, destPath: created });
      await invoke('vorn_close_workbook', { tempPath: contentDir });
      return created;
    } catch (error) {
      await this.cleanUp(created, contentDir);
      throw error;
    }
  }

  // Each step is tried even when the one before failed.
  private async cleanUp(path: string, contentDir: string | null): Promise<void> {
    const steps: [string, Record<string, unknown>][] = [];
    if (contentDir !== null) steps.push(['vorn_close_workbook', { tempPath: contentDir }]);
    steps.push(['vorn_delete_failed_workbook', { path }]);
    for (const [command, args] of steps) {
      try {
        await this.deps.invoke(command, args);
      } catch (error) {
        this.deps.warn(`${CLEANUP_FAILED}${path}):`, error);
      }
    }
  }
}
