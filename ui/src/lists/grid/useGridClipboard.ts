// Copy and paste of the selected block, through the system clipboard and the container's events.
import { useCallback, type ClipboardEvent, type Dispatch, type SetStateAction } from 'react';
import type { ListSchema, RelationTargets } from '../model';
import { applyPaste, copyBlock, type CellSelection } from './cellOps';
import { readPasteSource } from './clipboard';
import type { GridRow } from './displayRows';

export interface GridClipboardOptions {
  selection: CellSelection | null;
  editing: boolean;
  rows: readonly GridRow[];
  displayed: readonly (GridRow | null)[];
  columns: readonly string[];
  schema: ListSchema;
  relationTargets?: RelationTargets | null;
  makeRow: () => GridRow;
  onChange: (rows: GridRow[]) => void;
  ruleOn: boolean;
  holdRows: (ids: Iterable<string>) => void;
  setHeld: Dispatch<SetStateAction<Map<string, GridRow>>>;
  setSelection: Dispatch<SetStateAction<CellSelection | null>>;
}

/** Events from the view bar (its search box, its panels) are the view bar's own. */
const fromViewBar = (e: { target: EventTarget | null }) => !!(e.target as HTMLElement | null)?.closest?.('.view-bar');

/**
 * Pastes through the browser's own paste command. Text that another program offers only in the
 * older forms of the X clipboard (as xclip and terminals do) never reaches the clipboard API, but
 * the command reads it into a paste event, taken here before any other handler sees it.
 */
export function pasteByCommand(paste: (html: string | null, text: string | null) => unknown): boolean {
  let taken = false;
  const take = (e: globalThis.ClipboardEvent) => {
    e.preventDefault();
    e.stopImmediatePropagation();
    taken = true;
    paste(e.clipboardData?.getData('text/html') ?? null, e.clipboardData?.getData('text/plain') ?? null);
  };
  document.addEventListener('paste', take, { capture: true });
  try {
    document.execCommand('paste');
  } catch {
    // a browser without the command pastes nothing
  } finally {
    document.removeEventListener('paste', take, { capture: true });
  }
  return taken;
}

export function useGridClipboard(o: GridClipboardOptions) {
  const { selection, displayed, columns, schema, rows } = o;

  const copySelection = useCallback(async () => {
    if (!selection) return;
    const flavours = copyBlock(displayed, columns, schema, selection, o.relationTargets);
    if (!flavours) return;
    try {
      if (typeof ClipboardItem !== 'undefined' && navigator.clipboard?.write) {
        await navigator.clipboard.write([
          new ClipboardItem({
            'text/plain': new Blob([flavours.text], { type: 'text/plain' }),
            'text/html': new Blob([flavours.html], { type: 'text/html' }),
          }),
        ]);
      } else await navigator.clipboard?.writeText(flavours.text);
    } catch {
      // a refused clipboard write is not the user's concern
    }
  }, [selection, displayed, columns, schema, o.relationTargets]);

  const pasteFrom = useCallback(
    (html: string | null, text: string | null) => {
      if (!selection) return false;
      const source = readPasteSource(html, text);
      if (!source) return false;
      const result = applyPaste(rows, displayed, columns, schema, selection, source, o.makeRow);
      if (!result) return true;
      if (o.ruleOn) {
        o.holdRows(result.changedIds);
        o.setHeld((h) => {
          const next = new Map(h);
          for (const r of result.newRows) next.set(r._id, r);
          return next;
        });
      }
      o.onChange(result.rows);
      o.setSelection(result.block);
      return true;
    },
    [selection, rows, displayed, columns, schema, o.makeRow, o.onChange, o.ruleOn, o.holdRows],
  );

  const pasteSelection = useCallback(async () => {
    let html: string | null = null;
    let text: string | null = null;
    try {
      if (navigator.clipboard?.read) {
        for (const item of await navigator.clipboard.read()) {
          if (item.types.includes('text/html')) html = await (await item.getType('text/html')).text();
          if (item.types.includes('text/plain')) text = await (await item.getType('text/plain')).text();
        }
      } else text = (await navigator.clipboard?.readText()) ?? null;
    } catch {
      // refused: the paste command below may still read it
    }
    if (html || text) pasteFrom(html, text);
    else pasteByCommand(pasteFrom);
  }, [pasteFrom]);

  const onCopy = (e: ClipboardEvent<HTMLDivElement>) => {
    if (!selection || fromViewBar(e)) return;
    const flavours = copyBlock(displayed, columns, schema, selection, o.relationTargets);
    if (!flavours) return;
    e.clipboardData.setData('text/plain', flavours.text);
    e.clipboardData.setData('text/html', flavours.html);
    e.preventDefault();
  };
  const onPaste = (e: ClipboardEvent<HTMLDivElement>) => {
    if (!selection || o.editing || fromViewBar(e)) return;
    if (pasteFrom(e.clipboardData.getData('text/html'), e.clipboardData.getData('text/plain'))) e.preventDefault();
  };

  return { copySelection, pasteSelection, onCopy, onPaste };
}
