// The searchable drop-down of the select, multi-select and relation editors: opened at once, focused,
// filtered by the typed text; Enter picks the highlighted entry; the edit ends when the list closes.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { IconCheck, IconX } from '@tabler/icons-react';
import type { SelectOption } from '../model';
import { filterEntries, highlightIndex, multiPick, singlePick, stepHighlight } from './selectSearch';
import { FloatingList } from './FloatingList';
import { optionFillVar } from './palette';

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

  const root = useRef<HTMLDivElement>(null);
  return (
    <div
      ref={root}
      className={['searchable-select', props.className].filter(Boolean).join(' ')}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) props.onClose();
      }}
    >
      <div className="searchable-select-field">
        {props.multi &&
          props.value.map((v) => {
            const entry = props.entries.find((e) => e.value === v);
            const label = entry?.label ?? v;
            return (
              <span key={v} className="select-pill" style={{ height: props.pillHeight ?? 20, background: entry ? optionFillVar(entry.color) : undefined }}>
                {label}
                <button
                  type="button"
                  className="select-pill-remove"
                  aria-label={`Remove ${label}`}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => props.onChange(props.value.filter((x) => x !== v))}
                >
                  <IconX size={10} stroke={2.5} aria-hidden="true" />
                </button>
              </span>
            );
          })}
        <input
          ref={inputRef}
          className="searchable-select-input"
          role="combobox"
          aria-expanded
          aria-controls={listId}
          aria-autocomplete="list"
          aria-label={props.ariaLabel ?? props.placeholder}
          aria-activedescendant={active >= 0 && shown[active] ? `${listId}-${active}` : undefined}
          placeholder={props.multi && props.value.length ? undefined : props.placeholder}
          value={search}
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
            className="searchable-select-clear"
            aria-label="Clear"
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              if (props.multi) props.onChange([]);
              else {
                props.onPick('');
                props.onClose();
              }
            }}
          >
            <IconX size={12} aria-hidden="true" />
          </button>
        )}
      </div>
      <FloatingList anchor={root} id={listId} role="listbox" multiselectable={props.multi}>
        {shown.map((e, i) => (
          <div
            key={e.value}
            id={`${listId}-${i}`}
            role="option"
            className="cell-list-option"
            aria-selected={selected(e.value)}
            data-highlighted={i === active ? 'true' : undefined}
            onMouseEnter={() => setActive(i)}
            onClick={() => pick(e.value)}
          >
            <span className="cell-list-check">{selected(e.value) && <IconCheck size={14} stroke={2.5} aria-hidden="true" />}</span>
            {e.render ?? e.label}
          </div>
        ))}
        {shown.length === 0 && <div className="cell-list-empty">No matches</div>}
      </FloatingList>
    </div>
  );
}
