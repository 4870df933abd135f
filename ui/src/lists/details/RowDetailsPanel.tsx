// The side panel to the right of the grid: every field of the clicked row, edited in place.
import { useCallback, useEffect, useRef, useState } from 'react';
import { IconX } from '@tabler/icons-react';
import { primaryFieldKey, textForm, type ListSchema, type Participant, type RelationTargets } from '../model';
import { registerPendingEdit, rowFolderPath } from '../cells';
import type { GridRow } from '../grid';
import { FieldEditor } from './FieldEditor';
import { PANEL_WIDTH_KEY, clampWidth, coercePending, readPanelWidth, shownFieldKeys, writesAtOnce } from './panelState';
import './details.css';

export interface RowDetailsPanelProps {
  schema: ListSchema;
  row: GridRow | null;
  onUpdate: (rowId: string, values: Record<string, unknown>) => void;
  relationTargets?: RelationTargets | null;
  participants?: readonly Participant[];
  orderedFieldKeys: readonly string[];
  onClose: () => void;
  attachmentsFolder?: string | null;
}

interface Pending {
  rowId: string;
  values: Record<string, unknown>;
}

export function RowDetailsPanel(props: RowDetailsPanelProps) {
  const { schema, row } = props;
  const [width, setWidth] = useState(() => readPanelWidth(window.localStorage.getItem(PANEL_WIDTH_KEY)));
  const [resizing, setResizing] = useState(false);
  const [local, setLocal] = useState<Record<string, unknown>>({});
  const pending = useRef<Pending | null>(null);
  const latest = useRef(props);
  latest.current = props;

  const flush = useCallback(() => {
    const p = pending.current;
    pending.current = null;
    setLocal({});
    if (p && Object.keys(p.values).length) latest.current.onUpdate(p.rowId, coercePending(p.values, latest.current.schema));
  }, []);

  // Another row, the panel going away and the shell's flush write what is pending.
  const rowId = row?._id;
  useEffect(() => () => flush(), [rowId, flush]);
  useEffect(() => registerPendingEdit(flush), [flush]);

  const change = (key: string, value: unknown) => {
    if (!row) return;
    if (!pending.current || pending.current.rowId !== row._id) pending.current = { rowId: row._id, values: {} };
    pending.current.values[key] = value;
    if (writesAtOnce(schema.properties[key])) {
      setLocal(({ [key]: _dropped, ...rest }) => rest);
      flush();
    } else setLocal((l) => ({ ...l, [key]: value }));
  };

  const startResize = (e: React.PointerEvent) => {
    e.preventDefault();
    const startX = e.clientX;
    const startWidth = width;
    let last = startWidth;
    setResizing(true);
    const move = (ev: PointerEvent) => {
      last = clampWidth(startWidth - (ev.clientX - startX));
      setWidth(last);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      setResizing(false);
      window.localStorage.setItem(PANEL_WIDTH_KEY, String(last));
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const primary = primaryFieldKey(schema);
  const valueOf = (key: string) => (key in local ? local[key] : row?.[key]);
  const folder = row && props.attachmentsFolder ? rowFolderPath(props.attachmentsFolder, primary ? textForm(valueOf(primary)) : '', row._id) : null;
  return (
    <aside className={['row-details-panel', resizing ? 'is-resizing' : ''].filter(Boolean).join(' ')} style={{ width }} aria-label="Row details">
      <div role="separator" aria-orientation="vertical" aria-label="Resize row details panel" className="row-details-resize" onPointerDown={startResize} />
      <div className="row-details-header">
        <span>Row details</span>
        <button type="button" className="row-details-close" aria-label="Close row details panel" title="Close row details panel" onClick={props.onClose}>
          <IconX size={15} aria-hidden="true" />
        </button>
      </div>
      <div
        className="row-details-body"
        onBlur={flush}
      >
        {!row ? (
          <p className="row-details-empty">Click a row to see its details here.</p>
        ) : (
          shownFieldKeys(props.orderedFieldKeys, schema).map((key) => (
            <div key={key} className="row-details-field">
              <FieldEditor
                fieldKey={key}
                property={schema.properties[key]}
                value={valueOf(key)}
                onChange={(v) => change(key, v)}
                relationTargets={props.relationTargets}
                participants={props.participants}
                defaultFolder={folder}
              />
            </div>
          ))
        )}
      </div>
    </aside>
  );
}
