// The library settings section "Option Sets": the manager over that library's option-set store.
import { useMemo } from 'react';
import { confirmAction, invokeCommand, isDesktopShell, showAlert, withBridge } from '../foundation';
import { OptionSetManager, useOptionSets, type OptionSet } from '../lists/columns';
import type { Library } from '../foundation';
import { optionSetsRepositoryFor } from './optionSetsRepository';

const JSON_FILTER = [{ name: 'JSON', extensions: ['json'] }];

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
