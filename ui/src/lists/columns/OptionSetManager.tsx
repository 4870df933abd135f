// The library settings section of standard option sets: list, edit, delete, export and import.
import { useState } from 'react';
import { Button, Group, Modal, Stack, TextInput } from '@mantine/core';
import { newIdentifier } from '../model';
import { OptionChip } from '../cells/CellDisplay';
import { OptionsEditor } from './OptionsEditor';
import { importOptionSets, optionSetsText, type OptionSet } from './optionSets';
import './columns.css';

export interface OptionSetFiles {
  isDesktop: boolean;
  pickSaveFile: (title: string, defaultPath: string) => Promise<string | null>;
  pickOpenFile: (title: string) => Promise<string | null>;
  writeText: (path: string, text: string) => Promise<void>;
  readText: (path: string) => Promise<string>;
  alert: (text: string) => void;
  confirm: (message: string) => Promise<boolean>;
}

export interface OptionSetManagerProps {
  optionSets: readonly OptionSet[];
  onSave: (sets: OptionSet[]) => Promise<void> | void;
  files: OptionSetFiles;
}

export function OptionSetManager({ optionSets, onSave, files }: OptionSetManagerProps) {
  const [editing, setEditing] = useState<{ set: OptionSet; isNew: boolean } | null>(null);
  const exportSets = async () => {
    if (!files.isDesktop) return files.alert('Export is only available in the desktop app.');
    try {
      const path = await files.pickSaveFile('Export Option Sets', 'Option Sets.json');
      if (path) await files.writeText(path, optionSetsText(optionSets));
    } catch (error) {
      files.alert(`Failed to export option sets: ${String(error instanceof Error ? error.message : error)}`);
    }
  };
  const importSets = async () => {
    if (!files.isDesktop) return files.alert('Import is only available in the desktop app.');
    try {
      const path = await files.pickOpenFile('Import Option Sets');
      if (!path) return;
      const text = await files.readText(path);
      JSON.parse(text);
      const result = importOptionSets(optionSets, text);
      if (result.added > 0) await onSave(result.sets);
      files.alert(result.message);
    } catch (error) {
      files.alert(`Failed to import option sets: ${String(error instanceof Error ? error.message : error)}`);
    }
  };
  const remove = async (set: OptionSet) => {
    const ok = await files.confirm(`Delete standard set "${set.name}"? Columns that already copied from it are unaffected.`);
    if (ok) await onSave(optionSets.filter((s) => s.id !== set.id));
  };
  return (
    <div className="settings-item option-set-manager">
      <div className="settings-label option-set-manager-head">
        <span>Standard option sets</span>
        <Group gap={6}>
          <Button size="xs" variant="default" onClick={() => void exportSets()}>
            Export
          </Button>
          <Button size="xs" variant="default" onClick={() => void importSets()}>
            Import
          </Button>
        </Group>
      </div>
      <p className="settings-desc">
        Named option lists (e.g. Priority: High/Medium/Low) you can copy into a select or multi-select column's options when adding or editing it. Copying is
        one-time — editing a set here later doesn't change columns that already copied from it. Stored in this library and shared with everyone who has
        access to its folder.
      </p>
      {optionSets.length === 0 ? (
        <p className="settings-desc">No standard sets yet.</p>
      ) : (
        <ul className="option-set-list">
          {optionSets.map((set) => (
            <li key={set.id} className="option-set-line">
              <span className="option-set-name">{set.name}</span>
              <span className="option-set-pills">
                {set.options.map((o) => (
                  <OptionChip key={o.value} option={o} label={o.label} />
                ))}
              </span>
              <Button size="xs" variant="default" onClick={() => setEditing({ set: { ...set, options: structuredClone(set.options) }, isNew: false })}>
                Edit set
              </Button>
              <Button size="xs" variant="default" color="red" className="danger-button" onClick={() => void remove(set)}>
                Delete set
              </Button>
            </li>
          ))}
        </ul>
      )}
      <Button size="xs" variant="default" className="option-set-new" onClick={() => setEditing({ set: { id: newIdentifier(8), name: '', options: [] }, isNew: true })}>
        New standard set
      </Button>
      {editing && (
        <SetDialog
          title={editing.isNew ? 'New Standard Set' : 'Edit Standard Set'}
          set={editing.set}
          onClose={() => setEditing(null)}
          onSave={(set) => {
            const exists = optionSets.some((s) => s.id === set.id);
            setEditing(null);
            void onSave(exists ? optionSets.map((s) => (s.id === set.id ? set : s)) : [...optionSets, set]);
          }}
        />
      )}
    </div>
  );
}

function SetDialog(props: { title: string; set: OptionSet; onClose: () => void; onSave: (set: OptionSet) => void }) {
  const [name, setName] = useState(props.set.name);
  const [options, setOptions] = useState(props.set.options);
  return (
    <Modal opened onClose={props.onClose} title={props.title} centered size="md" classNames={{ content: 'dialog-panel column-dialog' }}>
      <Stack gap="sm">
        <TextInput label="Name" placeholder="e.g. Priority" data-autofocus value={name} onChange={(e) => setName(e.currentTarget.value)} />
        <OptionsEditor options={options} onChange={setOptions} />
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={props.onClose}>
            Cancel
          </Button>
          <Button disabled={!name.trim()} onClick={() => props.onSave({ id: props.set.id, name: name.trim(), options })}>
            Save
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
