// One field column's header: label, column-menu button and resize handle.
import { useRef, useState } from 'react';
import { IconChevronDown } from '@tabler/icons-react';
import { columnTitle, type FieldSchema } from '../model';
import { draggedWidth, headerTooltip, isNumberColumn } from './columns';

export interface HeaderCellProps {
  columnKey: string;
  field: FieldSchema | undefined;
  width: number;
  /** Left offset when a frozen grid pins this column; the last pinned one draws the edge line. */
  pinnedLeft?: number;
  pinnedLast?: boolean;
  mobile?: boolean;
  onMenu?: (x: number, y: number) => void;
  onResize: (width: number) => void;
  onFit: () => void;
}

export function HeaderCell(props: HeaderCellProps) {
  const { columnKey, field, width } = props;
  const title = columnTitle(columnKey, field);
  const [live, setLive] = useState<number | null>(null);
  const lastTap = useRef<{ at: number; x: number; y: number } | null>(null);
  const narrow = width < 60;
  const number = isNumberColumn(field);

  const startResize = (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const startX = e.clientX;
    const startWidth = width;
    const target = e.currentTarget;
    target.setPointerCapture?.(e.pointerId);
    let last = startWidth;
    const move = (ev: PointerEvent) => {
      last = draggedWidth(startWidth, ev.clientX - startX);
      if (props.mobile) props.onResize(last);
      else setLive(last);
    };
    const up = () => {
      target.removeEventListener('pointermove', move);
      target.removeEventListener('pointerup', up);
      target.removeEventListener('pointercancel', up);
      setLive(null);
      if (last !== startWidth) props.onResize(last);
    };
    target.addEventListener('pointermove', move);
    target.addEventListener('pointerup', up);
    target.addEventListener('pointercancel', up);
    if (e.pointerType === 'touch') {
      const now = e.timeStamp;
      const prev = lastTap.current;
      if (prev && now - prev.at <= 350 && Math.abs(prev.x - e.clientX) <= 10 && Math.abs(prev.y - e.clientY) <= 10) {
        lastTap.current = null;
        props.onFit();
      } else lastTap.current = { at: now, x: e.clientX, y: e.clientY };
    }
  };

  return (
    <div
      className={[
        'table-grid-header-cell',
        number ? 'table-grid-header-cell--number' : '',
        props.pinnedLeft !== undefined ? 'grid-pinned' : '',
        props.pinnedLeft !== undefined && props.pinnedLast ? 'grid-pinned-last' : '',
      ]
        .filter(Boolean)
        .join(' ')}
      data-column-key={columnKey}
      title={headerTooltip(columnKey, field)}
      style={{ width: live ?? width, left: props.pinnedLeft }}
      onContextMenu={(e) => {
        if (!props.onMenu) return;
        e.preventDefault();
        props.onMenu(e.clientX, e.clientY);
      }}
    >
      {!narrow && <span className="table-grid-header-label">{title}</span>}
      {props.onMenu && (
        <button
          type="button"
          className="table-grid-header-menu"
          aria-label={`Open ${title} column menu`}
          title="Column menu"
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            props.onMenu!(r.left, r.bottom);
          }}
        >
          <IconChevronDown size={13} aria-hidden="true" />
        </button>
      )}
      <div
        className="table-grid-resize-handle"
        role="separator"
        aria-orientation="vertical"
        aria-label={`Resize ${title}`}
        onPointerDown={startResize}
        onDoubleClick={(e) => {
          e.stopPropagation();
          props.onFit();
        }}
      />
    </div>
  );
}
