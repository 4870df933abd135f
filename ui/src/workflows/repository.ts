// `workflowlists.json`: one entry per list tracked as a workflow, the most recently updated last.
import type { ListRow, ListSchema } from '../lists/model';
import { MetadataFile, arrayOf, objectOf, type MetadataRoot } from '../tasks/metadataFiles';
import { workflowProgress, type ListMetadata, type WorkflowProgress } from './workflowProgress';

export interface WorkflowEntry {
  listId: string;
  name: string;
  metadata: ListMetadata;
  progress: WorkflowProgress;
  updatedAt: string;
}

export interface WorkflowLists {
  version: 1;
  entries: WorkflowEntry[];
}

export const WORKFLOW_LISTS_KEY = 'vorn.workspace.default..Vorn.Metadata.workflowlists.v1';

const isEntry = (v: unknown): v is WorkflowEntry => {
  const o = objectOf(v);
  return typeof o.listId === 'string' && typeof o.name === 'string';
};

// An entry as stored may lack parts a newer page wrote; the panel reads every entry whole.
function normalizeEntry(e: WorkflowEntry): WorkflowEntry {
  const progress = objectOf(e.progress) as Partial<WorkflowProgress>;
  return {
    ...e,
    metadata: objectOf(e.metadata) as ListMetadata,
    progress: {
      ...progress,
      totalRows: typeof progress.totalRows === 'number' ? progress.totalRows : 0,
      doneRows: typeof progress.doneRows === 'number' ? progress.doneRows : 0,
      percentDone: typeof progress.percentDone === 'number' ? progress.percentDone : 0,
      buckets: Array.isArray(progress.buckets) ? progress.buckets : [],
    },
    updatedAt: typeof e.updatedAt === 'string' ? e.updatedAt : '',
  };
}

export class WorkflowListsRepository {
  private readonly file: MetadataFile<WorkflowLists>;

  constructor(
    root: MetadataRoot,
    private readonly now: () => Date = () => new Date(),
  ) {
    this.file = new MetadataFile(root, {
      file: 'workflowlists.json',
      readCommand: 'vorn_read_workflow_lists',
      writeCommand: 'vorn_write_workflow_lists',
      valueArg: 'index',
      storageKey: WORKFLOW_LISTS_KEY,
      normalize: (v) => ({ version: 1, entries: arrayOf(objectOf(v).entries, isEntry).map(normalizeEntry) }),
    });
  }

  readIndex(): Promise<WorkflowLists> {
    return this.file.read();
  }

  async read(): Promise<WorkflowEntry[]> {
    return (await this.readIndex()).entries;
  }

  async upsertForList(listId: string, name: string, metadata: ListMetadata, progress: WorkflowProgress): Promise<void> {
    const updatedAt = this.now().toISOString();
    await this.file.update((index) => ({
      next: { ...index, entries: [...index.entries.filter((e) => e.listId !== listId), { listId, name, metadata, progress, updatedAt }] },
    }));
  }

  private async dropWhere(gone: (e: WorkflowEntry) => boolean): Promise<void> {
    await this.file.update((index) => {
      const entries = index.entries.filter((e) => !gone(e));
      return { next: entries.length === index.entries.length ? null : { ...index, entries } };
    });
  }

  removeForList(listId: string): Promise<void> {
    return this.dropWhere((e) => e.listId === listId);
  }

  removeByPrefix(prefix: string): Promise<void> {
    return this.dropWhere((e) => e.listId.startsWith(prefix));
  }

  async renameListId(oldListId: string, newListId: string, name?: string): Promise<void> {
    await this.file.update((index) => {
      if (!index.entries.some((e) => e.listId === oldListId)) return { next: null };
      const entries = index.entries.map((e) => (e.listId === oldListId ? { ...e, listId: newListId, ...(name !== undefined ? { name } : {}) } : e));
      return { next: { ...index, entries } };
    });
  }
}

export function isWorkflowDocument(document: { metadata?: unknown } | undefined): boolean {
  return objectOf(document?.metadata).kind === 'workflow';
}

/** Writes the list's entry when it is tracked, else drops it. */
export async function updateWorkflowEntry(
  repository: WorkflowListsRepository,
  listId: string,
  name: string,
  schema: ListSchema,
  document: { metadata?: unknown; rows?: readonly ListRow[] },
  rows: readonly ListRow[] = document.rows ?? [],
): Promise<void> {
  if (isWorkflowDocument(document)) {
    await repository.upsertForList(listId, name, objectOf(document.metadata) as ListMetadata, workflowProgress(schema, rows));
  } else {
    await repository.removeForList(listId);
  }
}
