// Bench page: the list editor over a generated list of N rows x 12 mixed columns (?rows=N).
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { MantineProvider } from '@mantine/core';
import '@mantine/core/styles.css';
import '@mantine/dates/styles.css';
import '../src/theme/theme.css';
import { frameTheme } from '../src/theme/mantine';
import { TableEditor } from '../src/lists/editor';
import type { ListRow, ListSchema } from '../src/lists/model';

const schema: ListSchema = {
  primaryField: 'title',
  properties: {
    title: { type: 'string', title: 'Title' },
    notes: { type: 'string', title: 'Notes' },
    status: { type: 'array', format: 'single-select', title: 'Status', options: ['Open', 'Doing', 'Done'].map((v) => ({ value: v.toLowerCase(), label: v })) },
    tags: { type: 'array', format: 'multi-select', title: 'Tags', options: ['red', 'green', 'blue'].map((v) => ({ value: v, label: v })) },
    count: { type: 'number', format: 'integer', title: 'Count' },
    price: { type: 'number', format: 'currency', decimalPlaces: 2, title: 'Price' },
    share: { type: 'number', format: 'percentage', title: 'Share' },
    effort: { type: 'number', format: 'duration', title: 'Effort' },
    due: { type: 'date', format: 'date-only', title: 'Due' },
    at: { type: 'date', format: 'date-time', title: 'At' },
    done: { type: 'boolean', title: 'Done' },
    owner: { type: 'string', title: 'Owner' },
  },
};

function makeRows(n: number): ListRow[] {
  const rows: ListRow[] = new Array(n);
  let seed = 7;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const words = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel'];
  for (let i = 0; i < n; i++) {
    rows[i] = {
      id: `r${i}`,
      title: `${words[Math.floor(rnd() * 8)]} item ${Math.floor(rnd() * n)}`,
      notes: `note ${i} ${words[i % 8]}`,
      status: ['open', 'doing', 'done'][i % 3],
      tags: i % 2 ? ['red'] : ['green', 'blue'],
      count: Math.floor(rnd() * 1000),
      price: Math.round(rnd() * 100000) / 100,
      share: Math.floor(rnd() * 100),
      effort: Math.floor(rnd() * 3000),
      due: `2026-${String((i % 12) + 1).padStart(2, '0')}-${String((i % 28) + 1).padStart(2, '0')}`,
      at: `2026-03-${String((i % 28) + 1).padStart(2, '0')}T10:30`,
      done: i % 5 === 0,
      owner: words[(i * 3) % 8],
    };
  }
  return rows;
}

const params = new URLSearchParams(location.search);
const count = Number(params.get('rows') ?? '10000');
const initial = makeRows(count);
(window as unknown as Record<string, unknown>).__benchMountStart = performance.now();

// The control: the same rows and columns as a plain static table in a scroll box of the same size,
// so the scroll figures of the grid can be told apart from what the browser costs by itself.
function renderControlTable(rows: ListRow[]) {
  const esc = (v: unknown) => String(Array.isArray(v) ? v.join(', ') : (v ?? '')).replace(/[&<>]/g, (c) => `&#${c.charCodeAt(0)};`);
  const keys = Object.keys(schema.properties);
  const head = `<tr>${keys.map((k) => `<th style="width:150px">${esc(schema.properties[k].title)}</th>`).join('')}</tr>`;
  const body = rows.map((r) => `<tr style="height:32px">${keys.map((k) => `<td>${esc(r[k])}</td>`).join('')}</tr>`).join('');
  const root = document.getElementById('root')!;
  root.innerHTML = `<div class="control-scroll" style="height:100%;overflow:auto"><table style="border-collapse:collapse;table-layout:fixed;width:${keys.length * 150}px;font:13px sans-serif"><thead style="position:sticky;top:0;background:#fff">${head}</thead><tbody>${body}</tbody></table></div>`;
}

function Bench() {
  const [rows, setRows] = useState(initial);
  // The page's own set-up: the component library in the dark theme and the frame's style sheets.
  return (
    <MantineProvider forceColorScheme="dark" theme={frameTheme}>
      <TableEditor
        schema={schema}
        rows={rows}
        onRowsChange={setRows}
        documentName="Bench"
        onLoadViews={() => Promise.resolve(null)}
        onSaveViews={() => {}}
      />
    </MantineProvider>
  );
}

if (params.get('control') === 'table') renderControlTable(initial);
else if (count > 0) createRoot(document.getElementById('root')!).render(<Bench />);
