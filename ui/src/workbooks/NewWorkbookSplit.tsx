// The folder menu's new-workbook entry: "New workbook" (blank, with welcome content) and a chevron
// that unfolds what else a workbook can start from.
import { useRef, useState } from 'react';
import { IconChevronDown } from '@tabler/icons-react';
import { useOutsidePointerDown } from '../menus';

// A workbook template offered in the picker, under the heading of its source.
export interface WorkbookTemplateEntry {
  workbook: { path: string; name: string };
  source: 'personal' | 'library';
}

export interface NewWorkbookSplitProps {
  onBlank(): void;
  onFromSpreadsheet?(kind: 'csv' | 'xlsx'): void;
  templates?: readonly WorkbookTemplateEntry[];
  onFromTemplate?(template: WorkbookTemplateEntry): void;
  onFromService?(service: 'airtable' | 'slack'): void;
}

export function templateRuns<T extends { source?: string }>(templates: readonly T[]): { source: string | undefined; templates: T[] }[] {
  const runs: { source: string | undefined; templates: T[] }[] = [];
  for (const t of templates) {
    const last = runs[runs.length - 1];
    if (last && last.source === t.source) last.templates.push(t);
    else runs.push({ source: t.source, templates: [t] });
  }
  return runs;
}

export const sourceHeading = (source: string | undefined) => (source === 'personal' ? 'Personal' : 'This library');

export function NewWorkbookSplit({ onBlank, onFromSpreadsheet, templates = [], onFromTemplate, onFromService }: NewWorkbookSplitProps) {
  const [open, setOpen] = useState(false);
  const wrap = useRef<HTMLDivElement>(null);
  useOutsidePointerDown(wrap, () => setOpen(false));
  const choose = (run: () => void) => () => {
    setOpen(false);
    run();
  };
  return (
    <div className="new-from-template new-workbook-split" ref={wrap} onKeyDown={(e) => e.key === 'Escape' && setOpen(false)}>
      <div className="new-from-template-row">
        <button type="button" role="menuitem" className="menu-entry" onClick={onBlank}>
          New workbook
        </button>
        <button
          type="button"
          role="menuitem"
          className="menu-entry new-from-template-chevron"
          title="Choose what to create the workbook from"
          aria-label="Choose what to create the workbook from"
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
        >
          <IconChevronDown size={14} />
        </button>
      </div>
      {open && (
        <div className="template-picker" role="menu" aria-label="New workbook from">
          <button type="button" role="menuitem" className="menu-entry" onClick={choose(onBlank)}>
            Blank workbook
          </button>
          {onFromTemplate &&
            templateRuns(templates).map((run, i) => (
              <div key={`run-${i}`} role="group" aria-label={sourceHeading(run.source)}>
                <div className="menu-group-heading">{sourceHeading(run.source)}</div>
                {run.templates.map((t) => (
                  <button key={t.workbook.path} type="button" role="menuitem" className="menu-entry" title={t.workbook.name} onClick={choose(() => onFromTemplate(t))}>
                    {t.workbook.name}
                  </button>
                ))}
              </div>
            ))}
          {onFromSpreadsheet && (
            <>
              <div className="menu-separator" role="separator" />
              <button type="button" role="menuitem" className="menu-entry" onClick={choose(() => onFromSpreadsheet('csv'))}>
                From CSV…
              </button>
              <button type="button" role="menuitem" className="menu-entry" onClick={choose(() => onFromSpreadsheet('xlsx'))}>
                From Excel…
              </button>
            </>
          )}
          {onFromService && (
            <>
              <button type="button" role="menuitem" className="menu-entry" onClick={choose(() => onFromService('airtable'))}>
                From Airtable…
              </button>
              <button type="button" role="menuitem" className="menu-entry" onClick={choose(() => onFromService('slack'))}>
                From Slack…
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
