// Stores of a list's views document: workbook views.json or the library's views sidecar.
import type { InvokeCommand } from '../model';
import {
  LocalStorageJsonAdapter,
  MetadataIndexStore,
  VIEWS_STORAGE_KEY,
  viewsPath,
  type KeyValueStorage,
} from './localStorageAdapter';
import type { ListViews } from './viewsDocument';

export interface ViewsRepository {
  getForDocument(key: string): Promise<ListViews | null>;
  saveForDocument(key: string, views: ListViews): Promise<void>;
  renameDocumentViews(oldKey: string, newKey: string): Promise<void>;
  deleteForDocument(key: string): Promise<void>;
}

export class WorkbookViewsRepository implements ViewsRepository {
  constructor(
    private readonly invokeCommand: InvokeCommand,
    private readonly contentDir: string,
  ) {}

  async getForDocument(docId: string): Promise<ListViews | null> {
    return (await this.invokeCommand<ListViews | null>('vorn_read_workbook_views', { contentDir: this.contentDir, docId })) ?? null;
  }

  async saveForDocument(docId: string, views: ListViews): Promise<void> {
    await this.invokeCommand('vorn_write_workbook_views', { contentDir: this.contentDir, docId, views });
  }

  // The workbook commands rename and delete the whole document folder.
  async renameDocumentViews(_oldKey: string, _newKey: string): Promise<void> {}
  async deleteForDocument(_key: string): Promise<void> {}
}

export interface LibraryViewsRepositoryOptions {
  invokeCommand: InvokeCommand;
  libraryPath?: string | null;
  isDesktop: boolean;
  storage?: KeyValueStorage | null;
}

export class LibraryViewsRepository implements ViewsRepository {
  private readonly invokeCommand: InvokeCommand;
  private readonly libraryPath: string | null;
  private readonly index: MetadataIndexStore | null;

  constructor(options: LibraryViewsRepositoryOptions) {
    this.invokeCommand = options.invokeCommand;
    this.libraryPath = options.isDesktop && options.libraryPath ? options.libraryPath : null;
    const storage = options.storage ?? (typeof localStorage !== 'undefined' ? localStorage : null);
    this.index =
      this.libraryPath === null && storage
        ? new MetadataIndexStore(new LocalStorageJsonAdapter(storage), VIEWS_STORAGE_KEY)
        : null;
  }

  private browserIndex(): MetadataIndexStore {
    if (!this.index) throw new Error('Local storage is not available');
    return this.index;
  }

  async getForDocument(name: string): Promise<ListViews | null> {
    if (this.libraryPath !== null) {
      return (await this.invokeCommand<ListViews | null>('vorn_read_views', { libraryPath: this.libraryPath, documentName: name })) ?? null;
    }
    return (this.browserIndex().read().files[viewsPath(name)] as ListViews | undefined) ?? null;
  }

  async saveForDocument(name: string, views: ListViews): Promise<void> {
    if (this.libraryPath !== null) {
      await this.invokeCommand('vorn_write_views', { libraryPath: this.libraryPath, documentName: name, views });
      return;
    }
    this.browserIndex().update((files) => {
      files[viewsPath(name)] = views;
    });
  }

  async renameDocumentViews(oldName: string, newName: string): Promise<void> {
    if (this.libraryPath !== null) {
      await this.invokeCommand('vorn_rename_views', { libraryPath: this.libraryPath, oldName, newName });
      return;
    }
    this.browserIndex().update((files) => {
      if (!(viewsPath(oldName) in files)) return;
      files[viewsPath(newName)] = files[viewsPath(oldName)];
      delete files[viewsPath(oldName)];
    });
  }

  async deleteForDocument(name: string): Promise<void> {
    if (this.libraryPath !== null) {
      await this.invokeCommand('vorn_delete_views', { libraryPath: this.libraryPath, documentName: name });
      return;
    }
    this.browserIndex().update((files) => {
      delete files[viewsPath(name)];
    });
  }
}
