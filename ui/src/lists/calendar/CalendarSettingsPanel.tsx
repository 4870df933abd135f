// The view bar's calendar settings: which date column places the rows and which select column colours them.
import { PanelSelect } from '../views/PanelSelect';
import { IconCalendar } from '@tabler/icons-react';
import type { ListSchema } from '../model';
import { colorColumns, dateColumns, resolveCalendarConfig, type CalendarConfig } from './calendarLogic';
import { SettingsButton } from './SettingsButton';

export interface SettingsColumn {
  key: string;
  title: string;
}

// The select's entry for no colour column (its values cannot be empty).
const NONE = '__none__';

export function CalendarSettingsPanel(props: {
  schema: ListSchema;
  /** The columns in the view's live order, with their titles. */
  columns: readonly SettingsColumn[];
  settings: unknown;
  onChange: (config: CalendarConfig) => void;
  mobile?: boolean;
}) {
  const config = resolveCalendarConfig(props.schema, props.settings);
  if (!config) return null;
  const dates = new Set(dateColumns(props.schema));
  const colors = new Set(colorColumns(props.schema));
  const titleOf = (key: string) => props.columns.find((c) => c.key === key)?.title ?? key;
  const set = (next: Partial<CalendarConfig>) => {
    const merged: CalendarConfig = { ...config, ...next };
    if (!merged.colorField) delete merged.colorField;
    props.onChange(merged);
  };
  return (
    <SettingsButton
      icon={<IconCalendar size={16} />}
      text="Calendar"
      title={`Calendar: ${titleOf(config.dateField)}`}
      label="Calendar settings"
      header="Calendar"
      width={320}
      mobile={props.mobile}
    >
      <PanelSelect
        showLabel
        label="Date field"
        value={config.dateField}
        onChange={(v) => v && set({ dateField: v })}
        data={props.columns.filter((c) => dates.has(c.key)).map((c) => ({ value: c.key, label: c.title }))}
      />
      <PanelSelect
        showLabel
        label="Color by"
        value={config.colorField ?? NONE}
        onChange={(v) => set({ colorField: v && v !== NONE ? v : undefined })}
        data={[{ value: NONE, label: 'None' }, ...props.columns.filter((c) => colors.has(c.key)).map((c) => ({ value: c.key, label: c.title }))]}
      />
    </SettingsButton>
  );
}
