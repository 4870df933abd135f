// The searchable drop-down of the select, multi-select and relation editors: opened at once, focused,
// filtered by the typed text; Enter picks the highlighted entry; the edit ends when the list closes.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { SelectOption } from '../model';
import { filterEntries, highlightIndex, multiPick, singlePick, stepHighlight } from './selectSearch';

export interface SelectEntry extends SelectOption {
  render?: ReactNode;
}

interface Common {
  entries: readonly SelectEntry[];
  placeholder: string;
  /** The character typed to start the edit: the first search text. */
  initialSearch?: string;
  /** Closing the list (Escape, leaving it, a single pick) ends the edit. */
  onClose: () => void;
  ariaLabel?: string;
  className?: string;
  pillHeight?: number;
}

export type SearchableSelectProps =
  | (Common & { multi?: false; value: string; clearable?: boolean; onPick: (value: string) => void })
  | (Common & { multi: true; value: readonly string[]; onChange: (values: string[]) => void });

const listStyle = {
  position: 'absolute',
  left: 0,
  top: '100%',
  zIndex: 30,
  maxHeight: 320,
  overflowY: 'auto',
  minWidth: '100%',
  width: 'max-content',
  background: 'var(--mantine-color-body, white)',
  border: '1px solid var(--mantine-color-default-border, #ddd)',
  borderRadius: 4,
  boxShadow: '0 4px 12px rgba(0,0,0,0.12)',
  padding: 2,
} as const;

export function SearchableSelect(props: SearchableSelectProps) {
  const currentLabel = props.multi ? '' : (props.entries.find((e) => e.value === props.value)?.label ?? '');
  const typed = props.initialSearch;
  const [search, setSearch] = useState(typed ?? currentLabel);
  const shown = filterEntries(props.entries, search, currentLabel);
  const [active, setActive] = useState(() => highlightIndex(shown, search, currentLabel));
  const inputRef = useRef<HTMLInputElement>(null);
  const listId = useRef(`select-list-${Math.random().toString(36).slice(2)}`).current;

  useEffect(() => {
    const input = inputRef.current;
    if (!input) return;
    input.focus();
    // Without typed text the shown label is selected, so typing replaces it.
    if (typed === undefined || typed === '') input.select();
    else input.setSelectionRange(input.value.length, input.value.length);
  }, []);

  const selected = (value: string) => (props.multi ? props.value.includes(value) : props.value === value);
  const pick = (value: string) => {
    if (props.multi) {
      props.onChange(multiPick(props.value, value));
      setSearch('');
      setActive(-1);
      inputRef.current?.focus();
    } else {
      props.onPick(singlePick(props.value, value));
      props.onClose();
    }
  };
  const changeSearch = (text: string) => {
    setSearch(text);
    setActive(highlightIndex(filterEntries(props.entries, text, currentLabel), text, currentLabel));
  };

  return (
    <div
      className={['searchable-select', props.className].filter(Boolean).join(' ')}
      style={{ position: 'relative', width: '100%' }}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) props.onClose();
      }}
    >
      <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 2, minHeight: 24 }}>
        {props.multi &&
          props.value.map((v) => {
            const label = props.entries.find((e) => e.value === v)?.label ?? v;
            return (
              <span
                key={v}
                className="select-pill"
                style={{
                  display: 'inline-flex',
                  alignItems: 'center',
                  height: props.pillHeight ?? 20,
                  padding: '0 6px',
                  borderRadius: 999,
                  fontSize: 11,
                  fontWeight: 600,
                  background: 'var(--mantine-color-gray-1, #f1f3f5)',
                }}
              >
                {label}
                <button
                  type="button"
                  aria-label={`Remove ${label}`}
                  style={{ border: 'none', background: 'transparent', padding: '0 0 0 2px', cursor: 'pointer', fontSize: 11 }}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => props.onChange(props.value.filter((x) => x !== v))}
                >
                  ×
                </button>
              </span>
            );
          })}
        <input
          ref={inputRef}
          role="combobox"
          aria-expanded
          aria-controls={listId}
          aria-autocomplete="list"
          aria-label={props.ariaLabel ?? props.placeholder}
          aria-activedescendant={active >= 0 && shown[active] ? `${listId}-${active}` : undefined}
          placeholder={props.multi && props.value.length ? undefined : props.placeholder}
          value={search}
          style={{ flex: 1, minWidth: 40, border: 'none', outline: 'none', background: 'transparent', height: 24, padding: 0, font: 'inherit' }}
          onChange={(e) => changeSearch(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
              e.preventDefault();
              e.stopPropagation();
              setActive((i) => stepHighlight(i, shown.length, e.key === 'ArrowDown' ? 1 : -1));
            } else if (e.key === 'Enter' && active >= 0 && shown[active]) {
              e.preventDefault();
              e.stopPropagation();
              pick(shown[active].value);
            } else if (e.key === 'Backspace' && props.multi && search === '' && props.value.length) {
              e.stopPropagation();
              props.onChange(props.value.slice(0, -1));
            }
          }}
        />
        {(props.multi ? props.value.length > 0 : props.clearable !== false && props.value !== '') && (
          <button
            type="button"
            aria-label="Clear"
            style={{ border: 'none', background: 'transparent', cursor: 'pointer', padding: 0 }}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              if (props.multi) props.onChange([]);
              else {
                props.onPick('');
                props.onClose();
              }
            }}
          >
            ×
          </button>
        )}
      </div>
      <div id={listId} role="listbox" aria-multiselectable={props.multi ? true : undefined} style={listStyle}>
        {shown.map((e, i) => (
          <div
            key={e.value}
            id={`${listId}-${i}`}
            role="option"
            aria-selected={selected(e.value)}
            data-highlighted={i === active ? 'true' : undefined}
            style={{
              padding: '3px 8px',
              cursor: 'pointer',
              whiteSpace: 'nowrap',
              fontWeight: selected(e.value) ? 600 : undefined,
              background: i === active ? 'var(--mantine-color-blue-light, #e7f5ff)' : undefined,
            }}
            onMouseDown={(ev) => ev.preventDefault()}
            onMouseEnter={() => setActive(i)}
            onClick={() => pick(e.value)}
          >
            {e.render ?? e.label}
          </div>
        ))}
      </div>
    </div>
  );
}
