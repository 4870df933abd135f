// Where a new workbook goes: the shell's save dialog, started in a folder, with ".vorn" made sure of.
import { invokeCommand, withBridge } from '../foundation';

export interface WorkbookDestination {
  destPath: string;
  name: string;
}

export function destinationFromChosen(chosen: string): WorkbookDestination {
  const destPath = /\.vorn$/i.test(chosen.replace(/\\/g, '/')) ? chosen : `${chosen}.vorn`;
  const segments = destPath.replace(/\\/g, '/').split('/');
  const name = (segments[segments.length - 1] ?? '').replace(/\.vorn$/i, '').trim();
  return { destPath, name: name || 'Untitled' };
}

export interface DestinationDeps {
  libraryFolder: string | null;
  documentsDir(): Promise<string | null>;
  saveDialog(options: { title: string; defaultPath: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
}

export async function chooseWorkbookDestination(
  deps: DestinationDeps,
  proposedName: string,
  folder?: string | null,
): Promise<WorkbookDestination | null> {
  const start = folder || deps.libraryFolder || (await deps.documentsDir().catch(() => null));
  const defaultPath = start ? `${start.replace(/[\\/]+$/, '')}/${proposedName}.vorn` : `${proposedName}.vorn`;
  const chosen = await deps.saveDialog({
    title: 'New Workbook',
    defaultPath,
    filters: [{ name: 'Vorn Workbook', extensions: ['vorn'] }],
  });
  return chosen ? destinationFromChosen(chosen) : null;
}

// The shell's dialog, starting in the library folder, else the user's Documents folder.
export function shellDestinationDeps(libraryFolder: string | null): DestinationDeps {
  return {
    libraryFolder,
    documentsDir: () => invokeCommand<string | null>('vorn_get_documents_dir'),
    saveDialog: async (options) => {
      const chosen = await withBridge((b) => b.dialog.save(options));
      return typeof chosen === 'string' ? chosen : null;
    },
  };
}
