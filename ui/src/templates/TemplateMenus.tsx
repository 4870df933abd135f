// The item and folder menus of a templates section, and its Move to and Copy to dialogs.
import { CopyToDialog, FileContextMenu, FolderContextMenu, MoveToDialog } from '../explorer';
import { Entry } from '../explorer/menuParts';
import type { TemplateSectionState } from './useTemplateSection';

export function TemplateMenus({ section: s }: { section: TemplateSectionState }) {
  const { service, scope, itemMenu, folderMenu } = s;
  const item = itemMenu ? s.state.items.find((i) => i.id === itemMenu.id) : undefined;
  const fail = s.fail('Failed to move: ');
  return (
    <>
      {itemMenu && item && (
        <FileContextMenu
          x={itemMenu.x}
          y={itemMenu.y}
          canShowInExplorer={false}
          isBookmarked={false}
          canCopyExternalPath={false}
          showExternalActions={false}
          showRestructureActions={s.restructure}
          onClose={s.closeMenus}
          additionalActions={
            <Entry
              label="Export template"
              onClick={() => {
                s.closeMenus();
                s.exportTemplate(item);
              }}
            />
          }
          onShowInExplorer={() => {}}
          onToggleBookmark={() => {}}
          onCopyExternalPath={() => {}}
          onRename={() => {
            s.closeMenus();
            s.setRenamingId(item.id);
          }}
          onMoveTo={() => {
            s.closeMenus();
            s.setMoveTo({ itemId: item.id, itemType: 'file' });
          }}
          onCopyTo={() => {
            s.closeMenus();
            s.setCopyTo({ itemId: item.id });
          }}
          onDelete={() => s.askDeleteItem(item.id)}
        />
      )}
      {folderMenu && (
        <FolderContextMenu
          x={folderMenu.x}
          y={folderMenu.y}
          canCreateWorkbook={s.restructure}
          isBookmarked={false}
          showBookmarkAction={false}
          showRestructureActions={s.restructure}
          onClose={s.closeMenus}
          onNewNote={() => {
            s.closeMenus();
            s.newNoteIn(folderMenu.path);
          }}
          onNewWorkbook={() => {
            s.closeMenus();
            s.newWorkbookIn(folderMenu.path);
          }}
          onNewSubfolder={() => {
            s.closeMenus();
            s.newFolder(folderMenu.path);
          }}
          onToggleBookmark={() => {}}
          onRename={() => {
            s.closeMenus();
            s.setRenamingFolderPath(folderMenu.path);
          }}
          onMoveTo={() => {
            s.closeMenus();
            s.setMoveTo({ itemId: folderMenu.path, itemType: 'folder' });
          }}
          onDelete={() => s.askDeleteFolder(folderMenu.path)}
        />
      )}
      {s.moveTo && (
        <MoveToDialog
          state={s.moveTo}
          folderInfos={s.state.folders}
          onMoveFolder={(path, target) => void service.moveFolder(scope, path, target).catch(fail)}
          onMoveDocument={(id, target) => void service.moveItem(scope, id, target).catch(fail)}
          onClose={() => s.setMoveTo(null)}
        />
      )}
      {s.copyTo && (
        <CopyToDialog
          state={s.copyTo}
          folderInfos={s.state.folders}
          onCopyDocument={(id, target) => {
            s.setCopyTo(null);
            void service.copyItem(scope, id, target).catch(s.fail('Failed to copy: '));
          }}
          onClose={() => s.setCopyTo(null)}
        />
      )}
    </>
  );
}
