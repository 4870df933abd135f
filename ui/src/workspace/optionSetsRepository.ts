// Kept apart from the settings page so that the workspace can build the store without loading the page.
import { invokeCommand, isDesktopShell, requireAppDir, type Library } from '../foundation';
import { OptionSetsRepository } from '../lists/columns/optionSets';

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
