// The repositories of one open workbook, each bound to its session folder.
import type { DocumentPayload, LibraryItem } from '../libraries';
import type { ListSchema } from '../lists/model';
import { TableRepository, WorkbookTableSchemaRepository, WorkbookViewsRepository, type ListViews } from '../lists/schema';
import { WorkbookHistoryRepository } from '../lists/document/historyRepository';
import type { InvokeFn } from './sessionManager';

export type WorkbookDocumentKind = 'note' | 'list' | 'form';

// The documents of one open workbook; ids are the manifest's document ids.
export class WorkbookNotesRepository {
  constructor(
    private readonly invoke: InvokeFn,
    readonly contentDir: string,
  ) {}

  list(): Promise<LibraryItem[]> {
    return this.invoke<LibraryItem[]>('vorn_list_workbook_documents', { contentDir: this.contentDir });
  }

  create(kind: WorkbookDocumentKind, name?: string): Promise<LibraryItem> {
    return this.invoke<LibraryItem>('vorn_create_workbook_document', { contentDir: this.contentDir, kind, name: name ?? null });
  }

  async rename(docId: string, newName: string): Promise<void> {
    await this.invoke('vorn_rename_workbook_document', { contentDir: this.contentDir, docId, newName });
  }

  async delete(docId: string): Promise<void> {
    await this.invoke('vorn_delete_workbook_document', { contentDir: this.contentDir, docId });
  }

  async updateDocument(docId: string, document: DocumentPayload): Promise<void> {
    await this.invoke('vorn_update_workbook_document', { contentDir: this.contentDir, docId, document });
  }
}

// Schema and views writes of the list engine change the session folder: each one is followed by
// `afterWrite` (mark the workbook changed and save it).
class PersistingSchemaRepository extends WorkbookTableSchemaRepository {
  constructor(
    invoke: InvokeFn,
    contentDir: string,
    private readonly afterWrite: () => Promise<void>,
  ) {
    super(invoke, contentDir);
  }

  protected override async writeStored(docId: string, schema: ListSchema): Promise<void> {
    await super.writeStored(docId, schema);
    await this.afterWrite();
  }
}

class PersistingViewsRepository extends WorkbookViewsRepository {
  constructor(
    invoke: InvokeFn,
    contentDir: string,
    private readonly afterWrite: () => Promise<void>,
  ) {
    super(invoke, contentDir);
  }

  override async saveForDocument(docId: string, views: ListViews): Promise<void> {
    await super.saveForDocument(docId, views);
    await this.afterWrite();
  }
}

export interface WorkbookRepositories {
  notesRepository: WorkbookNotesRepository;
  tableSchemaRepository: WorkbookTableSchemaRepository;
  tableRepository: TableRepository;
  viewsRepository: WorkbookViewsRepository;
  historyRepository: WorkbookHistoryRepository;
}

export function repositoriesForSession(
  invoke: InvokeFn,
  contentDir: string,
  afterWrite: () => Promise<void> = async () => {},
): WorkbookRepositories {
  const tableSchemaRepository = new PersistingSchemaRepository(invoke, contentDir, afterWrite);
  return {
    notesRepository: new WorkbookNotesRepository(invoke, contentDir),
    tableSchemaRepository,
    tableRepository: new TableRepository(tableSchemaRepository),
    viewsRepository: new PersistingViewsRepository(invoke, contentDir, afterWrite),
    historyRepository: new WorkbookHistoryRepository(invoke, contentDir),
  };
}
