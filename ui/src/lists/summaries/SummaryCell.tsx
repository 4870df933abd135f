// Footer control of a number column: shows the chosen summary and lets the user pick another.
import { memo, useState } from 'react';
import type { FieldSchema } from '../model';
import { SUMMARY_FUNCTIONS, SUMMARY_LABELS, summaryText, type SummaryFunction } from './summaries';

export interface SummaryCellProps {
  columnKey: string;
  field: FieldSchema;
  fn?: SummaryFunction;
  values: readonly unknown[];
  onChange: (columnKey: string, fn: SummaryFunction | undefined) => void;
}

export const SummaryCell = memo(function SummaryCell({ columnKey, field, fn, values, onChange }: SummaryCellProps) {
  const [open, setOpen] = useState(false);
  const pick = (next: SummaryFunction | undefined) => {
    setOpen(false);
    onChange(columnKey, next);
  };
  return (
    <div style={{ position: 'relative' }}>
      <button
        type="button"
        className={fn ? 'summary-cell has-summary' : 'summary-cell'}
        title="Column summary"
        onClick={() => setOpen((o) => !o)}
      >
        {fn ? (
          summaryText(fn, values, field)
        ) : (
          <>
            <span className="summary-cell-placeholder">Summary</span>
            <span className="summary-cell-chevron">▾</span>
          </>
        )}
      </button>
      {open && (
        <div role="menu" className="summary-cell-menu" style={{ position: 'absolute', bottom: '100%', right: 0, zIndex: 1000 }}>
          <button type="button" role="menuitem" style={{ fontWeight: fn === undefined ? 600 : 400 }} onClick={() => pick(undefined)}>
            None
          </button>
          {SUMMARY_FUNCTIONS.map((f) => (
            <button key={f} type="button" role="menuitem" style={{ fontWeight: fn === f ? 600 : 400 }} onClick={() => pick(f)}>
              {SUMMARY_LABELS[f]}
            </button>
          ))}
        </div>
      )}
    </div>
  );
});
