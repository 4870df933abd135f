// The explorer's context menus: they only decide what is offered and hand each choice on.
import type { ReactNode } from 'react';
import { Entry, ImportMenu, MenuFrame, NewDocumentButtons, NewFromTemplateButton, Separator } from './menuParts';
import type { ImportMenuProps, TemplateChoice } from './menuParts';

export interface FileContextMenuProps {
  x: number;
  y: number;
  canShowInExplorer: boolean;
  isBookmarked: boolean;
  canCopyExternalPath: boolean;
  encryptionState?: 'plain' | 'encrypted';
  showExternalActions?: boolean;
  showRestructureActions?: boolean;
  additionalActions?: ReactNode;
  onClose?(): void;
  onNewNote?(): void;
  noteTemplates?: readonly TemplateChoice[];
  onNewNoteFromTemplate?(t: TemplateChoice): void;
  onNewList?(): void;
  listTemplates?: readonly TemplateChoice[];
  onNewListFromTemplate?(t: TemplateChoice): void;
  onShowInExplorer(): void;
  onToggleBookmark(): void;
  onCopyExternalPath(): void;
  onRename(): void;
  onMoveTo(): void;
  onCopyTo(): void;
  onEncrypt?(): void;
  onDecrypt?(): void;
  onDelete(): void;
}

export function FileContextMenu(p: FileContextMenuProps) {
  const external = p.showExternalActions ?? true;
  const restructure = p.showRestructureActions ?? true;
  return (
    <MenuFrame x={p.x} y={p.y} onClose={p.onClose} label="File actions">
      {(p.onNewNote || p.onNewList) && (
        <>
          <NewDocumentButtons {...p} />
          <Separator />
        </>
      )}
      {external && (
        <>
          <Entry
            label="Show in Explorer"
            disabled={!p.canShowInExplorer}
            title={
              p.canShowInExplorer
                ? 'Reveal the selected file in your system file explorer'
                : 'Available in the desktop app after selecting a workspace'
            }
            onClick={p.onShowInExplorer}
          />
          <Entry label={p.isBookmarked ? 'Remove bookmark' : 'Bookmark'} onClick={p.onToggleBookmark} />
          <Entry
            label="Copy external path"
            disabled={!p.canCopyExternalPath}
            title={
              p.canCopyExternalPath
                ? "Copy this document's external interface URL, for use with the HTTP API"
                : "Workbook files aren't individually addressable over the external interface"
            }
            onClick={p.onCopyExternalPath}
          />
          <Separator />
        </>
      )}
      <Entry label="Rename" onClick={p.onRename} />
      {restructure && (
        <>
          <Entry label="Move to…" onClick={p.onMoveTo} />
          <Entry label="Copy to…" onClick={p.onCopyTo} />
        </>
      )}
      {p.additionalActions}
      {p.encryptionState && (
        <>
          <Separator />
          {p.encryptionState === 'plain' ? (
            <Entry label="Encrypt…" title="Password protect this workbook with AES-256 encryption" onClick={() => p.onEncrypt?.()} />
          ) : (
            <Entry label="Decrypt…" title="Remove this workbook's password protection" onClick={() => p.onDecrypt?.()} />
          )}
        </>
      )}
      <Separator />
      <Entry label="Delete" danger onClick={p.onDelete} />
    </MenuFrame>
  );
}

export interface FolderContextMenuProps {
  x: number;
  y: number;
  canCreateWorkbook: boolean;
  newWorkbookAction?: ReactNode;
  isBookmarked: boolean;
  showBookmarkAction?: boolean;
  showRestructureActions?: boolean;
  onClose?(): void;
  onNewNote(): void;
  noteTemplates?: readonly TemplateChoice[];
  onNewNoteFromTemplate?(t: TemplateChoice): void;
  onNewWorkbook(): void;
  onNewSubfolder(): void;
  onToggleBookmark(): void;
  onRename(): void;
  onMoveTo(): void;
  onDelete(): void;
}

export function FolderContextMenu(p: FolderContextMenuProps) {
  const restructure = p.showRestructureActions ?? true;
  return (
    <MenuFrame x={p.x} y={p.y} onClose={p.onClose} label="Folder actions">
      <NewFromTemplateButton
        mainLabel="New note"
        blankLabel="Blank note"
        templates={p.noteTemplates ?? []}
        onCreateBlank={p.onNewNote}
        onCreateFromTemplate={(t) => p.onNewNoteFromTemplate?.(t)}
      />
      {p.newWorkbookAction ?? (p.canCreateWorkbook && <Entry label="New workbook" onClick={p.onNewWorkbook} />)}
      {restructure && <Entry label="New subfolder" onClick={p.onNewSubfolder} />}
      {(p.showBookmarkAction ?? true) && (
        <Entry label={p.isBookmarked ? 'Remove bookmark' : 'Bookmark'} onClick={p.onToggleBookmark} />
      )}
      <Separator />
      <Entry label="Rename" onClick={p.onRename} />
      {restructure && <Entry label="Move to…" onClick={p.onMoveTo} />}
      <Separator />
      <Entry label="Delete" danger onClick={p.onDelete} />
    </MenuFrame>
  );
}

export function PaneContextMenu({ x, y, onNewFolder }: { x: number; y: number; onNewFolder(): void }) {
  return (
    <MenuFrame x={x} y={y} label="Files pane actions">
      <Entry label="New folder" onClick={onNewFolder} />
    </MenuFrame>
  );
}

export interface TabContextMenuProps extends ImportMenuProps {
  x: number;
  y: number;
  scope: 'standalone' | 'workbook';
  workbookExpanded?: boolean;
  onToggleWorkbookCollapse?(): void;
  onNewNote?(): void;
  noteTemplates?: readonly TemplateChoice[];
  onNewNoteFromTemplate?(t: TemplateChoice): void;
  onNewList?(): void;
  listTemplates?: readonly TemplateChoice[];
  onNewListFromTemplate?(t: TemplateChoice): void;
  onNewForm?(): void;
  // Absent while the document's own rename or delete flow is not available.
  onRename?(): void;
  renameLabel?: string;
  onDelete?(): void;
}

export function TabContextMenu(p: TabContextMenuProps) {
  return (
    <MenuFrame x={p.x} y={p.y} label="Tab actions">
      <NewDocumentButtons {...p} />
      {p.scope === 'workbook' && (
        <>
          <ImportMenu {...p} />
          {p.onNewForm && <Entry label="New form" onClick={p.onNewForm} />}
          {p.onToggleWorkbookCollapse && (
            <Entry label={p.workbookExpanded ? 'Collapse workbook' : 'Expand workbook'} onClick={p.onToggleWorkbookCollapse} />
          )}
        </>
      )}
      {(p.onRename || p.onDelete) && <Separator />}
      {p.onRename && <Entry label={p.renameLabel ?? 'Rename'} onClick={p.onRename} />}
      {p.onDelete && <Entry label="Delete" danger onClick={p.onDelete} />}
    </MenuFrame>
  );
}

export function LibraryContextMenu(p: { x: number; y: number; onRename(): void; onRemove(): void; onOpenSettings(): void }) {
  return (
    <MenuFrame x={p.x} y={p.y} label="Library actions">
      <Entry label="Rename" onClick={p.onRename} />
      <Entry label="Settings…" onClick={p.onOpenSettings} />
      <Separator />
      <Entry label="Remove library" danger onClick={p.onRemove} />
    </MenuFrame>
  );
}
