// Footer control of a number column: shows the chosen summary and lets the user pick another.
import { memo, useRef, useState } from 'react';
import { IconChevronDown } from '@tabler/icons-react';
import { useEscapeKey, useOutsidePointerDown } from '../../menus';
import type { FieldSchema } from '../model';
import { SUMMARY_FUNCTIONS, SUMMARY_LABELS, summaryText, type SummaryFunction } from './summaries';
import './summaries.css';

export interface SummaryCellProps {
  columnKey: string;
  field: FieldSchema;
  fn?: SummaryFunction;
  values: readonly unknown[];
  onChange: (columnKey: string, fn: SummaryFunction | undefined) => void;
}

export const SummaryCell = memo(function SummaryCell({ columnKey, field, fn, values, onChange }: SummaryCellProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const text = fn ? summaryText(fn, values, field) : '';
  const pick = (next: SummaryFunction | undefined) => {
    setOpen(false);
    onChange(columnKey, next);
  };
  return (
    <div ref={root} className="summary-cell-root">
      <button type="button" className={fn ? 'summary-cell has-summary' : 'summary-cell'} title="Column summary" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {fn ? (
          text
        ) : (
          <>
            <span className="summary-cell-placeholder">Summary</span>
            <span className="summary-cell-chevron" aria-hidden="true">
              <IconChevronDown size={11} />
            </span>
          </>
        )}
      </button>
      {open && <SummaryMenu root={root} fn={fn} onPick={pick} onClose={() => setOpen(false)} />}
    </div>
  );
});

function SummaryMenu(props: { root: React.RefObject<HTMLDivElement | null>; fn?: SummaryFunction; onPick: (fn: SummaryFunction | undefined) => void; onClose: () => void }) {
  const { onClose } = props;
  useOutsidePointerDown(props.root, onClose);
  useEscapeKey(onClose);
  const item = (label: string, value: SummaryFunction | undefined) => (
    <button
      key={label}
      type="button"
      role="menuitem"
      className={props.fn === value ? 'summary-cell-menu-item current' : 'summary-cell-menu-item'}
      onClick={() => props.onPick(value)}
    >
      {label}
    </button>
  );
  return (
    <div role="menu" className="summary-cell-menu">
      {item('None', undefined)}
      {SUMMARY_FUNCTIONS.map((f) => item(SUMMARY_LABELS[f], f))}
    </div>
  );
}
