// The cross-tab presentation of a list: one number column combined by the values of two others, with totals.
import { useMemo, type CSSProperties } from 'react';
import { columnTitle, type ListSchema, type Participant, type RelationTargets } from '../model';
import { formatSummaryValue } from '../summaries';
import { cellKey, computeCrosstab, type CrosstabConfig } from './crosstabLogic';

export interface CrosstabViewProps {
  rows: readonly Record<string, unknown>[];
  schema: ListSchema;
  config: CrosstabConfig;
  participants?: Participant[];
  relationTargets?: RelationTargets | null;
}

const border = '1px solid var(--mantine-color-default-border)';
const cellStyle: CSSProperties = { padding: '6px 12px', textAlign: 'right', borderRight: border, borderBottom: border, whiteSpace: 'nowrap' };
const totalStyle: CSSProperties = { ...cellStyle, fontWeight: 700, background: 'var(--mantine-color-default-hover)' };
const headStyle: CSSProperties = { ...cellStyle, position: 'sticky', top: 0, zIndex: 1, background: 'var(--mantine-color-body)', fontWeight: 600 };
const rowHeadStyle: CSSProperties = {
  ...cellStyle,
  textAlign: 'left',
  position: 'sticky',
  left: 0,
  zIndex: 1,
  maxWidth: 260,
  overflow: 'hidden',
  textOverflow: 'ellipsis',
  background: 'var(--mantine-color-body)',
  fontWeight: 600,
};

export function CrosstabView({ rows, schema, config, participants, relationTargets }: CrosstabViewProps) {
  const result = useMemo(
    () => computeCrosstab(rows, schema, config, participants, relationTargets),
    [rows, schema, config, participants, relationTargets],
  );
  const fn = config.fn ?? 'sum';
  const valueField = schema.properties[config.valueField] ?? {};
  const text = (n: number | undefined) => (n === undefined ? '' : formatSummaryValue(n, valueField, fn));
  if (result.rows.length === 0) {
    return (
      <div className="crosstab-view" style={{ flex: 1, minHeight: 0, overflow: 'auto' }}>
        <div className="crosstab-empty" style={{ padding: 24, textAlign: 'center', color: 'var(--mantine-color-dimmed)' }}>
          No records to summarize.
        </div>
      </div>
    );
  }
  const footStyle: CSSProperties = { ...totalStyle, position: 'sticky', bottom: 0 };
  return (
    <div className="crosstab-view" style={{ flex: 1, minHeight: 0, overflow: 'auto' }}>
      <table className="crosstab-table" style={{ borderCollapse: 'separate', borderSpacing: 0, fontVariantNumeric: 'tabular-nums', fontSize: 13 }}>
        <thead>
          <tr>
            <th className="crosstab-corner" style={{ ...headStyle, ...rowHeadStyle, top: 0, zIndex: 3 }}>
              {columnTitle(config.rowField, schema.properties[config.rowField])}
            </th>
            {result.columns.map((c) => (
              <th key={c.key} className="crosstab-column-header" title={c.tooltip} style={headStyle}>
                {c.label}
              </th>
            ))}
            <th className="crosstab-total-header" style={{ ...headStyle, ...totalStyle, position: 'sticky', top: 0, zIndex: 1 }}>
              Total
            </th>
          </tr>
        </thead>
        <tbody>
          {result.rows.map((r) => (
            <tr key={r.key}>
              <th className="crosstab-row-header" title={r.tooltip ?? r.label} style={rowHeadStyle}>
                {r.label}
              </th>
              {result.columns.map((c) => (
                <td key={c.key} className="crosstab-cell" style={cellStyle}>
                  {text(result.cells.get(cellKey(r.key, c.key)))}
                </td>
              ))}
              <td className="crosstab-cell crosstab-total" style={totalStyle}>
                {text(result.rowTotals.get(r.key))}
              </td>
            </tr>
          ))}
        </tbody>
        <tfoot>
          <tr>
            <th className="crosstab-row-header crosstab-total" style={{ ...rowHeadStyle, ...footStyle, left: 0, zIndex: 3, textAlign: 'left' }}>
              Total
            </th>
            {result.columns.map((c) => (
              <td key={c.key} className="crosstab-cell crosstab-total" style={footStyle}>
                {text(result.columnTotals.get(c.key))}
              </td>
            ))}
            <td className="crosstab-cell crosstab-total" style={footStyle}>
              {text(result.total)}
            </td>
          </tr>
        </tfoot>
      </table>
    </div>
  );
}
