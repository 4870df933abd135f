// Every column type through the row details panel and the record dialog: each editor shows the
// stored value (never the grid's display text) and writes back the stored form.
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import { useState } from 'react';
import { coerceValue, type FieldSchema, type ListRow, type ListSchema, type Participant, type RelationTargets } from '../model';
import { TableEditor } from '.';
import '../../notes/testDom';

afterEach(cleanup);
// jsdom lays nothing out; the selects scroll their highlighted choice into view.
Element.prototype.scrollIntoView = function scrollIntoView() {};

const options = (...values: string[]) => values.map((v) => ({ value: v, label: v.toUpperCase() }));

interface Case {
  key: string;
  field: FieldSchema;
  stored: unknown;
  /** What the field shows for the stored value. */
  shown: (field: HTMLElement) => unknown;
  expectShown: unknown;
  /** A user's change; absent for read-only fields. */
  edit?: (field: HTMLElement, scope: HTMLElement) => void | Promise<void>;
  expectStored?: unknown;
}

const inputOf = (field: HTMLElement) => field.querySelector<HTMLInputElement>('input:not([type="hidden"])')!;
const typeInto = (field: HTMLElement, text: string) => {
  const input = inputOf(field);
  fireEvent.focus(input);
  fireEvent.change(input, { target: { value: text } });
  fireEvent.blur(input);
};
/** Opens the field's select and clicks the choice with that value, in that select's own list. */
async function pick(field: HTMLElement, value: string) {
  const input = field.querySelector<HTMLInputElement>('input[role="combobox"], input:not([type="hidden"])')!;
  fireEvent.click(input);
  const list = await waitFor(() => {
    const el = document.getElementById(input.getAttribute('aria-controls') ?? '');
    if (!el) throw new Error('the list did not open');
    return el;
  });
  const option = within(list)
    .getAllByRole('option', { hidden: true })
    .find((o) => (o.getAttribute('data-value') ?? o.getAttribute('value')) === value);
  if (!option) throw new Error(`no choice ${value}`);
  fireEvent.click(option);
}
const pills = (field: HTMLElement) => [...field.querySelectorAll('.mantine-Pill-label')].map((p) => p.textContent);

const cases: Case[] = [
  { key: 'text', field: { type: 'string', title: 'Text' }, stored: 'Hello', shown: (f) => inputOf(f).value, expectShown: 'Hello', edit: (f) => typeInto(f, 'Bye'), expectStored: 'Bye' },
  {
    key: 'long',
    field: { type: 'string', format: 'long-text', title: 'Long' },
    stored: '- [ ] call Ann',
    shown: (f) => f.querySelector('.markdown-field')?.textContent?.trim(),
    expectShown: 'call Ann',
    edit: (f) => void fireEvent.click(f.querySelector('input[type="checkbox"]')!),
    expectStored: '- [x] call Ann',
  },
  { key: 'email', field: { type: 'string', format: 'email', title: 'Email' }, stored: 'a@b.org', shown: (f) => inputOf(f).value, expectShown: 'a@b.org', edit: (f) => typeInto(f, 'c@d.org'), expectStored: 'c@d.org' },
  { key: 'phone', field: { type: 'string', format: 'phone', title: 'Phone' }, stored: '+1 555', shown: (f) => inputOf(f).value, expectShown: '+1 555', edit: (f) => typeInto(f, '+44 20'), expectStored: '+44 20' },
  {
    key: 'url',
    field: { type: 'string', format: 'url', title: 'Url' },
    stored: 'https://example.org/a',
    shown: (f) => f.querySelector('a')?.textContent,
    expectShown: 'https://example.org/a',
    edit: async (f) => {
      fireEvent.click(f.querySelector('.url-field-line')!);
      await waitFor(() => expect(inputOf(f)).toBeTruthy());
      typeInto(f, 'https://example.org/b');
    },
    expectStored: 'https://example.org/b',
  },
  { key: 'folder', field: { type: 'string', format: 'folder', title: 'Folder' }, stored: '/data/a', shown: (f) => inputOf(f).value, expectShown: '/data/a', edit: (f) => typeInto(f, '/data/b'), expectStored: '/data/b' },
  { key: 'int', field: { type: 'number', format: 'integer', title: 'Int' }, stored: 7, shown: (f) => inputOf(f).value, expectShown: '7', edit: (f) => typeInto(f, '9'), expectStored: 9 },
  { key: 'dec', field: { type: 'number', format: 'decimal', decimalPlaces: 2, title: 'Dec' }, stored: 2.5, shown: (f) => inputOf(f).value, expectShown: '2.50', edit: (f) => typeInto(f, '3.25'), expectStored: 3.25 },
  { key: 'pct', field: { type: 'number', format: 'percentage', title: 'Pct' }, stored: 12, shown: (f) => inputOf(f).value, expectShown: '12%', edit: (f) => typeInto(f, '20%'), expectStored: 20 },
  { key: 'rating', field: { type: 'number', format: 'rating', title: 'Rating' }, stored: 3, shown: (f) => inputOf(f).value, expectShown: '3', edit: (f) => typeInto(f, '5'), expectStored: 5 },
  { key: 'dur', field: { type: 'number', format: 'duration', title: 'Dur' }, stored: 90, shown: (f) => inputOf(f).value, expectShown: '1h 30m', edit: (f) => typeInto(f, '2h'), expectStored: 120 },
  {
    key: 'day',
    field: { type: 'date', format: 'date-only', title: 'Day' },
    stored: '2024-05-06',
    shown: (f) => inputOf(f).value,
    expectShown: '2024-05-06',
    edit: (f) => void fireEvent.click(within(f).getByRole('button')),
    expectStored: '',
  },
  {
    key: 'at',
    field: { type: 'date', format: 'date-time', title: 'At' },
    stored: '2024-05-06T09:30',
    shown: (f) => f.querySelector('button')?.textContent,
    expectShown: '2024-05-06 09:30',
    edit: (f) => void fireEvent.click(f.querySelectorAll('button')[1]),
    expectStored: '',
  },
  { key: 'time', field: { type: 'date', format: 'time-only', title: 'Time' }, stored: '09:30', shown: (f) => inputOf(f).value, expectShown: '09:30', edit: (f) => typeInto(f, '10:15'), expectStored: '10:15' },
  { key: 'check', field: { type: 'boolean', title: 'Check' }, stored: true, shown: (f) => inputOf(f).checked, expectShown: true, edit: (f) => void fireEvent.click(inputOf(f)), expectStored: false },
  { key: 'toggle', field: { type: 'boolean', format: 'toggle', title: 'Toggle' }, stored: true, shown: (f) => inputOf(f).checked, expectShown: true, edit: (f) => void fireEvent.click(inputOf(f)), expectStored: false },
  {
    key: 'star',
    field: { type: 'boolean', format: 'star', title: 'Star' },
    stored: true,
    shown: (f) => f.querySelector('button')?.getAttribute('aria-pressed'),
    expectShown: 'true',
    edit: (f) => void fireEvent.click(f.querySelector('button')!),
    expectStored: false,
  },
  {
    key: 'one',
    field: { type: 'array', format: 'single-select', title: 'One', options: options('a', 'b') },
    stored: 'b',
    shown: (f) => inputOf(f).value,
    expectShown: 'B',
    edit: (f) => pick(f, 'a'),
    expectStored: 'a',
  },
  {
    key: 'labels',
    field: { type: 'array', format: 'multi-select', title: 'Labels', options: options('x', 'y', 'z') },
    stored: ['z'],
    shown: pills,
    expectShown: ['Z'],
    edit: (f) => pick(f, 'x'),
    expectStored: ['z', 'x'],
  },
  {
    // A value with a comma: the grid's joined text would read back as two values.
    key: 'teams',
    field: { type: 'array', format: 'multi-select', title: 'Teams', options: options('sales, eu', 'ops') },
    stored: ['sales, eu'],
    shown: pills,
    expectShown: ['SALES, EU'],
    edit: (f) => pick(f, 'ops'),
    expectStored: ['sales, eu', 'ops'],
  },
  {
    key: 'legacy',
    field: { type: 'array', format: 'multi-select', title: 'Legacy', options: options('x', 'y', 'z') },
    stored: 'x, y',
    shown: pills,
    expectShown: ['X', 'Y'],
    edit: (f) => pick(f, 'z'),
    expectStored: ['x', 'y', 'z'],
  },
  {
    key: 'repeat',
    field: { type: 'array', format: 'single-select', optionsSource: 'recurrence', title: 'Repeat' },
    stored: 'FREQ=WEEKLY;INTERVAL=2',
    shown: (f) => inputOf(f).value,
    expectShown: 'Every 2 weeks',
    edit: (f) => pick(f, 'FREQ=DAILY;INTERVAL=1'),
    expectStored: 'FREQ=DAILY;INTERVAL=1',
  },
  {
    key: 'owner',
    field: { type: 'array', format: 'single-select', optionsSource: 'participants', title: 'Owner' },
    stored: 'p1',
    shown: (f) => inputOf(f).value,
    expectShown: 'Ann',
    edit: (f) => pick(f, 'p2'),
    expectStored: 'p2',
  },
  {
    key: 'links',
    field: { type: 'relation', title: 'Links', relation: { targetDocumentName: 'Other', cardinality: 'many' } },
    stored: ['t1'],
    shown: pills,
    expectShown: ['First'],
    edit: (f) => pick(f, 't2'),
    expectStored: ['t1', 't2'],
  },
  {
    key: 'link',
    field: { type: 'relation', title: 'Link', relation: { targetDocumentName: 'Other', cardinality: 'one' } },
    stored: ['t2'],
    shown: (f) => inputOf(f).value,
    expectShown: 'Second',
    edit: (f) => pick(f, 't1'),
    expectStored: ['t1'],
  },
  { key: 'calc', field: { type: 'number', title: 'Calc', computed: { kind: 'formula', expression: 'int * 2' } }, stored: undefined, shown: (f) => f.querySelector('.field-editor-readonly')?.textContent, expectShown: '14' },
];

const schema: ListSchema = {
  properties: { id: { type: 'string' }, name: { type: 'string', title: 'Name' }, ...Object.fromEntries(cases.map((c) => [c.key, c.field])) },
  primaryField: 'name',
  showDetailsPanel: true,
};
const storedRow: ListRow = { id: 'r1', name: 'One', ...Object.fromEntries(cases.filter((c) => c.stored !== undefined).map((c) => [c.key, c.stored])) };
const participants: Participant[] = [
  { id: 'p1', name: 'Ann' },
  { id: 'p2', name: 'Bo' },
] as Participant[];
const targets: RelationTargets = {
  Other: {
    schema: { properties: { id: { type: 'string' }, title: { type: 'string' } }, primaryField: 'title' },
    rows: [
      { id: 't1', title: 'First' },
      { id: 't2', title: 'Second' },
    ],
  },
};

function setup() {
  const written: ListRow[][] = [];
  function Host() {
    const [rows, setRows] = useState<ListRow[]>([storedRow]);
    return (
      <TableEditor
        schema={schema}
        rows={rows}
        onRowsChange={(next) => {
          written.push(next);
          setRows(next);
        }}
        documentName="Tags"
        participants={participants}
        relationTargets={targets}
        onLoadViews={() => Promise.resolve(null)}
        printMode
        confirm={() => Promise.resolve(true)}
      />
    );
  }
  const utils = render(<Host />, { wrapper: MantineProvider });
  return { ...utils, written };
}

/** The field editor labelled `title` inside `scope`. */
function fieldIn(scope: HTMLElement, title: string): HTMLElement {
  const label = within(scope)
    .getAllByText(title, { exact: true })
    .find((el) => el.closest('.field-editor, .markdown-field-wrap, .url-field, .record-dialog-editor') !== null);
  const field = label?.closest<HTMLElement>('.record-dialog-editor, .row-details-field');
  if (!field) throw new Error(`no field ${title}`);
  return field;
}

async function openPanel(container: HTMLElement): Promise<HTMLElement> {
  await waitFor(() => expect(container.querySelector('.table-grid-row')).not.toBeNull());
  fireEvent.click(container.querySelector('.table-grid-cell[data-row-index="0"]')!);
  const panel = container.querySelector<HTMLElement>('.row-details-panel')!;
  await waitFor(() => expect(panel.querySelector('.row-details-field')).not.toBeNull());
  return panel;
}

async function openDialog(container: HTMLElement): Promise<HTMLElement> {
  await waitFor(() => expect(container.querySelector('.table-grid-row')).not.toBeNull());
  fireEvent.contextMenu(container.querySelector('.table-grid-cell[data-row-index="0"]')!);
  fireEvent.click(await screen.findByRole('menuitem', { name: 'Edit row details…' }));
  return (await screen.findByRole('dialog')) as HTMLElement;
}

describe.each([
  ['the row details panel', openPanel, async (scope: HTMLElement) => fireEvent.focusOut(scope.querySelector('.row-details-body')!)],
  ['the record dialog', openDialog, async (scope: HTMLElement) => fireEvent.click(within(scope).getByRole('button', { name: 'Save' }))],
] as const)('%s', (_name, open, finish) => {
  it.each(cases.map((c) => [c.key, c] as const))('%s shows the stored value and writes the stored form', async (_key, c) => {
    const { container, written } = setup();
    const scope = await open(container);
    const field = fieldIn(scope, c.field.title!);
    expect(c.shown(field)).toEqual(c.expectShown);
    if (!c.edit) return;
    await act(async () => {
      await c.edit!(field, scope);
    });
    await act(async () => {
      await finish(scope);
    });

    await waitFor(() => expect(written.at(-1)?.[0]?.[c.key]).toEqual(c.expectStored));
    // Nothing else of the row changed on the way (a save may put a legacy value into its stored form).
    const { [c.key]: _changed, ...rest } = written.at(-1)![0];
    const { [c.key]: _before, ...restBefore } = storedRow;
    const stored = (row: Record<string, unknown>) => Object.fromEntries(Object.entries(row).map(([k, v]) => [k, schema.properties[k] ? coerceValue(v, schema.properties[k]) : v]));
    expect(stored(rest)).toEqual(stored(restBefore));
  });
});
