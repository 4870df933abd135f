// The options of a select column: reorder by dragging, colour, icon, label, remove, add.
import { useState } from 'react';
import { Popover } from '@mantine/core';
import { IconGripVertical, IconMoodEmpty, IconTrash } from '@tabler/icons-react';
import type { SelectOption } from '../model';
import { OPTION_PALETTE } from '../cells/palette';
import { OptionIcon } from './OptionIcon';
import { OPTION_ICONS, appendOption, moveOption } from './catalogue';

export interface OptionsEditorProps {
  options: SelectOption[];
  onChange: (options: SelectOption[]) => void;
}

export function OptionsEditor({ options, onChange }: OptionsEditorProps) {
  const [text, setText] = useState('');
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const change = (i: number, patch: Partial<SelectOption>) => onChange(options.map((o, j) => (j === i ? { ...o, ...patch } : o)));
  const add = () => {
    const next = appendOption(options, text);
    if (!next) return;
    onChange(next);
    setText('');
  };
  return (
    <div className="options-editor">
      <div className="column-dialog-label">Options</div>
      <div className="options-editor-list">
        {options.map((o, i) => (
          <div
            key={o.value}
            className={['options-editor-row', dragFrom === i ? 'is-dragging' : ''].filter(Boolean).join(' ')}
            onDragOver={(e) => dragFrom !== null && e.preventDefault()}
            onDrop={(e) => {
              e.preventDefault();
              if (dragFrom !== null && dragFrom !== i) onChange(moveOption(options, dragFrom, i));
              setDragFrom(null);
            }}
          >
            <span
              className="options-editor-handle"
              draggable
              title="Drag to reorder"
              aria-label="Drag to reorder"
              onDragStart={(e) => {
                e.dataTransfer.effectAllowed = 'move';
                e.dataTransfer.setData('text/plain', o.value);
                setDragFrom(i);
              }}
              onDragEnd={() => setDragFrom(null)}
            >
              <IconGripVertical size={14} aria-hidden="true" />
            </span>
            <ColourPicker color={o.color ?? OPTION_PALETTE[0].value} onPick={(color) => change(i, { color })} />
            <IconPicker icon={o.icon} onPick={(icon) => change(i, icon === undefined ? { icon: undefined } : { icon })} />
            <input
              className="options-editor-label"
              aria-label="Option label"
              value={o.label}
              onChange={(e) => change(i, { label: e.target.value })}
            />
            <button type="button" className="column-icon-button danger" title="Remove option" aria-label="Remove option" onClick={() => onChange(options.filter((_, j) => j !== i))}>
              <IconTrash size={14} aria-hidden="true" />
            </button>
          </div>
        ))}
      </div>
      <div className="options-editor-add">
        <input
          className="column-input"
          placeholder="Add option..."
          aria-label="Add option..."
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              e.stopPropagation();
              add();
            }
          }}
        />
        <button type="button" className="column-button" disabled={!text.trim()} onClick={add}>
          Add option
        </button>
      </div>
    </div>
  );
}

function ColourPicker({ color, onPick }: { color: string; onPick: (color: string) => void }) {
  const [open, setOpen] = useState(false);
  return (
    <Popover opened={open} onChange={setOpen} position="bottom-start" withinPortal zIndex={1300} shadow="md">
      <Popover.Target>
        <button type="button" className="options-editor-swatch" title="Colour" aria-label="Colour" style={{ background: color }} onClick={() => setOpen((o) => !o)} />
      </Popover.Target>
      <Popover.Dropdown className="options-editor-grid">
        {OPTION_PALETTE.map((p) => (
          <button
            key={p.value}
            type="button"
            className="options-editor-swatch"
            title={p.name}
            aria-label={p.name}
            style={{ background: p.value }}
            onClick={() => {
              onPick(p.value);
              setOpen(false);
            }}
          />
        ))}
      </Popover.Dropdown>
    </Popover>
  );
}

function IconPicker({ icon, onPick }: { icon?: string; onPick: (icon: string | undefined) => void }) {
  const [open, setOpen] = useState(false);
  const pick = (name: string | undefined) => {
    onPick(name);
    setOpen(false);
  };
  return (
    <Popover opened={open} onChange={setOpen} position="bottom-start" withinPortal zIndex={1300} shadow="md">
      <Popover.Target>
        <button type="button" className="column-icon-button" title="Icon" aria-label="Icon" onClick={() => setOpen((o) => !o)}>
          {icon ? <OptionIcon name={icon} size={14} /> : <IconMoodEmpty size={14} aria-hidden="true" className="options-editor-no-icon" />}
        </button>
      </Popover.Target>
      <Popover.Dropdown className="options-editor-grid">
        <button type="button" className="column-icon-button options-editor-none" title="No icon" aria-label="No icon" onClick={() => pick(undefined)}>
          No icon
        </button>
        {OPTION_ICONS.map((name) => (
          <button key={name} type="button" className="column-icon-button" title={name} aria-label={name} onClick={() => pick(name)}>
            <OptionIcon name={name} size={15} />
          </button>
        ))}
      </Popover.Dropdown>
    </Popover>
  );
}
