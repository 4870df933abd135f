// The select of the view-bar panels: a field showing the chosen entry and a list below it, inside
// the panel (a press there keeps the panel open). A plain list, not a positioned overlay: the
// panels change the rows, and an overlay would measure the page again whenever they do.
import { useId, useRef, useState, type KeyboardEvent } from 'react';
import { IconCheck, IconSelector, IconX } from '@tabler/icons-react';

export interface PanelSelectProps {
  /** The accessible name, and the visible label when `showLabel` is set. */
  label: string;
  showLabel?: boolean;
  value: string | null;
  data: readonly { value: string; label: string }[];
  onChange: (value: string) => void;
  placeholder?: string;
  /** Offers a clear button while a value is chosen; clearing hands over the empty text. */
  clearable?: boolean;
  className?: string;
}

export function PanelSelect(props: PanelSelectProps) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const button = useRef<HTMLButtonElement>(null);
  const id = useId();
  const chosen = props.data.find((d) => d.value === props.value);
  const show = (at: number) => {
    setOpen(true);
    setActive(at);
  };
  const pick = (value: string) => {
    setOpen(false);
    button.current?.focus();
    if (value !== props.value) props.onChange(value);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    const current = props.data.findIndex((d) => d.value === props.value);
    if (!open) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp' || e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        show(current >= 0 ? current : 0);
      }
      return;
    }
    if (e.key === 'Escape' || e.key === 'Tab') {
      // Escape closes the list only, not the panel around it.
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
      }
      setOpen(false);
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const n = props.data.length;
      if (n) setActive((i) => (i < 0 ? 0 : (i + (e.key === 'ArrowDown' ? 1 : -1) + n) % n));
    } else if ((e.key === 'Enter' || e.key === ' ') && props.data[active]) {
      e.preventDefault();
      pick(props.data[active].value);
    }
  };
  return (
    <div className={['panel-select', props.className].filter(Boolean).join(' ')}>
      {props.showLabel && (
        <label className="panel-select-label" htmlFor={`${id}-field`}>
          {props.label}
        </label>
      )}
      <div className="panel-select-box">
        <button
          ref={button}
          id={`${id}-field`}
          type="button"
          className="panel-select-field"
          role="combobox"
          aria-label={props.showLabel ? undefined : props.label}
          aria-haspopup="listbox"
          aria-expanded={open}
          aria-controls={`${id}-list`}
          onClick={() => (open ? setOpen(false) : show(props.data.findIndex((d) => d.value === props.value)))}
          onKeyDown={onKeyDown}
          onBlur={(e) => {
            if (!e.currentTarget.parentElement?.contains(e.relatedTarget as Node | null)) setOpen(false);
          }}
        >
          <span className={chosen ? 'panel-select-value' : 'panel-select-value panel-select-placeholder'}>{chosen?.label ?? props.placeholder ?? ''}</span>
          <IconSelector size={13} aria-hidden="true" className="panel-select-chevron" />
        </button>
        {props.clearable && chosen && (
          <button type="button" className="panel-select-clear" aria-label={`Clear ${props.label}`} onClick={() => pick('')}>
            <IconX size={12} aria-hidden="true" />
          </button>
        )}
        {open && (
          <div id={`${id}-list`} role="listbox" aria-label={props.label} className="panel-select-list" onMouseDown={(e) => e.preventDefault()}>
            {props.data.map((d, i) => (
              <div
                key={d.value}
                role="option"
                data-value={d.value}
                aria-selected={d.value === props.value}
                data-active={i === active || undefined}
                className="panel-select-option"
                onMouseEnter={() => setActive(i)}
                onClick={() => pick(d.value)}
              >
                <span>{d.label}</span>
                {d.value === props.value && <IconCheck size={13} aria-hidden="true" />}
              </div>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
