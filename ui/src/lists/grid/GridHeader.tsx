// The grid's sticky header row and its sticky footer row of column summaries.
import { IconPlus } from '@tabler/icons-react';
import { normalizeField, type FieldSchema, type ListSchema } from '../model';
import { SummaryCell, type SummaryFunction } from '../summaries';
import { NO_PINS, pinOf, type Pins } from './columns';
import { HeaderCell } from './HeaderCell';

export const ADD_COLUMN_WIDTH = 40;
const NO_VALUES: unknown[] = [];

export interface GridHeaderProps {
  schema: ListSchema;
  columns: readonly string[];
  widths: readonly number[];
  width: number;
  pins?: Pins;
  mobile?: boolean;
  onMenu?: (key: string, field: FieldSchema | undefined, x: number, y: number) => void;
  onResize: (key: string, width: number) => void;
  onFit: (key: string) => void;
  onAddColumn?: () => void;
}

export function GridHeader(props: GridHeaderProps) {
  const { schema, columns, widths } = props;
  const pins = props.pins ?? NO_PINS;
  const menu = props.onMenu;
  return (
    <div className="table-grid-header" style={{ width: props.width }}>
      {columns.map((key, c) => {
        if (key.startsWith('__')) {
          const pin = pinOf(pins, c, `table-grid-header-cell table-grid-header-cell--lead${key === '__actions' ? ' table-grid-header-cell--actions' : ''}`, widths[c]);
          return <div key={key} className={pin.className} style={pin.style} />;
        }
        const field = schema.properties[key];
        return (
          <HeaderCell
            key={key}
            columnKey={key}
            field={field}
            width={widths[c]}
            pinnedLeft={pins.left[c] ?? undefined}
            pinnedLast={c === pins.last}
            mobile={props.mobile}
            onMenu={menu && ((x, y) => menu(key, field, x, y))}
            onResize={(width) => props.onResize(key, width)}
            onFit={() => props.onFit(key)}
          />
        );
      })}
      {schema.showAddColumn === true && (
        <div className="table-grid-header-cell table-grid-add-column" style={{ width: ADD_COLUMN_WIDTH }}>
          <button type="button" className="grid-icon-button" title="Add column" aria-label="Add column" onClick={() => props.onAddColumn?.()}>
            <IconPlus size={15} aria-hidden="true" />
          </button>
        </div>
      )}
    </div>
  );
}

export interface GridFooterProps {
  schema: ListSchema;
  columns: readonly string[];
  widths: readonly number[];
  width: number;
  pins?: Pins;
  summaries: Record<string, SummaryFunction>;
  summaryValues: Record<string, unknown[]>;
  onSummary: (key: string, fn: SummaryFunction | undefined) => void;
}

export function GridFooter(props: GridFooterProps) {
  const { schema, columns, widths } = props;
  return (
    <div className="table-grid-footer" style={{ width: props.width }}>
      {columns.map((key, c) => {
        const field = schema.properties[key];
        const pin = pinOf(props.pins ?? NO_PINS, c, 'table-grid-footer-cell', widths[c]);
        if (!field || normalizeField(field).type !== 'number') return <div key={key} className={pin.className} style={pin.style} />;
        return (
          <div key={key} className={pin.className} style={pin.style}>
            <SummaryCell columnKey={key} field={field} fn={props.summaries[key]} values={props.summaryValues[key] ?? NO_VALUES} onChange={props.onSummary} />
          </div>
        );
      })}
    </div>
  );
}
