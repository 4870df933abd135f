// The commands the page needs before it can show anything: the application directory, then the
// library and bookmark registries and whether the first library's folder exists. The entry script
// sends them while the main script is still loading; the start-up load takes their replies.
import type { Library } from './registry';
import { sendEarly } from './invoke';
import { isDesktopShell } from './transport';

export function sendStartupCommands(): void {
  if (!isDesktopShell()) return;
  sendEarly<string | null>('vorn_get_app_dir').then(
    (appDir) => {
      if (!appDir) return;
      sendEarly<Library[]>('vorn_read_libraries', { appDir }).then(
        (libraries) => {
          const first = Array.isArray(libraries) ? libraries[0] : undefined;
          if (first && first.kind !== 'remote' && typeof first.path === 'string')
            sendEarly('vorn_workspace_exists', { libraryPath: first.path }).catch(() => {});
        },
        () => {},
      );
      sendEarly('vorn_read_bookmarks', { appDir }).catch(() => {});
    },
    () => {},
  );
}
