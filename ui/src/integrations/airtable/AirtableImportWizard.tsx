// The Airtable import wizard: a base, its tables (a view for each), the two options, then the
// progress and the report of the import the root runs.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { Button, Checkbox, Group, Modal, NativeSelect, Stack, Text } from '@mantine/core';
import { errorText } from '../../foundation';
import { getAirtableTables, listAirtableBases, type AirtableBase } from '../services';
import type { AirtableTable } from '../sync/airtableValues';
import { airtableTableToSchema, type ImportReport } from './conversion';
import type { AirtableImportRequest, AirtableProgress } from './importRun';
import '../integrations-dialogs.css';

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export interface AirtableImportWizardProps {
  targetWorkbookName?: string;
  progress: AirtableProgress | null;
  report: ImportReport | null;
  error: string | null;
  onImport(request: AirtableImportRequest): void;
  onOpenSettings(): void;
  onClose(): void;
}

interface BaseGroup {
  heading: string;
  bases: AirtableBase[];
}

// Before the first table is read nothing is being written yet.
export function importStepText(p: AirtableProgress): string {
  if (p.currentTable !== null) return `Reading "${p.currentTable}"…`;
  return p.completed < p.total ? 'Starting the import…' : 'Writing the workbook…';
}

export function groupBases(bases: readonly AirtableBase[]): BaseGroup[] {
  const groups = new Map<string, BaseGroup>();
  for (const base of bases) {
    const key = base.workspaceId ?? '';
    let group = groups.get(key);
    if (!group) {
      group = { heading: base.workspaceName || base.workspaceId || 'Other bases', bases: [] };
      groups.set(key, group);
    }
    group.bases.push(base);
  }
  return [...groups.values()];
}

type Loaded<T> = { state: 'loading' } | { state: 'error'; error: string } | { state: 'done'; value: T };

export function AirtableImportWizard(props: AirtableImportWizardProps) {
  const [bases, setBases] = useState<Loaded<AirtableBase[]>>({ state: 'loading' });
  const [base, setBase] = useState<AirtableBase | null>(null);
  const [tables, setTables] = useState<Loaded<AirtableTable[]>>({ state: 'loading' });
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [views, setViews] = useState<Record<string, string>>({});
  const [snapshots, setSnapshots] = useState(false);
  const [keepInSync, setKeepInSync] = useState(false);

  useEffect(() => {
    let alive = true;
    listAirtableBases().then(
      (value) => alive && setBases({ state: 'done', value }),
      (error) => alive && setBases({ state: 'error', error: errorText(error) }),
    );
    return () => {
      alive = false;
    };
  }, []);

  const chooseBase = (next: AirtableBase) => {
    setBase(next);
    setTables({ state: 'loading' });
    setViews({});
    getAirtableTables<AirtableTable>(next.id).then(
      (value) => {
        setTables({ state: 'done', value });
        setChosen(new Set(value.map((t) => t.id)));
      },
      (error) => setTables({ state: 'error', error: errorText(error) }),
    );
  };

  const running = props.progress !== null;
  const into = props.targetWorkbookName ? `Import from Airtable into "${props.targetWorkbookName}"` : 'New workbook from Airtable';
  let title: string;
  let body: ReactNode;
  if (props.report) {
    title = `Imported “${props.report.workbookName}”`;
    body = <ReportView report={props.report} onDone={props.onClose} />;
  } else if (props.error) {
    title = 'Import failed';
    body = (
      <>
        <div className="airtable-import-error">{props.error}</div>
        <Group className="dialog-actions">
          <Button variant="default" onClick={props.onClose}>
            Close
          </Button>
        </Group>
      </>
    );
  } else if (props.progress) {
    title = 'Importing from Airtable';
    const p = props.progress;
    body = (
      <>
        <Text size="sm">{importStepText(p)}</Text>
        <div className="airtable-import-progress">{`${p.completed} of ${plural(p.total, 'table')} read`}</div>
      </>
    );
  } else if (!base) {
    title = into;
    body = <BasesStep bases={bases} onChoose={chooseBase} onCancel={props.onClose} onOpenSettings={props.onOpenSettings} />;
  } else {
    title = `Import “${base.name}”`;
    body = (
      <TablesStep
        tables={tables}
        chosen={chosen}
        setChosen={setChosen}
        views={views}
        setViews={setViews}
        snapshots={snapshots}
        setSnapshots={setSnapshots}
        keepInSync={keepInSync}
        setKeepInSync={setKeepInSync}
        onBack={() => setBase(null)}
        onCancel={props.onClose}
        onImport={() => {
          if (tables.state !== 'done') return;
          props.onImport({
            base,
            tables: tables.value.filter((t) => chosen.has(t.id)),
            snapshotComputed: snapshots,
            keepInSync,
            viewIdByTable: Object.fromEntries(Object.entries(views).filter(([id]) => chosen.has(id))),
          });
        }}
      />
    );
  }
  return (
    <Modal
      opened
      onClose={() => {
        if (!running) props.onClose();
      }}
      closeOnClickOutside={!running}
      closeOnEscape={!running}
      withCloseButton={false}
      title={title}
      centered
      classNames={{ content: 'dialog-panel modal-dialog airtable-import-dialog' }}
    >
      <Stack gap="sm">{body}</Stack>
    </Modal>
  );
}

function BasesStep({
  bases,
  onChoose,
  onCancel,
  onOpenSettings,
}: {
  bases: Loaded<AirtableBase[]>;
  onChoose(base: AirtableBase): void;
  onCancel(): void;
  onOpenSettings(): void;
}) {
  if (bases.state === 'loading') return <Text size="sm">Loading bases…</Text>;
  const failed = bases.state === 'error';
  const none = bases.state === 'done' && bases.value.length === 0;
  if (failed || none) {
    return (
      <>
        {failed ? (
          <div className="airtable-import-error">{bases.error}</div>
        ) : (
          <Text size="sm">This token can’t see any bases. Add the bases you want to import to the token’s access list in Airtable.</Text>
        )}
        <Group className="dialog-actions">
          <Button variant="default" onClick={onCancel}>
            Cancel
          </Button>
          <Button onClick={onOpenSettings}>Open Airtable settings</Button>
        </Group>
      </>
    );
  }
  return (
    <>
      <Text size="sm">Choose a base. Each of its tables becomes a list in the new workbook.</Text>
      <div className="airtable-base-list">
        {groupBases(bases.value).map((group) => (
          <div key={group.heading} className="airtable-base-group">
            <div className="airtable-group-heading">{group.heading}</div>
            {group.bases.map((b) => (
              <button key={b.id} type="button" className="airtable-base" onClick={() => onChoose(b)}>
                <span className="airtable-base-name">{b.name}</span>
                <span className="airtable-base-id">{b.id}</span>
              </button>
            ))}
          </div>
        ))}
      </div>
      <Group className="dialog-actions">
        <Button variant="default" onClick={onCancel}>
          Cancel
        </Button>
      </Group>
    </>
  );
}

interface TablesStepProps {
  tables: Loaded<AirtableTable[]>;
  chosen: Set<string>;
  setChosen(next: Set<string>): void;
  views: Record<string, string>;
  setViews(next: Record<string, string>): void;
  snapshots: boolean;
  setSnapshots(on: boolean): void;
  keepInSync: boolean;
  setKeepInSync(on: boolean): void;
  onBack(): void;
  onCancel(): void;
  onImport(): void;
}

function TablesStep(p: TablesStepProps) {
  const { tables } = p;
  const previews = useMemo(
    () => (tables.state === 'done' ? new Map(tables.value.map((t) => [t.id, airtableTableToSchema(t, p.snapshots)])) : new Map()),
    [tables, p.snapshots],
  );
  if (tables.state === 'loading') return <Text size="sm">Reading the base schema…</Text>;
  const backAndCancel = (
    <>
      <Button variant="default" onClick={p.onBack}>
        Back
      </Button>
      <Button variant="default" onClick={p.onCancel}>
        Cancel
      </Button>
    </>
  );
  if (tables.state === 'error') {
    return (
      <>
        <div className="airtable-import-error">{tables.error}</div>
        <Group className="dialog-actions">{backAndCancel}</Group>
      </>
    );
  }
  const toggle = (id: string, on: boolean) => {
    const next = new Set(p.chosen);
    if (on) next.add(id);
    else next.delete(id);
    p.setChosen(next);
  };
  const count = tables.value.filter((t) => p.chosen.has(t.id)).length;
  return (
    <>
      <div className="airtable-table-list">
        {tables.value.map((table) => {
          const preview = previews.get(table.id)!;
          const columns = Object.keys(preview.schema.properties).length - 1;
          const skipped = preview.skipped;
          const on = p.chosen.has(table.id);
          return (
            <div key={table.id} className="airtable-table-row">
              <label className="airtable-table-main">
                <Checkbox size="xs" checked={on} onChange={(e) => toggle(table.id, e.currentTarget.checked)} />
                <span className="airtable-table-name">{table.name}</span>
                <span className="airtable-table-meta">
                  {plural(columns, 'column')}
                  {skipped.length > 0 && ` · ${skipped.length} not converted`}
                </span>
              </label>
              {on && (table.views?.length ?? 0) > 1 && (
                <NativeSelect
                  size="xs"
                  className="airtable-view-choice"
                  label="View:"
                  value={p.views[table.id] ?? ''}
                  data={[{ value: '', label: 'Whole table' }, ...table.views!.map((v) => ({ value: v.id, label: v.name }))]}
                  onChange={(e) => {
                    const value = e.currentTarget.value;
                    const { [table.id]: _gone, ...rest } = p.views;
                    p.setViews(value ? { ...rest, [table.id]: value } : rest);
                  }}
                />
              )}
              {skipped.length > 0 && (
                <div className="airtable-table-skipped">{skipped.map((s: { name: string; type: string }) => `${s.name} (${s.type})`).join(', ')}</div>
              )}
            </div>
          );
        })}
      </div>
      <label className="airtable-snapshot-toggle">
        <Checkbox size="xs" checked={p.snapshots} onChange={(e) => p.setSnapshots(e.currentTarget.checked)} />
        Include rollup, lookup and unconvertible formula fields as frozen snapshots
      </label>
      <div className="settings-desc">
        Formula fields are converted to live Vorn formulas wherever they can be; this covers the rest. Their current values are
        copied in and never recalculate. Each such column says so in its description.
      </div>
      <label className="airtable-snapshot-toggle">
        <Checkbox size="xs" checked={p.keepInSync} onChange={(e) => p.setKeepInSync(e.currentTarget.checked)} />
        Keep in sync with Airtable
      </label>
      <div className="settings-desc">
        New rows here are pushed to Airtable and vice versa; incoming changes still go through the usual review. Turn it on or
        off later from each list’s settings.
      </div>
      <Group className="dialog-actions">
        {backAndCancel}
        <Button disabled={count === 0} onClick={p.onImport}>
          {`Import ${plural(count, 'table')}`}
        </Button>
      </Group>
    </>
  );
}

function ReportView({ report, onDone }: { report: ImportReport; onDone(): void }) {
  return (
    <>
      <Text size="sm">{`${plural(report.listCount, 'list')}, ${plural(report.recordCount, 'record')}.`}</Text>
      <div className="airtable-report">
        {report.skipped.length > 0 && (
          <>
            <div className="airtable-report-heading">Not converted</div>
            <ul>
              {report.skipped.map((s, i) => (
                <li key={i}>
                  <strong>{`${s.table}.${s.name}`}</strong>
                  {` [${s.type}] — ${s.reason}`}
                </li>
              ))}
            </ul>
          </>
        )}
        {report.warnings.length > 0 && (
          <>
            <div className="airtable-report-heading">Converted with loss</div>
            <ul>
              {report.warnings.map((w, i) => (
                <li key={i}>
                  <strong>{w.table}</strong>
                  {` — ${w.warning}`}
                </li>
              ))}
            </ul>
          </>
        )}
      </div>
      <Text size="sm">This report is also saved as a note inside the new workbook.</Text>
      <Group className="dialog-actions">
        <Button onClick={onDone}>Done</Button>
      </Group>
    </>
  );
}
