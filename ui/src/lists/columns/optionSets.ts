// The library's standard option sets: the `optionsets.json` text, its store, and the import rule.
import { useCallback, useEffect, useState } from 'react';
import type { RemoteLibraryInfo } from '../../foundation';
import type { InvokeCommand, SelectOption } from '../model';

export interface OptionSet {
  id: string;
  name: string;
  options: SelectOption[];
}

export interface OptionSetsFile {
  version: 1;
  sets: OptionSet[];
}

export const LOCAL_OPTION_SETS_KEY = 'vorn.settings.option-sets';
/** The library metadata file that holds a remote library's sets. */
export const OPTION_SETS_FILE = 'optionsets.json';

/** The sets of a file's text: `sets` when it is a list; unreadable text counts as none. */
export function parseOptionSets(text: string, warn: (message: string) => void = console.warn): OptionSet[] {
  try {
    const parsed = JSON.parse(text) as { sets?: unknown };
    return Array.isArray(parsed?.sets) ? (parsed.sets as OptionSet[]) : [];
  } catch (error) {
    warn(`Unreadable option sets: ${String(error)}`);
    return [];
  }
}

export function optionSetsText(sets: readonly OptionSet[]): string {
  return JSON.stringify({ version: 1, sets: [...sets] } satisfies OptionSetsFile, null, 2);
}

/** The imported sets whose ids are new, and the message that reports the import. */
export function importOptionSets(current: readonly OptionSet[], text: string): { sets: OptionSet[]; added: number; message: string } {
  const incoming = parseOptionSets(text);
  const ids = new Set(current.map((s) => s.id));
  const fresh = incoming.filter((s) => s && typeof s.id === 'string' && !ids.has(s.id));
  const skipped = incoming.length - fresh.length;
  const message = `Imported ${fresh.length} option ${fresh.length === 1 ? 'set' : 'sets'}, skipped ${skipped} ${skipped === 1 ? 'duplicate' : 'duplicates'}.`;
  return { sets: [...current, ...fresh], added: fresh.length, message };
}

interface Backing {
  read(): Promise<string | null>;
  write(text: string): Promise<void>;
}

export interface OptionSetsStoreOptions {
  invokeCommand: InvokeCommand;
  isDesktop: boolean;
  /** The library folder of a local library. */
  libraryPath: string;
  /** A remote library's description: its sets live in the library's metadata on the server. */
  remote?: RemoteLibraryInfo | null;
  /** The configured application directory that remote calls carry. */
  appDirectory?: () => Promise<string>;
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
  log?: (message: string, error?: unknown) => void;
}

function backingFor(options: OptionSetsStoreOptions): Backing {
  const { invokeCommand, libraryPath, remote, appDirectory } = options;
  if (remote) {
    const call = async <T>(command: string, args: Record<string, unknown>) => {
      if (!appDirectory) throw new Error('No application directory for the remote library');
      return invokeCommand<T>(command, { appDir: await appDirectory(), remote, fileName: OPTION_SETS_FILE, ...args });
    };
    return {
      read: async () => (await call<string | null>('vorn_remote_read_library_metadata', {})) ?? null,
      write: async (contents) => void (await call('vorn_remote_write_library_metadata', { contents })),
    };
  }
  if (options.isDesktop) {
    return {
      read: async () => (await invokeCommand<string | null>('vorn_read_option_sets', { libraryPath })) ?? null,
      write: async (text) => void (await invokeCommand('vorn_write_option_sets', { libraryPath, data: text })),
    };
  }
  const storage = options.storage ?? window.localStorage;
  return {
    read: async () => storage.getItem(LOCAL_OPTION_SETS_KEY),
    write: async (text) => storage.setItem(LOCAL_OPTION_SETS_KEY, text),
  };
}

export class OptionSetsRepository {
  private readonly backing: Backing;
  private readonly options: OptionSetsStoreOptions;

  constructor(options: OptionSetsStoreOptions) {
    this.options = options;
    this.backing = backingFor(options);
  }

  private log(message: string, error?: unknown): void {
    (this.options.log ?? ((m, e) => console.error(m, e)))(message, error);
  }

  async getOptionSets(): Promise<OptionSet[]> {
    let text: string | null;
    try {
      text = await this.backing.read();
    } catch (error) {
      this.log('Failed to read option sets:', error);
      return [];
    }
    if (text !== null) return parseOptionSets(text);
    // The first use of a library seeds it from the application-wide sets.
    let seed: OptionSet[] = [];
    if (this.options.isDesktop) {
      try {
        const app = await this.options.invokeCommand<string | null>('vorn_get_option_sets', {});
        if (app) seed = parseOptionSets(app);
      } catch (error) {
        this.log('Failed to read the application option sets:', error);
      }
    }
    // A library that cannot be written still shows its seed; the next read tries again.
    try {
      await this.setOptionSets(seed);
    } catch (error) {
      this.log('Failed to store the option sets:', error);
    }
    return seed;
  }

  async setOptionSets(sets: readonly OptionSet[]): Promise<void> {
    await this.backing.write(optionSetsText(sets));
  }
}

/** The sets of a store, read once per store; `refresh` reads them again. */
export function useOptionSets(repository: OptionSetsRepository | null): { optionSets: OptionSet[]; loaded: boolean; refresh: () => void } {
  const [state, setState] = useState<{ repo: OptionSetsRepository | null; sets: OptionSet[]; loaded: boolean }>({ repo: null, sets: [], loaded: false });
  const [generation, setGeneration] = useState(0);
  useEffect(() => {
    let alive = true;
    if (!repository) return;
    void repository.getOptionSets().then((sets) => {
      if (alive) setState({ repo: repository, sets, loaded: true });
    });
    return () => {
      alive = false;
    };
  }, [repository, generation]);
  const refresh = useCallback(() => setGeneration((g) => g + 1), []);
  const current = state.repo === repository;
  return { optionSets: current ? state.sets : [], loaded: current && state.loaded, refresh };
}
