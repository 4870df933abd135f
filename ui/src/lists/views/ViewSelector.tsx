// The view selector: the active view's name and mark, and the menu that saves, switches, renames,
// duplicates and deletes views.
import { useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { IconCalendar, IconChevronDown, IconCopy, IconPencil, IconTable, IconTableOptions, IconTrash } from '@tabler/icons-react';
import type { ListViews } from '../schema';
import { viewKind, type ViewKind } from './viewState';
import { useAnchoredPosition, useDismiss } from './BarButton';
import { useEscapeKey } from '../../menus';

export function ViewKindIcon({ kind, size = 15 }: { kind: ViewKind; size?: number }) {
  if (kind === 'calendar') return <IconCalendar size={size} aria-hidden="true" />;
  if (kind === 'crosstab') return <IconTableOptions size={size} aria-hidden="true" />;
  return <IconTable size={size} aria-hidden="true" />;
}

export interface ViewSelectorProps {
  views: ListViews;
  activeId: string;
  dirty: boolean;
  kind: ViewKind;
  onSave: () => void;
  onSaveAs: () => void;
  onSwitch: (id: string) => void;
  onRename?: (id: string, name: string) => void;
  onDuplicate?: (id: string) => void;
  onDelete?: (id: string, name: string) => void;
}

const MENU_WIDTH = 220;

export function ViewSelector(props: ViewSelectorProps) {
  const { views, activeId, dirty } = props;
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const anchor = useRef<HTMLButtonElement>(null);
  const pos = useAnchoredPosition(anchor, open, MENU_WIDTH);
  useDismiss(root, open, () => setOpen(false));
  const active = views.views.find((v) => v.id === activeId);
  // Every item closes the menu before it acts.
  const run = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  return (
    <div className="view-selector" ref={root}>
      <button ref={anchor} type="button" className="view-selector-button" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <ViewKindIcon kind={props.kind} />
        <span>{active?.name || 'All Items'}</span>
        {dirty && (
          <span className="view-selector-modified" title="Unsaved changes">
            {' *'}
          </span>
        )}
        <IconChevronDown size={14} aria-hidden="true" />
      </button>
      {open && (
        <div
          role="menu"
          className="view-selector-menu"
          style={{ position: 'fixed', width: MENU_WIDTH, left: pos?.left ?? 0, top: pos?.top ?? 0, visibility: pos ? 'visible' : 'hidden' }}
        >
          <button type="button" role="menuitem" className="view-selector-menu-item" disabled={!dirty} onClick={run(props.onSave)}>
            Save view
          </button>
          <button type="button" role="menuitem" className="view-selector-menu-item" onClick={run(props.onSaveAs)}>
            Save view as…
          </button>
          <div className="view-selector-menu-divider" role="separator" />
          <div className="view-selector-menu-label">Views</div>
          {views.views.map((v) => {
            const isActive = v.id === activeId;
            return (
              <div key={v.id} className={isActive ? 'view-selector-view active' : 'view-selector-view'}>
                <button type="button" role="menuitem" className="view-selector-menu-item" onClick={run(() => props.onSwitch(v.id))}>
                  <ViewKindIcon kind={viewKind(v)} size={14} />
                  <span>
                    {v.name}
                    {isActive && dirty ? ' *' : ''}
                  </span>
                </button>
                {props.onRename && (
                  <button type="button" className="view-bar-icon-button" title="Rename" aria-label={`Rename ${v.name}`} onClick={run(() => props.onRename!(v.id, v.name))}>
                    <IconPencil size={13} aria-hidden="true" />
                  </button>
                )}
                {props.onDuplicate && (
                  <button type="button" className="view-bar-icon-button" title="Duplicate" aria-label={`Duplicate ${v.name}`} onClick={run(() => props.onDuplicate!(v.id))}>
                    <IconCopy size={13} aria-hidden="true" />
                  </button>
                )}
                {props.onDelete && views.views.length > 1 && (
                  <button type="button" className="view-bar-icon-button danger" title="Delete" aria-label={`Delete ${v.name}`} onClick={run(() => props.onDelete!(v.id, v.name))}>
                    <IconTrash size={13} aria-hidden="true" />
                  </button>
                )}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}

/** A small dialog centred over the page; Escape or a press on the backdrop closes it. */
export function ViewDialog(props: { title: string; onClose: () => void; children: ReactNode }) {
  const { onClose } = props;
  useEscapeKey(onClose);
  return createPortal(
    <div className="view-dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div role="dialog" aria-modal="true" aria-label={props.title} className="view-dialog">
        <div className="view-dialog-title">{props.title}</div>
        {props.children}
      </div>
    </div>,
    document.body,
  );
}
