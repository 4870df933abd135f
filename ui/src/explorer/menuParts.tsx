import { useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { IconChevronDown } from '@tabler/icons-react';
import { useMenuPosition, useOutsidePointerDown, MenuBackdrop } from '../menus';

// A template document offered by the templates feature.
export interface TemplateChoice {
  source?: 'personal' | 'library';
  workbookPath: string;
  doc: { id: string; name: string };
}

export function MenuFrame({
  x,
  y,
  onClose,
  label,
  children,
}: {
  x: number;
  y: number;
  onClose?: () => void;
  label: string;
  children: ReactNode;
}) {
  const { ref, position } = useMenuPosition(x, y);
  return (
    <>
      {onClose && <MenuBackdrop onClose={onClose} />}
      <div
        ref={ref}
        className="file-context-menu"
        role="menu"
        aria-label={label}
        style={{ left: position.left, top: position.top }}
        onMouseDown={(e) => e.stopPropagation()}
      >
        {children}
      </div>
    </>
  );
}

export function Separator() {
  return <div className="menu-separator" role="separator" />;
}

export function Entry({
  label,
  onClick,
  danger,
  disabled,
  title,
}: {
  label: string;
  onClick(): void;
  danger?: boolean;
  disabled?: boolean;
  title?: string;
}) {
  return (
    <button type="button" role="menuitem" className={danger ? 'danger' : undefined} disabled={disabled} title={title} onClick={onClick}>
      {label}
    </button>
  );
}

export function NewFromTemplateButton({
  mainLabel,
  blankLabel,
  templates,
  onCreateBlank,
  onCreateFromTemplate,
}: {
  mainLabel: string;
  blankLabel: string;
  templates: readonly TemplateChoice[];
  onCreateBlank(): void;
  onCreateFromTemplate(template: TemplateChoice): void;
}) {
  const [open, setOpen] = useState(false);
  const wrap = useRef<HTMLDivElement>(null);
  const close = () => setOpen(false);
  return (
    <div
      className="new-from-template"
      ref={wrap}
      onKeyDown={(e) => {
        if (e.key === 'Escape') close();
      }}
    >
      <div className="new-from-template-row">
        <button type="button" className="menu-entry" onClick={onCreateBlank}>
          {mainLabel}
        </button>
        {templates.length > 0 && (
          <button
            type="button"
            className="menu-entry new-from-template-chevron"
            title={`Choose a template for ${mainLabel}`}
            aria-label={`Choose a template for ${mainLabel}`}
            aria-expanded={open}
            onClick={() => setOpen((o) => !o)}
          >
            <IconChevronDown size={14} />
          </button>
        )}
      </div>
      {open && <TemplatePicker anchor={wrap} blankLabel={blankLabel} templates={templates} onClose={close} onBlank={onCreateBlank} onTemplate={onCreateFromTemplate} />}
    </div>
  );
}

function TemplatePicker({
  anchor,
  blankLabel,
  templates,
  onClose,
  onBlank,
  onTemplate,
}: {
  anchor: React.RefObject<HTMLDivElement | null>;
  blankLabel: string;
  templates: readonly TemplateChoice[];
  onClose(): void;
  onBlank(): void;
  onTemplate(t: TemplateChoice): void;
}) {
  useOutsidePointerDown(anchor, onClose);
  const rows: ReactNode[] = [];
  let lastSource: string | undefined;
  templates.forEach((t, i) => {
    if (t.source && t.source !== lastSource) {
      rows.push(
        <div key={`h${i}`} className="menu-group-heading">
          {t.source === 'personal' ? 'Personal' : 'This library'}
        </div>,
      );
    }
    lastSource = t.source;
    rows.push(
      <button key={`${t.workbookPath}::${t.doc.id}`} type="button" className="menu-entry" title={t.doc.name} onClick={() => (onClose(), onTemplate(t))}>
        {t.doc.name}
      </button>,
    );
  });
  return (
    <div className="template-picker" role="menu">
      <button type="button" className="menu-entry" onClick={() => (onClose(), onBlank())}>
        {blankLabel}
      </button>
      {rows}
    </div>
  );
}

export interface NewDocumentButtonsProps {
  onNewNote?(): void;
  noteTemplates?: readonly TemplateChoice[];
  onNewNoteFromTemplate?(t: TemplateChoice): void;
  onNewList?(): void;
  listTemplates?: readonly TemplateChoice[];
  onNewListFromTemplate?(t: TemplateChoice): void;
}

export function NewDocumentButtons(p: NewDocumentButtonsProps) {
  return (
    <>
      {p.onNewNote && (
        <NewFromTemplateButton
          mainLabel="New note"
          blankLabel="Blank note"
          templates={p.noteTemplates ?? []}
          onCreateBlank={p.onNewNote}
          onCreateFromTemplate={(t) => p.onNewNoteFromTemplate?.(t)}
        />
      )}
      {p.onNewList && (
        <NewFromTemplateButton
          mainLabel="New list"
          blankLabel="Blank list"
          templates={p.listTemplates ?? []}
          onCreateBlank={p.onNewList}
          onCreateFromTemplate={(t) => p.onNewListFromTemplate?.(t)}
        />
      )}
    </>
  );
}

export interface ImportMenuProps {
  onImportList?(): void;
  onImportNote?(): void;
  onImportFromAirtable?(): void;
  onImportFromSlack?(): void;
}

export function ImportMenu(p: ImportMenuProps) {
  const [open, setOpen] = useState(false);
  const entries = [
    ['List from spreadsheet…', p.onImportList],
    ['Note from Markdown…', p.onImportNote],
    ['From Airtable…', p.onImportFromAirtable],
    ['From Slack…', p.onImportFromSlack],
  ].filter((e): e is [string, () => void] => typeof e[1] === 'function');
  if (entries.length === 0) return null;
  if (entries.length === 1) {
    const [label, run] = entries[0];
    return (
      <button type="button" role="menuitem" onClick={run}>
        {`Import ${label}`}
      </button>
    );
  }
  return (
    <>
      <button type="button" role="menuitem" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {`Import ${open ? '▴' : '▾'}`}
      </button>
      {open &&
        entries.map(([label, run]) => (
          <button key={label} type="button" role="menuitem" style={{ paddingLeft: '1.5rem' }} onClick={run}>
            {label}
          </button>
        ))}
    </>
  );
}
