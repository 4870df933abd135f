import { describe, expect, it, vi } from 'vitest';
import {
  EMPTY_SPREADSHEET,
  IMPORT_NEEDS_DESKTOP,
  ImportRequests,
  requestNewWorkbookFromSpreadsheet,
  spreadsheetSummary,
  workbookNameOf,
  type ImportPorts,
  type SpreadsheetImportRequest,
} from './importRequests';

function setup(ports: Partial<ImportPorts> = {}) {
  const alerts: string[] = [];
  const settings: string[] = [];
  const requests = new ImportRequests({
    showSettings: (c) => settings.push(c),
    alert: (t) => alerts.push(t),
    ...ports,
  });
  return { requests, alerts, settings };
}

const table = [
  ['Name', 'Age'],
  ['Ann', '3'],
];
const request = (extra: Partial<SpreadsheetImportRequest> = {}): SpreadsheetImportRequest => ({
  target: 'new',
  filePath: 'C:\\Data\\people.csv',
  table,
  detectedHasHeaders: true,
  ...extra,
});

describe('spreadsheet requests', () => {
  it.each([
    ['C:\\Data\\people.csv', table, { fileName: 'people.csv', rowCount: 2, columnCount: 2 }],
    ['/home/u/one.xlsx', [['a', 'b', 'c']], { fileName: 'one.xlsx', rowCount: 1, columnCount: 3 }],
  ])('the confirmation is told the name and the size of %s', (filePath, rows, expected) => {
    expect(spreadsheetSummary(request({ filePath, table: rows }))).toMatchObject(expected);
  });

  it('a spreadsheet without rows never reaches the confirmation', () => {
    const { requests, alerts } = setup();
    expect(requests.requestSpreadsheet(request({ table: [] }))).toBe(false);
    expect(requests.getState().spreadsheet).toBeNull();
    expect(alerts).toEqual([EMPTY_SPREADSHEET]);
  });

  it('confirming a new workbook hands file, table, options and place on, and removes the request', async () => {
    const create = vi.fn(async () => {});
    const { requests } = setup({ createWorkbookFromSpreadsheet: create });
    requests.requestSpreadsheet(request({ preferredDirectory: '/lib/Plans' }));
    await requests.confirmSpreadsheet({ hasHeaders: true });
    expect(create).toHaveBeenCalledWith('C:\\Data\\people.csv', table, { hasHeaders: true }, '/lib/Plans');
    expect(requests.getState().spreadsheet).toBeNull();
  });

  it.each([
    ['a new workbook without its feature', 'new', {}, `Failed to create workbook: ${IMPORT_NEEDS_DESKTOP}`],
    ['an existing workbook without its feature', 'existing', {}, `Failed to import list: ${IMPORT_NEEDS_DESKTOP}`],
    [
      'an existing workbook whose import fails',
      'existing',
      { importWorkbookList: async () => Promise.reject('Workbook is locked') },
      'Failed to import list: Workbook is locked',
    ],
  ] as const)('%s: the request goes with one alert saying what failed', async (_what, target, ports, text) => {
    const { requests, alerts } = setup(ports as Partial<ImportPorts>);
    requests.requestSpreadsheet(request({ target, workbookPath: '/lib/Book.vorn' }));
    await requests.confirmSpreadsheet({});
    expect(alerts).toEqual([text]);
    expect(requests.getState().spreadsheet).toBeNull();
  });

  it('an imported list opens in a tab with the workbook items', async () => {
    const open = vi.fn();
    const { requests } = setup({
      importWorkbookList: async () => ({ tabId: '/lib/Book.vorn::d1', items: ['i'] }),
      openImportedList: open,
    });
    requests.requestSpreadsheet(request({ target: 'existing', workbookPath: '/lib/Book.vorn' }));
    await requests.confirmSpreadsheet({});
    expect(open).toHaveBeenCalledWith('/lib/Book.vorn::d1', ['i']);
  });

  it('cancelling removes the request', () => {
    const { requests } = setup();
    requests.requestSpreadsheet(request());
    requests.cancelSpreadsheet();
    expect(requests.getState().spreadsheet).toBeNull();
  });
});

describe('choosing a spreadsheet for a new workbook', () => {
  const deps = (over: object = {}) => ({
    pickFile: vi.fn(async () => '/d/people.csv' as string | null),
    read: vi.fn(async () => table),
    detectHeader: () => true,
    alert: vi.fn(),
    ...over,
  });
  it('asks with the kind\'s title and filter, and stores the request', async () => {
    const { requests } = setup();
    const d = deps();
    await expect(requestNewWorkbookFromSpreadsheet(requests, 'xlsx', d)).resolves.toBe(true);
    expect(d.pickFile).toHaveBeenCalledWith('Create workbook from Excel', { name: 'Excel workbook', extensions: ['xlsx'] });
    expect(requests.getState().spreadsheet).toMatchObject({ target: 'new', filePath: '/d/people.csv', detectedHasHeaders: true });
  });
  it.each([
    ['a cancelled choice', { pickFile: async () => null }, []],
    ['a file that cannot be read', { read: async () => Promise.reject('Not a zip') }, ['Failed to read spreadsheet: Not a zip']],
    ['an empty file', { read: async () => [] }, [EMPTY_SPREADSHEET]],
  ])('%s stores nothing', async (_what, over, alerts) => {
    const { requests } = setup();
    const d = deps(over);
    await expect(requestNewWorkbookFromSpreadsheet(requests, 'csv', d)).resolves.toBe(false);
    expect(requests.getState().spreadsheet).toBeNull();
    expect(d.alert.mock.calls.map((c) => c[0])).toEqual(alerts.filter((a) => a !== EMPTY_SPREADSHEET));
  });
});

describe('Airtable and Slack imports', () => {
  it('the workbook menu names its target; the New menu has none', () => {
    const { requests } = setup();
    requests.openAirtable('/lib/Q3 Plans.VORN');
    expect(requests.getState().airtable).toMatchObject({ targetWorkbookName: 'Q3 Plans', progress: null, error: null });
    requests.openAirtable();
    expect(requests.getState().airtable).toEqual({ progress: null, report: null, error: null });
    expect(workbookNameOf('C:\\x\\Book.vorn')).toBe('Book');
  });

  it.each([
    ['a cancelled run leaves the wizard open without progress, report or error', async () => null, { progress: null, report: null, error: null }],
    ['a finished run shows its report', async () => ({ tables: 2 }), { progress: null, report: { tables: 2 }, error: null }],
    ['a failure shows its text', async () => Promise.reject('Token expired'), { progress: null, report: null, error: 'Token expired' }],
  ])('%s', async (_what, run, expected) => {
    const { requests } = setup({ importAirtable: run });
    requests.openAirtable();
    await requests.startAirtable({}, 3);
    expect(requests.getState().airtable).toMatchObject(expected);
  });

  it('progress starts at zero of the selected tables and follows the callback', async () => {
    const seen: unknown[] = [];
    const { requests } = setup({
      importAirtable: async (_s, _t, onProgress) => {
        seen.push(requests.getState().airtable?.progress);
        onProgress({ currentTable: 'Tasks', completed: 1, total: 3 });
        seen.push(requests.getState().airtable?.progress);
        return null;
      },
    });
    requests.openAirtable();
    await requests.startAirtable({}, 3);
    expect(seen).toEqual([
      { currentTable: null, completed: 0, total: 3 },
      { currentTable: 'Tasks', completed: 1, total: 3 },
    ]);
  });

  it.each([
    ['no result keeps the dialog, no longer busy', async () => null, { busy: false, error: null }],
    ['a failure keeps it with the error', async () => Promise.reject('not_in_channel'), { busy: false, error: 'not_in_channel' }],
    ['a result closes it', async () => ({ messages: 4 }), null],
  ])('Slack: %s', async (_what, run, expected) => {
    const { requests } = setup({ importSlack: run });
    requests.openSlack('/lib/Team.vorn', [{ id: 'd1', name: 'Inbox' }]);
    const started = requests.startSlack({});
    expect(requests.getState().slack?.busy).toBe(true);
    await started;
    if (expected === null) expect(requests.getState().slack).toBeNull();
    else expect(requests.getState().slack).toMatchObject({ ...expected, existingLists: [{ id: 'd1', name: 'Inbox' }] });
  });

  it('each dialog\'s settings action closes it and shows its service\'s page', () => {
    const { requests, settings } = setup();
    requests.openAirtable();
    requests.airtableSettings();
    requests.openSlack();
    requests.slackSettings();
    expect(settings).toEqual(['airtable', 'slack']);
    expect(requests.getState()).toMatchObject({ airtable: null, slack: null });
  });
});
