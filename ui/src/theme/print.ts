import { errorText } from '../foundation/invoke';
import { showAlert } from '../foundation/links';

export const LIST_PRINT_DELAY_MS = 150;

export interface PrintRequest {
  // The active item's name; the printed header and a saved PDF carry it.
  name?: string | null;
  kind?: 'note' | 'list' | 'form' | null;
  // Lays out every row of the list editor for printing (on) or back (off).
  setListPrintMode?: (on: boolean) => void;
}

// The "Print" button of a document header: titles the page after the document, gives a list
// time to lay out all its rows, opens the print dialog, and puts everything back after printing.
export async function printDocument(request: PrintRequest): Promise<void> {
  const previousTitle = document.title;
  document.title = request.name ? request.name : 'Vorn';
  const listMode = request.kind === 'list' && request.setListPrintMode !== undefined;
  const restore = () => {
    document.title = previousTitle;
    if (listMode) request.setListPrintMode?.(false);
  };
  window.addEventListener('afterprint', restore, { once: true });
  try {
    if (listMode) {
      request.setListPrintMode?.(true);
      await new Promise((resolve) => setTimeout(resolve, LIST_PRINT_DELAY_MS));
    }
    window.print();
  } catch (error) {
    // No dialog means no "afterprint": put the title and the list back now.
    window.removeEventListener('afterprint', restore);
    restore();
    showAlert(`Couldn't finish: ${errorText(error)}`);
  }
}
