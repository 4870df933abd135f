// The view bar's cross-tab settings: the row, column and value columns and the combining function.
import { PanelSelect } from '../views/PanelSelect';
import { IconTableOptions } from '@tabler/icons-react';
import type { ListSchema } from '../model';
import { SUMMARY_FUNCTIONS, SUMMARY_LABELS, isSummaryFunction } from '../summaries';
import { SettingsButton, type SettingsColumn } from '../calendar';
import { groupingColumns, resolveCrosstabConfig, valueColumns, type CrosstabConfig } from './crosstabLogic';

export function CrosstabSettingsPanel(props: {
  schema: ListSchema;
  /** The columns in the view's live order, with their titles. */
  columns: readonly SettingsColumn[];
  settings: unknown;
  onChange: (config: CrosstabConfig) => void;
  mobile?: boolean;
}) {
  const config = resolveCrosstabConfig(props.schema, props.settings);
  if (!config) return null;
  const grouping = new Set(groupingColumns(props.schema));
  const values = new Set(valueColumns(props.schema));
  const titleOf = (key: string) => props.columns.find((c) => c.key === key)?.title ?? key;
  const choices = (keep: (key: string) => boolean) => props.columns.filter((c) => keep(c.key)).map((c) => ({ value: c.key, label: c.title }));
  const set = (next: Partial<CrosstabConfig>) => {
    const merged: CrosstabConfig = { ...config, ...next };
    if (!merged.fn || merged.fn === 'sum') delete merged.fn;
    props.onChange(merged);
  };
  return (
    <SettingsButton
      icon={<IconTableOptions size={16} />}
      text="Cross-tab"
      title={`Cross-tab: ${titleOf(config.rowField)} by ${titleOf(config.columnField)}`}
      label="Cross-tab settings"
      header="Cross-tab"
      width={340}
      mobile={props.mobile}
    >
      <PanelSelect
        showLabel
        label="Rows"
        value={config.rowField}
        onChange={(v) => v && set({ rowField: v })}
        data={choices((k) => grouping.has(k) && k !== config.columnField)}
      />
      <PanelSelect
        showLabel
        label="Columns"
        value={config.columnField}
        onChange={(v) => v && set({ columnField: v })}
        data={choices((k) => grouping.has(k) && k !== config.rowField)}
      />
      <PanelSelect showLabel label="Values" value={config.valueField} onChange={(v) => v && set({ valueField: v })} data={choices((k) => values.has(k))} />
      <PanelSelect
        showLabel
        label="Combine with"
        value={config.fn ?? 'sum'}
        onChange={(fn) => {
          if (isSummaryFunction(fn)) set({ fn });
        }}
        data={SUMMARY_FUNCTIONS.map((fn) => ({ value: fn, label: SUMMARY_LABELS[fn] }))}
      />
    </SettingsButton>
  );
}
