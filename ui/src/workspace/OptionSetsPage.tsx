// The library settings section "Option Sets": the manager over that library's option-set store.
import { useMemo } from 'react';
import { confirmAction, invokeCommand, isDesktopShell, requireAppDir, showAlert, withBridge } from '../foundation';
import { OptionSetManager, OptionSetsRepository, useOptionSets, type OptionSet } from '../lists/columns';
import type { Library } from '../foundation';

const JSON_FILTER = [{ name: 'JSON', extensions: ['json'] }];

/** The option-set store of a library: a remote library's on the server, a local one's in its folder. */
export function optionSetsRepositoryFor(library: Pick<Library, 'path' | 'kind' | 'remote'> | null | undefined): OptionSetsRepository | null {
  if (!library) return null;
  const remote = library.kind === 'remote' ? (library.remote ?? null) : null;
  if (library.kind === 'remote' && !remote) return null;
  if (!remote && !library.path) return null;
  return new OptionSetsRepository({
    invokeCommand,
    isDesktop: isDesktopShell(),
    libraryPath: library.path,
    remote,
    appDirectory: requireAppDir,
  });
}

export function OptionSetsPage({ library, onSaved }: { library: Library; onSaved: (libraryId: string) => void }) {
  const repository = useMemo(() => optionSetsRepositoryFor(library), [library]);
  const { optionSets, refresh } = useOptionSets(repository);
  if (!repository) return null;
  const save = async (sets: OptionSet[]) => {
    try {
      await repository.setOptionSets(sets);
    } catch (error) {
      showAlert(`Failed to save option sets: ${String(error instanceof Error ? error.message : error)}`);
    }
    refresh();
    onSaved(library.id);
  };
  return (
    <OptionSetManager
      optionSets={optionSets}
      onSave={save}
      files={{
        isDesktop: isDesktopShell(),
        pickSaveFile: (title, defaultPath) => withBridge((b) => b.dialog.save({ title, defaultPath, filters: JSON_FILTER })),
        pickOpenFile: async (title) => {
          const picked = await withBridge((b) => b.dialog.open({ title, filters: JSON_FILTER, multiple: false }));
          return Array.isArray(picked) ? (picked[0] ?? null) : picked;
        },
        writeText: async (path, contents) => void (await invokeCommand('vorn_write_text_file', { path, contents })),
        readText: (path) => invokeCommand<string>('vorn_read_text_file', { path }),
        alert: showAlert,
        confirm: (message) => confirmAction(message),
      }}
    />
  );
}
