// In-memory back end for the schema and views stores in tests.
import type { InvokeCommand } from '../model';

export interface FakeBackend {
  invoke: InvokeCommand;
  files: Map<string, unknown>;
  calls: Array<[string, Record<string, unknown>]>;
  failOn?: string;
}

export function fakeBackend(): FakeBackend {
  const files = new Map<string, unknown>();
  const calls: Array<[string, Record<string, unknown>]> = [];
  const backend: FakeBackend = { files, calls, invoke: undefined as unknown as InvokeCommand };
  const clone = (v: unknown) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));
  backend.invoke = (async (name: string, args: Record<string, unknown>) => {
    calls.push([name, args]);
    if (backend.failOn === name) throw new Error(`boom: ${name}`);
    const wb = (kind: string) => `wb:${args.contentDir}:${args.docId}:${kind}`;
    const lib = (kind: string, n = args.documentName) => `lib:${args.libraryPath}:${n}:${kind}`;
    switch (name) {
      case 'vorn_read_workbook_schema':
        return clone(files.get(wb('schema')));
      case 'vorn_write_workbook_schema':
        files.set(wb('schema'), clone(args.schema));
        return null;
      case 'vorn_read_workbook_views':
        return clone(files.get(wb('views')));
      case 'vorn_write_workbook_views':
        files.set(wb('views'), clone(args.views));
        return null;
      case 'vorn_read_workbook_history':
        return clone(files.get(wb('history')));
      case 'vorn_write_workbook_history':
        files.set(wb('history'), clone(args.history));
        return null;
      case 'vorn_read_schema':
        return clone(files.get(lib('schema')));
      case 'vorn_write_schema':
        files.set(lib('schema'), clone(args.schema));
        return null;
      case 'vorn_read_views':
        return clone(files.get(lib('views')));
      case 'vorn_write_views':
        files.set(lib('views'), clone(args.views));
        return null;
      case 'vorn_rename_schema':
      case 'vorn_rename_views': {
        const kind = name === 'vorn_rename_schema' ? 'schema' : 'views';
        const from = lib(kind, args.oldName);
        if (files.has(from)) {
          files.set(lib(kind, args.newName), files.get(from));
          files.delete(from);
        }
        return null;
      }
      case 'vorn_delete_schema':
        files.delete(lib('schema'));
        return null;
      case 'vorn_delete_views':
        files.delete(lib('views'));
        return null;
      case 'vorn_read_text_file':
      case 'vorn_read_binary_file':
        if (!files.has(`file:${args.path}`)) throw new Error('No such file or directory (os error 2)');
        return clone(files.get(`file:${args.path}`));
      case 'vorn_write_text_file':
        files.set(`file:${args.path}`, args.contents);
        return null;
      case 'vorn_write_binary_file':
        files.set(`file:${args.path}`, args.bytes);
        return null;
      default:
        throw new Error(`unknown command ${name}`);
    }
  }) as InvokeCommand;
  return backend;
}

export class MemoryStorage {
  readonly data = new Map<string, string>();
  getItem(key: string): string | null {
    return this.data.has(key) ? this.data.get(key)! : null;
  }
  setItem(key: string, value: string): void {
    this.data.set(key, value);
  }
}
