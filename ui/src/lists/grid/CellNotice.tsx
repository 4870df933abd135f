// Why typed text was not taken: a short notice under the cell, until the next key, a press or a few
// seconds have passed.
import { useCallback, useEffect, useLayoutEffect, useState, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { IconAlertCircle } from '@tabler/icons-react';

export interface CellNoticeState {
  rowId: string;
  columnKey: string;
  text: string;
}

const SHOWN_MS = 8000;

/** The notice and the refusal that shows it; the next key, a press anywhere or 8 s take it away. */
export function useCellNotice() {
  const [notice, setNotice] = useState<CellNoticeState | null>(null);
  const refuse = useCallback((rowId: string, columnKey: string, text: string) => setNotice({ rowId, columnKey, text }), []);
  useEffect(() => {
    if (!notice) return;
    const clear = () => setNotice(null);
    const onKey = (e: KeyboardEvent) => {
      if (!['Shift', 'Control', 'Alt', 'Meta'].includes(e.key)) clear();
    };
    const timer = setTimeout(clear, SHOWN_MS);
    document.addEventListener('pointerdown', clear, true);
    document.addEventListener('keydown', onKey, true);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('pointerdown', clear, true);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [notice]);
  return { notice, refuse };
}

export function CellNotice(props: { notice: CellNoticeState | null; container: RefObject<HTMLElement | null>; columnIndex: number }) {
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const { notice, columnIndex } = props;
  useLayoutEffect(() => {
    if (!notice) return setPlace(null);
    const rows = props.container.current?.querySelectorAll('.table-grid-row[data-row-id]') ?? [];
    const row = [...rows].find((r) => r.getAttribute('data-row-id') === notice.rowId);
    const cell = row?.querySelector(`[data-col-index="${columnIndex}"]`) ?? row;
    const r = cell?.getBoundingClientRect();
    setPlace(r ? { left: Math.max(8, Math.min(r.left, window.innerWidth - 340)), top: r.bottom + 4 } : null);
  }, [notice, columnIndex]);
  if (!notice) return null;
  return createPortal(
    <div className="table-grid-notice" role="alert" style={place ? { left: place.left, top: place.top } : { visibility: 'hidden' }}>
      <IconAlertCircle size={15} aria-hidden="true" />
      <span>{notice.text}</span>
    </div>,
    document.body,
  );
}
