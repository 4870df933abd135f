// The folder menu's new-workbook entry: "New workbook" (blank, with welcome content) and a chevron
// that unfolds what else a workbook can start from.
import { useRef, useState } from 'react';
import { IconChevronDown } from '@tabler/icons-react';
import { useOutsidePointerDown } from '../menus';

export interface NewWorkbookSplitProps {
  onBlank(): void;
  onFromSpreadsheet?(kind: 'csv' | 'xlsx'): void;
  onFromService?(service: 'airtable' | 'slack'): void;
}

export function NewWorkbookSplit({ onBlank, onFromSpreadsheet, onFromService }: NewWorkbookSplitProps) {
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
