// The task lists registry (`tasklists.json`) and the task index (`taskindex.json`) of a library.
import type { ListRow, ListSchema } from '../lists/model';
import { randomId } from '../foundation/ids';
import { MetadataFile, arrayOf, objectOf, type MetadataRoot } from './metadataFiles';
import { entriesForList, type TaskIndexEntry } from './taskIndex';

export interface TaskListEntry {
  id: string;
  listId: string;
  name: string;
}

export interface TaskListsRegistry {
  version: 1;
  lists: TaskListEntry[];
}

export interface TaskIndex {
  version: 1;
  entries: TaskIndexEntry[];
}

const isText = (v: unknown): v is string => typeof v === 'string';
const isListEntry = (v: unknown): v is TaskListEntry => {
  const o = objectOf(v);
  return isText(o.id) && isText(o.listId) && isText(o.name);
};
const isIndexEntry = (v: unknown): v is TaskIndexEntry => {
  const o = objectOf(v);
  return isText(o.listId) && isText(o.rowId) && isText(o.title);
};

export const TASK_LISTS_KEY = 'vorn.workspace.default..Vorn.Metadata.tasklists.v1';
export const TASK_INDEX_KEY = 'vorn.workspace.default..Vorn.Metadata.taskindex.v1';

function drop<T>(items: readonly T[], gone: (item: T) => boolean): T[] | null {
  const kept = items.filter((i) => !gone(i));
  return kept.length === items.length ? null : kept;
}

export class TaskListsRepository {
  private readonly file: MetadataFile<TaskListsRegistry>;

  constructor(root: MetadataRoot) {
    this.file = new MetadataFile(root, {
      file: 'tasklists.json',
      readCommand: 'vorn_read_task_lists',
      writeCommand: 'vorn_write_task_lists',
      valueArg: 'registry',
      storageKey: TASK_LISTS_KEY,
      normalize: (v) => ({ version: 1, lists: arrayOf(objectOf(v).lists, isListEntry) }),
    });
  }

  readRegistry(): Promise<TaskListsRegistry> {
    return this.file.read();
  }

  async list(): Promise<TaskListEntry[]> {
    return (await this.readRegistry()).lists;
  }

  async isRegistered(listId: string): Promise<boolean> {
    return (await this.list()).some((e) => e.listId === listId);
  }

  async add(listId: string, name: string): Promise<TaskListEntry> {
    const { result } = await this.file.update<TaskListEntry>((r) => {
      const existing = r.lists.find((e) => e.listId === listId);
      if (existing) return { next: null, result: existing };
      const entry = { id: randomId(), listId, name };
      return { next: { ...r, lists: [...r.lists, entry] }, result: entry };
    });
    return result as TaskListEntry;
  }

  private async dropWhere(gone: (e: TaskListEntry) => boolean): Promise<void> {
    await this.file.update((r) => {
      const lists = drop(r.lists, gone);
      return { next: lists ? { ...r, lists } : null };
    });
  }

  remove(listId: string): Promise<void> {
    return this.dropWhere((e) => e.listId === listId);
  }

  removeByPrefix(prefix: string): Promise<void> {
    return this.dropWhere((e) => e.listId.startsWith(prefix));
  }

  async syncTarget(oldListId: string, newListId: string, name?: string): Promise<void> {
    await this.file.update((r) => {
      if (!r.lists.some((e) => e.listId === oldListId)) return { next: null };
      const lists = r.lists.map((e) => (e.listId === oldListId ? { ...e, listId: newListId, ...(name !== undefined ? { name } : {}) } : e));
      return { next: { ...r, lists } };
    });
  }
}

// A change of the index: its entries afterwards, which the panel shows at once, and the write of
// the file behind it.
export interface TaskIndexChange {
  entries: TaskIndexEntry[];
  written: Promise<void>;
}

const indexChange = ({ value, written }: { value: TaskIndex; written: Promise<void> }): TaskIndexChange => ({
  entries: value.entries,
  written,
});

// One list's new entries, for a rebuild of several lists in one write.
export interface ListRebuild {
  listId: string;
  schema: ListSchema;
  rows: readonly ListRow[];
}

// The entries of other lists, in their order, and the entries of each of `listIds`. One list's
// entries are usually one run (a rebuild appends them together), which is cut out without
// looking at each entry of the other lists.
function splitIndex(entries: readonly TaskIndexEntry[], listIds: readonly string[]) {
  const previous = new Map<string, TaskIndexEntry[]>();
  if (listIds.length === 1) {
    const [listId] = listIds;
    let first = -1;
    let last = -1;
    let count = 0;
    for (let i = 0; i < entries.length; i++) {
      if (entries[i].listId !== listId) continue;
      if (first < 0) first = i;
      last = i;
      count++;
    }
    if (count === 0) return { kept: entries.slice(), previous };
    if (count === last - first + 1) {
      previous.set(listId, entries.slice(first, last + 1));
      // One copy, the run closed up inside it (fresh memory for a large array is slow to touch).
      const kept = entries.slice();
      kept.splice(first, count);
      return { kept, previous };
    }
  }
  const rebuilt = new Set(listIds);
  const kept: TaskIndexEntry[] = [];
  for (const e of entries) {
    if (!rebuilt.has(e.listId)) kept.push(e);
    else {
      const before = previous.get(e.listId);
      if (before) before.push(e);
      else previous.set(e.listId, [e]);
    }
  }
  return { kept, previous };
}

// The index is read once per library and kept in memory (it holds an entry per task row of every
// registered list, megabytes for a large library); every change applies there and answers at
// once, and the file is written behind the changes.
export class TaskIndexRepository {
  private readonly file: MetadataFile<TaskIndex>;

  constructor(
    root: MetadataRoot,
    private readonly now: () => Date = () => new Date(),
  ) {
    this.file = new MetadataFile(root, {
      file: 'taskindex.json',
      readCommand: 'vorn_read_task_index',
      writeCommand: 'vorn_write_task_index',
      valueArg: 'index',
      storageKey: TASK_INDEX_KEY,
      normalize: (v) => ({ version: 1, entries: arrayOf(objectOf(v).entries, isIndexEntry) }),
      inMemory: true,
    });
  }

  readIndex(): Promise<TaskIndex> {
    return this.file.read();
  }

  async read(): Promise<TaskIndexEntry[]> {
    return (await this.readIndex()).entries;
  }

  rebuildForList(listId: string, schema: ListSchema, rows: readonly ListRow[]): Promise<TaskIndexChange> {
    return this.rebuildForLists([{ listId, schema, rows }]);
  }

  // The same as one rebuild per list, in one change and one write: the entries of the rebuilt lists
  // are replaced, those of every other list stay as they were, in their order.
  async rebuildForLists(lists: readonly ListRebuild[]): Promise<TaskIndexChange> {
    const now = this.now();
    const change = await this.file.update((index) => {
      const { kept, previous } = splitIndex(index.entries, lists.map((l) => l.listId));
      const fresh = lists.flatMap((l) => entriesForList(l.listId, l.schema, l.rows, previous.get(l.listId) ?? [], now));
      for (const e of fresh) kept.push(e);
      return { next: { ...index, entries: kept } };
    });
    return indexChange(change);
  }

  private async dropWhere(gone: (e: TaskIndexEntry) => boolean): Promise<TaskIndexChange> {
    const change = await this.file.update((index) => {
      const entries = drop(index.entries, gone);
      return { next: entries ? { ...index, entries } : null };
    });
    return indexChange(change);
  }

  pruneToLists(listIds: readonly string[]): Promise<TaskIndexChange> {
    const keep = new Set(listIds);
    return this.dropWhere((e) => !keep.has(e.listId));
  }

  removeForList(listId: string): Promise<TaskIndexChange> {
    return this.dropWhere((e) => e.listId === listId);
  }

  removeByPrefix(prefix: string): Promise<TaskIndexChange> {
    return this.dropWhere((e) => e.listId.startsWith(prefix));
  }

  async renameListId(oldListId: string, newListId: string): Promise<TaskIndexChange> {
    const change = await this.file.update((index) => {
      if (!index.entries.some((e) => e.listId === oldListId)) return { next: null };
      return { next: { ...index, entries: index.entries.map((e) => (e.listId === oldListId ? { ...e, listId: newListId } : e)) } };
    });
    return indexChange(change);
  }
}
