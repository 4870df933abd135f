// Read-only renderings of cells: values, option chips, computed results.
import { memo } from 'react';
import { IconStar, IconStarFilled } from '@tabler/icons-react';
import {
  multiSelectItems,
  normalizeField,
  optionsOf,
  primaryFieldKey,
  relationTargetKey,
  recurrenceLabel,
  textForm,
  type FieldSchema,
  type Participant,
  type RelationTargets,
  type SelectOption,
} from '../model';
import { isFormulaError } from '../formula';
import { formatNumberForDisplay, localDateText } from './numberText';
import { linkHref } from './pickers';
import { shellAdapter } from '../../foundation';
import { optionFillVar } from './palette';
import { OptionIcon } from '../columns/OptionIcon';
import { OPTION_ICON_NAMES } from '../columns/optionIconNames';
// Chips appear outside the grid too (details, forms, the option-set manager): their fills live here.
import './options.css';

export const OptionChip = memo(function OptionChip({ option, label, display }: { option?: SelectOption; label: string; display?: 'text' | 'icon' }) {
  if (display === 'icon') {
    // An option without a known icon shows the filled dot in its colour.
    return (
      <span className="option-icon" title={label} aria-label={label} style={{ color: option?.color ?? 'currentColor' }}>
        {option?.icon && OPTION_ICON_NAMES.has(option.icon) ? <OptionIcon name={option.icon} size={15} /> : '●'}
      </span>
    );
  }
  return (
    <span className="option-chip" style={{ background: optionFillVar(option?.color) }}>
      {label}
    </span>
  );
});

function isEmpty(value: unknown): boolean {
  return value === null || value === undefined || value === '' || (Array.isArray(value) && value.length === 0);
}

function dateText(value: unknown, format: string | undefined): string {
  const raw = textForm(value);
  if (format === 'time-only') return raw;
  return localDateText(raw, format === 'date-time') ?? raw;
}

export interface CellDisplayProps {
  value: unknown;
  field: FieldSchema;
  participants?: readonly Participant[];
  relationTargets?: RelationTargets | null;
}

export const CellDisplay = memo(function CellDisplay({ value, field, participants, relationTargets }: CellDisplayProps) {
  const f = normalizeField(field);
  if (f.type === 'relation') {
    const ids = Array.isArray(value) ? value.map(textForm) : [];
    if (ids.length === 0) return <div className="cell-display cell-display--empty" />;
    const key = relationTargetKey(f);
    const target = key ? relationTargets?.[key] : undefined;
    if (!target) return <div className="cell-display cell-display--muted">{`${ids.length} linked`}</div>;
    const primary = primaryFieldKey(target.schema);
    return (
      <div className="cell-display">
        {ids.map((id) => {
          const row = target.rows.find((r) => r.id === id);
          const text = row && primary ? textForm(row[primary]) : '';
          return (
            <span key={id} className="cell-display-pill">
              {text || 'Untitled'}
            </span>
          );
        })}
      </div>
    );
  }
  if (isEmpty(value)) return <div className="cell-display cell-display--empty" />;
  if (f.type === 'array' && (f.format === 'single-select' || f.format === 'multi-select')) {
    const options = optionsOf(f, participants);
    const items = f.format === 'multi-select' ? multiSelectItems(value) : Array.isArray(value) ? value.map(textForm) : [textForm(value)];
    return (
      <div className="cell-display cell-display--pills">
        {items.map((v, i) => {
          const option = options.find((o) => o.value === v);
          const label = option?.label ?? (f.optionsSource === 'recurrence' ? recurrenceLabel(v) : v);
          if (!option && f.optionsSource === 'recurrence') return <OptionChip key={i} label={label} />;
          if (!option && f.format === 'single-select') {
            return (
              <span key={i} className="cell-display--unknown">
                {label}
              </span>
            );
          }
          return <OptionChip key={i} option={option} label={label} display={f.optionDisplay === 'icon' ? 'icon' : 'text'} />;
        })}
      </div>
    );
  }
  if (f.type === 'boolean') {
    return (
      <div className="cell-display">
        <input type="checkbox" className="cell-display-check" readOnly checked={value === true} tabIndex={-1} />
      </div>
    );
  }
  if (f.type === 'date') return <div className="cell-display">{dateText(value, f.format)}</div>;
  if (f.type === 'number' && f.format === 'rating' && typeof value === 'number') return <RatingStars value={value} />;
  if (f.type === 'number') {
    return <div className="cell-display cell-display--number">{formatNumberForDisplay(value, f) ?? textForm(value)}</div>;
  }
  if (f.type === 'string' && (f.format === 'url' || f.format === 'folder')) {
    return (
      <div className="cell-display" style={{ whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>
        <LinkText value={value} />
      </div>
    );
  }
  if (typeof value === 'string' && f.wrapText === true) {
    return <div className="cell-display cell-display--wrap">{value}</div>;
  }
  return <div className="cell-display">{textForm(value)}</div>;
});

const RATING_MAX = 5;

/** A rating from 0 to 5 as a row of stars, the first `value` of them filled. */
export const RatingStars = memo(function RatingStars({ value }: { value: number }) {
  const n = Math.max(0, Math.min(RATING_MAX, Math.round(value)));
  return (
    <div className="cell-display rating-stars" role="img" aria-label={`${n} of ${RATING_MAX}`} title={`${n} of ${RATING_MAX}`}>
      {Array.from({ length: RATING_MAX }, (_, i) =>
        i < n ? <IconStarFilled key={i} size={14} className="rating-star is-on" aria-hidden="true" /> : <IconStar key={i} size={14} className="rating-star" aria-hidden="true" />,
      )}
    </div>
  );
});

export const ComputedCellView = memo(function ComputedCellView({ value, field }: { value: unknown; field: FieldSchema }) {
  const f = normalizeField(field);
  if (isFormulaError(value)) {
    return (
      <div className="computed-cell computed-cell--error" title={(value as { message?: string }).message}>
        Error
      </div>
    );
  }
  if (Array.isArray(value) && f.type === 'array') {
    const options = optionsOf(f);
    return (
      <div className="computed-cell">
        {value.map((v, i) => (
          <span key={i}>
            {i > 0 && ', '}
            <OptionChip option={options.find((o) => o.value === v)} label={options.find((o) => o.value === v)?.label ?? textForm(v)} />
          </span>
        ))}
      </div>
    );
  }
  const first = Array.isArray(value) ? value[0] : value;
  if (isEmpty(first)) return <div className="computed-cell" />;
  if (f.type === 'number') {
    return <div className="computed-cell computed-cell--number">{formatNumberForDisplay(first, f) ?? textForm(first)}</div>;
  }
  if (f.type === 'date') return <div className="computed-cell">{dateText(first, f.format)}</div>;
  return <div className="computed-cell">{textForm(first)}</div>;
});

/** A web or file address opens through the shell instead of being followed; other text stays plain. */
export const LinkText = memo(function LinkText({ value, onOpen }: { value: unknown; onOpen?: (href: string) => void }) {
  const href = linkHref(value);
  if (!href) return <>{textForm(value)}</>;
  return (
    <a
      href={href}
      className="link-text"
      onClick={(e) => {
        e.preventDefault();
        e.stopPropagation();
        if (onOpen) onOpen(href);
        else void shellAdapter.openExternalUrl(href);
      }}
    >
      {href}
    </a>
  );
});
