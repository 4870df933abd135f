// JSON values in the webview's local storage (the browser build's metadata stores).

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export class LocalStorageJsonAdapter {
  constructor(private readonly storage: KeyValueStorage) {}

  read<T = unknown>(key: string): T | null {
    const text = this.storage.getItem(key);
    if (text === null) return null;
    try {
      return JSON.parse(text) as T;
    } catch {
      return null;
    }
  }

  write(key: string, value: unknown): void {
    this.storage.setItem(key, JSON.stringify(value));
  }
}

export const SCHEMAS_STORAGE_KEY = 'vorn.workspace.default..Vorn.Metadata.schemas.v1';
export const VIEWS_STORAGE_KEY = 'vorn.workspace.default..Vorn.Metadata.views.v1';

export interface MetadataIndex {
  version: 1;
  files: Record<string, unknown>;
}

/** One browser-build index object, read and written whole on every operation. */
export class MetadataIndexStore {
  constructor(
    private readonly adapter: LocalStorageJsonAdapter,
    private readonly storageKey: string,
  ) {}

  read(): MetadataIndex {
    const value = this.adapter.read<MetadataIndex>(this.storageKey);
    if (value && typeof value === 'object' && value.files && typeof value.files === 'object') return value;
    const fresh: MetadataIndex = { version: 1, files: {} };
    this.adapter.write(this.storageKey, fresh);
    return fresh;
  }

  update(change: (files: Record<string, unknown>) => void): void {
    const index = this.read();
    change(index.files);
    this.adapter.write(this.storageKey, index);
  }
}

export function schemaPath(name: string): string {
  return `.vorn/${name}.schema.json`;
}

export function viewsPath(name: string): string {
  return `.vorn/${name}.views.json`;
}
