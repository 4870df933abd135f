import { useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { IconFolder } from '@tabler/icons-react';
import { useEscapeKey } from '../menus';
import type { FolderEntry } from '../libraries/types';
import { copyTargets, deleteConfirmText, moveTargets } from './references';
import type { DeleteConfirm, TargetOption } from './references';

// Escape closes the dialog as "Cancel" does; the keyboard goes back to where it was (the tree)
// when the dialog closes.
function DialogFrame({ title, onClose, children }: { title: string; onClose(): void; children: ReactNode }) {
  const panel = useRef<HTMLDivElement>(null);
  useEscapeKey(onClose);
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    panel.current?.focus({ preventScroll: true });
    return () => {
      if (before?.isConnected) before.focus({ preventScroll: true });
    };
  }, []);
  return (
    <div className="modal-overlay explorer-dialog-overlay" onMouseDown={onClose}>
      <div
        ref={panel}
        className="explorer-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <h3 className="explorer-dialog-title">{title}</h3>
        {children}
      </div>
    </div>
  );
}

function TargetList({ targets, onChoose }: { targets: TargetOption[]; onChoose(path: string): void }) {
  return (
    <div className="explorer-dialog-targets">
      {targets.map((t) => (
        <button key={t.path || '(root)'} type="button" className="explorer-dialog-target" onClick={() => onChoose(t.path)}>
          <IconFolder size={15} />
          <span>{t.label}</span>
        </button>
      ))}
    </div>
  );
}

export interface MoveToState {
  itemId: string;
  itemType: 'file' | 'folder';
}

export function MoveToDialog(p: {
  state: MoveToState;
  folderInfos: readonly FolderEntry[];
  onMoveFolder(path: string, target: string): void;
  onMoveDocument(id: string, target: string): void;
  onClose(): void;
}) {
  const choose = (target: string) => {
    if (p.state.itemType === 'folder') p.onMoveFolder(p.state.itemId, target);
    else p.onMoveDocument(p.state.itemId, target);
    p.onClose();
  };
  return (
    <DialogFrame title="Move to..." onClose={p.onClose}>
      <TargetList targets={moveTargets(p.state, p.folderInfos)} onChoose={choose} />
      <div className="explorer-dialog-actions">
        <button type="button" onClick={p.onClose}>
          Cancel
        </button>
      </div>
    </DialogFrame>
  );
}

export function CopyToDialog(p: {
  state: { itemId: string };
  folderInfos: readonly FolderEntry[];
  onCopyDocument(id: string, target: string): void;
  onClose(): void;
}) {
  return (
    <DialogFrame title="Copy to..." onClose={p.onClose}>
      <TargetList targets={copyTargets(p.folderInfos)} onChoose={(t) => p.onCopyDocument(p.state.itemId, t)} />
      <div className="explorer-dialog-actions">
        <button type="button" onClick={p.onClose}>
          Cancel
        </button>
      </div>
    </DialogFrame>
  );
}

// The delete confirmation; `onDelete` rejects with the error text when the deletion fails.
export function DeleteConfirmDialog(p: {
  confirm: DeleteConfirm;
  onDelete(confirm: DeleteConfirm): Promise<void>;
  onClose(): void;
}) {
  const [busy, setBusy] = useState(false);
  const { title, message } = deleteConfirmText(p.confirm);
  return (
    <DialogFrame title={title} onClose={p.onClose}>
      <p className="explorer-dialog-message" style={{ whiteSpace: 'pre-wrap' }}>
        {message}
      </p>
      <div className="explorer-dialog-actions">
        <button type="button" onClick={p.onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="danger"
          disabled={busy}
          onClick={() => {
            setBusy(true);
            void p.onDelete(p.confirm).finally(() => p.onClose());
          }}
        >
          Delete
        </button>
      </div>
    </DialogFrame>
  );
}
